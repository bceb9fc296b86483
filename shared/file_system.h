// The file work of the programs' outputs, behind one interface: looking at
// an output's path, opening a source, creating an unfinished output,
// writing it (or the console), flushing it, putting it in place and
// removing it. The programs' main passes SystemFileSystem; a test passes
// one that makes a chosen step fail, so that every fault of the output path
// can be met in an ordinary test.
#ifndef RECASER_SHARED_FILE_SYSTEM_H_
#define RECASER_SHARED_FILE_SYSTEM_H_

#include <cstddef>
#include <span>
#include <string>

#include "shared/platform.h"

namespace shared {

/// Each call answers as the function of the same name in shared/platform.h
/// does (0 or the DOS error number, unless said otherwise). An
/// implementation may be called from a helper thread while the main thread
/// calls it too.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Looking at an output's path.
  virtual OutputTarget LookAtOutput(const std::string& path) = 0;
  virtual int CheckReplaceable(const OutputTarget& target) = 0;
  virtual std::string ResolveLinks(const std::string& path) = 0;

  // Opening: `size` and `identity` may be nullptr.
  virtual int OpenForReading(const std::string& path, int* fd, long long* size,
                             FileIdentity* identity) = 0;
  virtual int OpenForUpdate(const std::string& path, int* fd) = 0;
  /// Answers the count, or -errornumber.
  virtual long long ReadAt(int fd, void* data, std::size_t size, long long offset) = 0;

  // Creating an unfinished output.
  virtual int CreateBeside(const OutputTarget& target, std::string* temp_name, int* fd,
                           long new_mode) = 0;
  virtual int CreateUnnamedBeside(const OutputTarget& target, int* fd, long new_mode) = 0;
  virtual int CreateUnnamedReplacement(const OutputTarget& target, int* fd) = 0;

  // Writing, to an output or to the console (as WriteAll).
  virtual int Write(int fd, const void* data, std::size_t size) = 0;
  virtual bool IsTerminal(int fd) = 0;

  // Flushing and closing.
  virtual int CloseBeside(int fd, const OutputTarget& target, int* lock_fd) = 0;
  virtual void FlushToDisk(std::span<const int> fds, std::span<int> errors) = 0;
  virtual int CloseFile(int fd) = 0;

  // Putting an output in place.
  virtual int NameUnnamed(int fd, const OutputTarget& target) = 0;
  virtual int PutUnnamedInPlace(int fd, const OutputTarget& target) = 0;
  virtual int ReplaceFile(const std::string& from, const OutputTarget& to, int lock_fd) = 0;

  virtual void RemoveFile(const std::string& path) = 0;
};

/// The operating system's files, through shared/platform.h.
class SystemFileSystem : public FileSystem {
 public:
  OutputTarget LookAtOutput(const std::string& path) override;
  int CheckReplaceable(const OutputTarget& target) override;
  std::string ResolveLinks(const std::string& path) override;
  int OpenForReading(const std::string& path, int* fd, long long* size,
                     FileIdentity* identity) override;
  int OpenForUpdate(const std::string& path, int* fd) override;
  long long ReadAt(int fd, void* data, std::size_t size, long long offset) override;
  int CreateBeside(const OutputTarget& target, std::string* temp_name, int* fd,
                   long new_mode) override;
  int CreateUnnamedBeside(const OutputTarget& target, int* fd, long new_mode) override;
  int CreateUnnamedReplacement(const OutputTarget& target, int* fd) override;
  int Write(int fd, const void* data, std::size_t size) override;
  bool IsTerminal(int fd) override;
  int CloseBeside(int fd, const OutputTarget& target, int* lock_fd) override;
  void FlushToDisk(std::span<const int> fds, std::span<int> errors) override;
  int CloseFile(int fd) override;
  int NameUnnamed(int fd, const OutputTarget& target) override;
  int PutUnnamedInPlace(int fd, const OutputTarget& target) override;
  int ReplaceFile(const std::string& from, const OutputTarget& to, int lock_fd) override;
  void RemoveFile(const std::string& path) override;
};

}  // namespace shared

#endif  // RECASER_SHARED_FILE_SYSTEM_H_
