// Everything that differs between operating systems: error numbers, paths,
// directory search, the program's own path and the environment.
#ifndef RECASER_SHARED_PLATFORM_H_
#define RECASER_SHARED_PLATFORM_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error_numbers.h"

namespace shared {

class Reporter;
class SpareBuffers;

/// The process's only global mutable state: what a signal handler and a
/// failed allocation, which are handed nothing, must reach, and what the
/// process keeps as a whole. Each platform layer defines the one object, as
/// a ProcessState with a part of its own that only that layer sees.
struct ProcessState {
  /// The unfinished output file that a signal or a stop removes; nullptr
  /// for none. Set only by shared::UnfinishedFile, which may live on another
  /// thread than the one that takes the signal.
  std::atomic<const char*> unfinished_file = nullptr;
  /// Set by a signal handler before it looks at unfinished_file: a name
  /// forgotten meanwhile must stay readable until the program is gone.
  std::atomic<bool> removing = false;
  /// Set by a thread that takes no signals while it creates a file and
  /// names it in unfinished_file: a handler on another thread waits for it.
  std::atomic<bool> creating = false;
  /// The newest live reporter, which reports a failed allocation.
  Reporter* reporter = nullptr;
  /// Run before a failed allocation is reported, to bring work on other
  /// threads to a rest; it must not allocate.
  void (*before_heap_stop)(void*) = nullptr;
  void* before_heap_stop_context = nullptr;
  /// Set by OpenClosedStandardStreams when standard output was closed: the
  /// /dev/null put in its place must not swallow results.
  bool output_closed_at_start = false;
  /// A program that runs as a Unix tool: a failed allocation before its
  /// reporter exists is reported as "PROGRAM: Cannot allocate memory" on
  /// standard error, with exit code 3.
  const char* unix_program = nullptr;
  /// The broken-pipe signal was ignored when the program started.
  bool pipe_signal_ignored = false;
  /// Buffers of finished inputs and outputs kept for the next ones
  /// (shared/text_file.cpp); made at the first, never destroyed. Helper
  /// threads of the first pass of --declarations may be the first.
  std::atomic<SpareBuffers*> spare_buffers = nullptr;
};
extern ProcessState& g_process;

// ---- Portable (platform.cpp) ----

/// Case-insensitive (ASCII) DOS-style wildcard match of a last path
/// component: "*" is any run, "?" one character; a name without "." also
/// matches as if it ended in "." (so "*.*" and "NAME." find "NAME").
bool WildcardMatch(std::string_view pattern, std::string_view name);

/// Absolute form of `path` against `current_dir`, with "." and ".."
/// resolved textually; letter case is kept.
std::string ExpandPath(std::string_view path, std::string_view current_dir);

/// Index just past the directory part of `path`: after the last separator,
/// or after the drive of "C:NAME" with DOS rules.
std::size_t NameStart(std::string_view path);

/// Directory part (up to and including the last separator), and the rest.
struct SplitPath {
  std::string directory;
  std::string name;       // up to the last "." of the last component
  std::string extension;  // from that "." on, or empty
};
SplitPath SplitFileName(std::string_view path);

/// The directory of a path without its trailing separator ("/" stays "/");
/// empty when the path has no separator.
std::string DirectoryOfPath(std::string_view path);

/// The path with a trailing separator where one is needed.
std::string EnsureTrailingSeparator(std::string_view path);

/// An unfinished output of NAME is written as ".NAME.recaser-XXXXXX.tmp",
/// XXXXXX being letters and digits: a name no user picks, so that cleaning
/// up after a killed run removes only what such a run made.
inline constexpr std::size_t kUnfinishedSuffixLength = 6;
/// The bytes such a name has beyond NAME.
inline constexpr std::size_t kUnfinishedNameExtra = 1 + 9 + kUnfinishedSuffixLength + 4;
std::string UnfinishedName(std::string_view stem, std::string_view suffix);
/// The NAME of an unfinished output's name; empty for any other name.
std::string_view StemOfUnfinishedName(std::string_view name);

/// The parent of a full directory path that ends in a separator, with a
/// trailing separator; empty for a root ("/"; with DOS rules "C:\" and
/// "\\server\share\" too), which has none.
std::string ParentDirectory(std::string_view directory);

// ---- Conventions of the operating system built for ----

#ifdef _WIN32
/// Windows keeps the DOS rules: "\" or "/" separate directories, a path is
/// absolute from "C:\", "\\server\share\" or "\", ";" separates PATH
/// entries, "/" always starts a switch, and names are case-insensitive.
inline constexpr bool kDosRules = true;
#else
inline constexpr bool kDosRules = false;
#endif

inline constexpr char kPathSeparator = kDosRules ? '\\' : '/';
inline constexpr char kPathListSeparator = kDosRules ? ';' : ':';
/// The converter's executable, as retable looks for it and names it.
inline constexpr const char* kConverterFileName = kDosRules ? "RECASER.EXE" : "recaser";
/// Whether the shipped word lists are looked for in the programs' own
/// directory before ../share/recaser beside it: on Windows the programs and
/// the lists are copied into one folder.
inline constexpr bool kListsBesideProgram = kDosRules;
/// On a case-sensitive file system the output of foo.pas is foo.fmt; on DOS
/// and Windows it is always NAME.FMT.
inline constexpr bool kOutputCaseFollowsInput = !kDosRules;

constexpr bool IsPathSeparator(char c) { return c == '/' || (kDosRules && c == '\\'); }

/// Whether an argument that starts with "/" is a switch: always under DOS
/// rules; elsewhere only when it cannot be a path, holding no further "/"
/// and naming nothing that `names_existing` finds.
template <typename Probe>
bool SlashArgumentIsSwitch(std::string_view argument, const Probe& names_existing) {
  return kDosRules ||
         (argument.find('/', 1) == std::string_view::npos && !names_existing(argument));
}

// ---- Per operating system (platform_posix_*.cpp, platform_win32.cpp) ----

/// The command line as UTF-8 text, in the shape of main's argc and argv
/// (Windows hands it over in UTF-16).
class Arguments {
 public:
  Arguments(int argc, char** argv);
  int argc() const { return static_cast<int>(strings_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

/// The DOS error number for the platform error of the last failed call.
int LastErrorNumber();

std::string CurrentDirectory();
/// Path of the running program, empty when it cannot be known.
std::string ExecutablePath();
/// Value of an environment variable, empty when unset.
std::string GetEnvironment(const char* name);

/// True when `path` names a file that exists and is not a directory.
bool FileExists(const std::string& path);
/// True when `path` names a regular file (links followed).
bool IsRegularFile(const std::string& path);

/// Names (not paths) of the regular, non-hidden files in `directory` whose
/// name matches `pattern`, in byte order. `directory` may be empty for the
/// current directory. A directory that is not there matches nothing.
std::vector<std::string> FindMatchingFiles(const std::string& directory, std::string_view pattern);
/// The same; a directory that exists but may not be listed or searched sets
/// `*error` to its error number (else it is set to 0).
std::vector<std::string> SearchMatchingFiles(const std::string& directory, std::string_view pattern,
                                             int* error);

enum class EntryKind { File, Directory, Other };
struct DirectoryEntry {
  std::string name;
  EntryKind kind;
};
/// The entries of `directory` except "." and "..", in no particular order:
/// regular files and links to them are File, directories Directory, and
/// everything else Other, links to directories included, so a walk never
/// follows one. Answers 0 or the DOS error number.
int ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* entries);

/// File operations on descriptors; each answers 0 or the DOS error number.
/// Paths of any length work, and so do the names of files beside them.
/// Only a regular file is opened (anything else is error 5), and a FIFO or
/// device put in its place never blocks the opening.
int OpenForReading(const std::string& path, int* fd);
/// The same, and `*size` is the file's size when opened, or -1 where the
/// opening does not tell it.
int OpenForReadingSized(const std::string& path, int* fd, long long* size);
/// Which file a name leads to: equal for two names of one file (zero where
/// the platform does not tell).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
/// The same, with the identity of the file opened.
int OpenForReadingIdentified(const std::string& path, int* fd, long long* size,
                             FileIdentity* identity);
/// Which file `path` leads to, links followed ("" is the current
/// directory); zero when it cannot be told.
FileIdentity IdentityOf(const std::string& path);
/// Opens for reading and writing without creating.
int OpenForUpdate(const std::string& path, int* fd);
/// What the path of an output holds, looked at once before the output is
/// written: the skip rule, the check for a refused write and the new file
/// beside it all answer from it instead of asking the system again.
struct OutputTarget {
  enum class Kind { None, File, Link, Directory, Other };
  std::string path;
  /// What the name itself is; a link is not followed.
  Kind kind = Kind::None;
  /// As FileExists answers for the path.
  bool exists = false;
  /// Owner, group and permission bits of a regular file there (POSIX).
  unsigned long owner = 0;
  unsigned long group = 0;
  unsigned long mode = 0;
  /// The file the name itself is, when there is one (POSIX).
  FileIdentity identity;
};
OutputTarget LookAtOutput(const std::string& path);

/// Creates a new hidden file in the directory of `target`, named after it,
/// to be put in its place by CloseBeside and ReplaceFile. When `target` is
/// an existing regular file, the new one gets its owner, group and mode
/// (without the setuid and setgid bits where the owner cannot be kept);
/// otherwise what a plain create gives, or `new_mode` under the umask when
/// given. The name fits wherever the target's name fits. Temporary files of
/// the same scheme that a killed run left for `target` are removed first.
int CreateBeside(const OutputTarget& target, std::string* temp_name, int* fd, long new_mode = -1);
/// Permission bits of an open file, or -1.
long PermissionBits(int fd);
/// Creates a new file without a name in the directory of `target`, which
/// must not exist, for NameUnnamed() to give it the target's name once it
/// is complete: no other program ever sees it unfinished, and a program
/// that dies leaves nothing behind. `new_mode` as for CreateBeside. Answers
/// 0, or an error number, when the file system or platform cannot (the
/// caller then uses CreateBeside).
int CreateUnnamedBeside(const OutputTarget& target, int* fd, long new_mode = -1);
/// Gives the file made by CreateUnnamedBeside the target's name, unless
/// something has taken that name meanwhile; answers 0 or an error number
/// (the file then stays without a name and may be copied instead).
int NameUnnamed(int fd, const OutputTarget& target);
/// Creates a file without a name in the directory of `target`, an existing
/// regular file, to replace it through PutUnnamedInPlace once the file is
/// flushed to the disk (FlushToDisk), so that many replacements can be
/// written first and flushed together. It gets the target's owner, group and
/// mode as CreateBeside gives them. Answers 0, or an error number where the
/// file system or platform cannot (the caller then uses CreateBeside);
/// nothing is left of the file if it is closed or the program dies first.
int CreateUnnamedReplacement(const OutputTarget& target, int* fd);
/// Flushes the contents of the open files `fds` to the disk, with one flush
/// for each file system where the system has one (Linux: syncfs);
/// `errors[i]` gets 0 or the DOS error number for `fds[i]`.
void FlushToDisk(std::span<const int> fds, std::span<int> errors);
/// How many files the process may have open at once.
long OpenFileLimit();
/// Puts the file made by CreateUnnamedReplacement, flushed, in place of
/// `target` in one step, as ReplaceFile does; the descriptor stays open.
/// Answers 0 or the DOS error number (the target then stays as it was).
int PutUnnamedInPlace(int fd, const OutputTarget& target);
/// Closes a file made by CreateBeside (always); one that is to replace an
/// existing `target` is first flushed to the disk. `*lock_fd` then holds the
/// lock that marks the file as still being written (-1 for none): close it
/// after ReplaceFile.
int CloseBeside(int fd, const OutputTarget& target, int* lock_fd);
/// Renames `from` over `to` in one step. A file that took the place of an
/// absent `to` since it was looked at is replaced too, once `lock_fd` (from
/// CloseBeside) is flushed to the disk. The directory of a replaced file is
/// flushed to the disk once, at the normal end of the program.
int ReplaceFile(const std::string& from, const OutputTarget& to, int lock_fd);
/// 0 when `target` does not exist or may be written; the error number of a
/// refused write otherwise (a read-only file keeps its protection even
/// though it is replaced by renaming).
int CheckReplaceable(const OutputTarget& target);
int CheckReplaceable(const std::string& path);
int CloseFile(int fd);
void RemoveFile(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsSymbolicLink(const std::string& path);
/// True when `fd` is a terminal.
bool IsTerminal(int fd);
/// Size of an open file, or -errornumber.
long long FileSize(int fd);
/// The file a chain of links ends at; `path` itself when it is no link.
std::string ResolveLinks(const std::string& path);

/// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
/// that no file opened later takes the place of a standard stream, and notes
/// a closed standard output in g_process. Runs first thing in main().
void OpenClosedStandardStreams();

/// True where a write to a pipe whose reader has gone (DOS error 160) ends a
/// Unix tool quietly, by the signal it would have died of: not on Windows,
/// nor where that signal was ignored when the program started.
bool BrokenPipeEndsQuietly();
/// Ends the program as the broken-pipe signal ends it (exit code 3 where
/// there is none).
[[noreturn]] void EndByBrokenPipe();

/// Makes a signal whose default action ends the program (Ctrl-C, hang-up,
/// termination, quit, a CPU limit, an alarm...) remove the unfinished file
/// of g_process before the program ends as the signal ends it, and a closed
/// pipe on standard output, or a write past the file-size limit, an I/O
/// error rather than a silent death. A signal ignored at start-up stays
/// ignored. Only the first call does anything.
void InstallSignalHandling();
/// Removes the unfinished file of g_process, if any (for a stop).
void RemoveUnfinishedFile();
/// Hold back and let through again the signals that end the program, so
/// that a file is created and named in g_process as one step: a signal in
/// between would leave it behind. Not nested. On a thread that takes no
/// signals, the handler on another thread waits instead until the file is
/// named (or, if it came first, nothing is created: HoldEndingSignals then
/// never returns, as the program is ending).
void HoldEndingSignals();
void ReleaseEndingSignals();
/// Keeps the signals sent to the process away from the calling thread (a
/// helper thread), so that the main thread handles them.
void BlockProcessSignalsInThisThread();

/// Waits awake, a few tens of microseconds at most, for `ready` to answer
/// true, and answers what it answered last. Threads that hand each other
/// work every few microseconds are spared the system calls of sleeping and
/// waking, and the time a woken thread takes to run again.
template <typename Ready>
bool WaitAwake(Ready ready) {
  for (int spin = 0; spin < 4096; ++spin) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return ready();
}

/// A helper thread. Its stack is small, as the helpers' work is shallow: a
/// limit on the address space then leaves the heap the room it had on one
/// thread. None can be had on Windows.
class HelperThread {
 public:
  /// Runs `work(context)` on a new thread; false when none can be had.
  bool Start(void (*work)(void*), void* context);
  /// Waits for the thread to end; only after a Start() that succeeded.
  void Join();

 private:
  static void* Run(void* self);

  void (*work_)(void*) = nullptr;
  void* context_ = nullptr;
  std::uintptr_t handle_ = 0;
};

/// How many processors this process may run on (its affinity where the
/// system tells it), at least 1.
unsigned ProcessorsAvailable();
/// Whether the process runs under a limit on its address space or its data
/// (`ulimit -v`, `ulimit -d`): more helper threads would then leave the heap
/// less room than one thread has.
bool AddressSpaceLimited();

/// Zeroed memory for a large table, nullptr when none is to be had. From
/// 2 MiB on it is asked for in huge pages where the system has them: the
/// first touch of each small page is a fault, which costs microseconds.
void* AllocateTable(std::size_t size);
/// Gives back what AllocateTable(`size`) answered.
void FreeTable(void* table, std::size_t size);
/// Brings in the whole pages among `size` bytes at `memory`, which will be
/// written soon, in one go rather than a fault at a time; a hint only.
void PrepareForWriting(void* memory, std::size_t size);
/// Gives the heap's free memory back to the system, from every thread's
/// part of it: helper threads that are done leave theirs unused otherwise.
void ReleaseFreeHeap();

/// Writes all bytes, waiting for room on a non-blocking descriptor; answers
/// 0 or the DOS error number.
int WriteAll(int fd, const void* data, std::size_t size);
/// Reads up to `size` bytes, waiting for input on a non-blocking descriptor;
/// answers the count, or -errornumber on failure.
long long ReadSome(int fd, void* data, std::size_t size);
/// The same from `offset` on, leaving the file position as it is.
long long ReadSomeAt(int fd, void* data, std::size_t size, long long offset);

}  // namespace shared

#endif  // RECASER_SHARED_PLATFORM_H_
