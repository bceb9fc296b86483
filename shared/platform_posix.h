// What the POSIX platform files (shared/platform_posix_*.cpp) share: the
// walk that reaches a path of any length, and the POSIX part of the one
// process object. Nothing outside those files includes this.
#ifndef RECASER_SHARED_PLATFORM_POSIX_H_
#define RECASER_SHARED_PLATFORM_POSIX_H_

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "shared/platform.h"

namespace shared::posix {

// Paths at least this long are walked one stretch at a time instead of
// being handed to the system whole, which refuses them.
inline constexpr std::size_t kLongPath = PATH_MAX;

// The directory holding a path's last component, ready for the *at calls,
// and that component ("." for a path that ends in a separator). A short path
// needs no walk and uses the current directory. Async-signal-safe: it
// allocates nothing, so the signal handler can use it too.
class ParentAt {
 public:
  explicit ParentAt(const char* path);
  ~ParentAt();
  ParentAt(const ParentAt&) = delete;
  ParentAt& operator=(const ParentAt&) = delete;

  /// False when the walk failed; errno then holds its error.
  bool ok();
  int fd() const { return fd_; }
  const char* leaf() const { return leaf_; }

 private:
  void Fail(int error);

  int fd_ = AT_FDCWD;
  int error_ = 0;
  const char* leaf_ = nullptr;
};

// Async-signal-safe.
void RemoveAnyLength(const char* path);
int StatAt(const std::string& path, struct stat* st, int flags);
int OpenAt(const std::string& path, int flags, mode_t mode = 0);

// Temporary files of the naming scheme found in a directory, by stem.
using StraysByStem = std::multimap<std::string, std::string>;

// g_process as the POSIX layer has it: the portable part, and what the
// layer keeps for the process as a whole.
struct Process : ProcessState {
  // ---- Signals (platform_posix_process.cpp) ----
  std::atomic<bool> signals_installed = false;
  // What each handled signal did before; a signal ends the program as it
  // would have without the handler. Written before the handler is set.
  struct sigaction previous[NSIG] = {};
  // The main thread's mask while the ending signals are held (not nested).
  sigset_t mask_before_hold = {};

  // ---- Output files (platform_posix_outputs.cpp) ----
  // Used by whichever thread makes the outputs, without a lock.
  // Cleared once naming an unnamed file has failed for want of /proc: the
  // rest of the run uses named new files straight away.
  std::atomic<bool> unnamed_files = true;
  // Whether /proc/self/fd can name a file without a name: -1 until asked.
  std::atomic<int> can_name_unnamed = -1;
  // The state of the random suffixes of temporary names; 0 until seeded.
  std::uint64_t random_state = 0;
  // Directories in which a file was replaced, flushed at the normal end of
  // the program; made at the first, never destroyed.
  std::set<std::string>* directories_to_sync = nullptr;
  // The strays found in each directory the run has written to, read once
  // per directory; made at the first, never destroyed.
  std::map<std::string, StraysByStem>* strays = nullptr;
};

inline Process& ThisProcess() { return static_cast<Process&>(g_process); }

}  // namespace shared::posix

#endif  // RECASER_SHARED_PLATFORM_POSIX_H_
