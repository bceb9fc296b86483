// Console messages, the fatal stop, the heap-failure stop and the I/O failure
// stop, shared by both programs.
#ifndef RECASER_SHARED_CONSOLE_H_
#define RECASER_SHARED_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace shared {

inline constexpr std::string_view kLineEnd = "\r\n";

/// Standard output as one buffered channel. Callers write the pieces of a
/// message and then Flush(); a failed write ends the program through
/// IoFailureStop.
class Console {
 public:
  explicit Console(int fd);
  /// A console that collects its output in `capture` (for tests).
  explicit Console(std::string* capture) : capture_(capture) {}

  void Write(std::string_view text) { buffer_.append(text); }
  void Write(char c) { buffer_.push_back(c); }
  void WriteNumber(long long n) { buffer_.append(std::to_string(n)); }
  void WriteLineEnd() { buffer_.append(kLineEnd); }
  /// Ends a message. On a terminal it is shown at once; into a file or a
  /// pipe, where nobody watches a progress line being rewritten, messages
  /// are gathered and written in large blocks. Failure stops the program.
  void Flush();
  /// Writes out everything buffered now. Failure stops the program.
  void FlushAll();
  /// Writes out everything buffered now; answers the error number, 0 on
  /// success.
  int TryFlush();

  /// Set while a progress line ending in a bare CR is on screen.
  bool ProgressPending = false;

 private:
  static constexpr std::size_t kBlockSize = 65536;
  int fd_ = -1;
  bool immediate_ = true;
  std::string* capture_ = nullptr;
  std::string buffer_;
};

/// The process's standard output.
Console& StdOut();

/// Writes a line end first when a progress line is open, then the message and
/// a line end; exit code 1.
[[noreturn]] void FatalStop(std::string_view message);

/// Stops after an I/O error: "Runtime error NNN at LOCATION." with the error
/// number as exit code.
[[noreturn]] void IoFailureStop(int error_number, std::string_view location);

/// Ends the program with `code` after running the registered stop cleanup.
[[noreturn]] void StopProgram(int code);

/// A single cleanup run by every stop, for instance to remove a half-written
/// output file. Pass nullptr to clear it.
void SetStopCleanup(void (*cleanup)(void*), void* context);

/// Reports a failed allocation of `size` bytes and stops (exit code 1). A
/// size of 0 is a notification, not a failure: it returns at once.
void HeapFailureHandler(std::size_t size);

/// Makes every failed operator new end in HeapFailureHandler. Must run before
/// the first allocation that matters; the replacement operator new is in
/// force from program start either way.
void InstallHeapFailureHandler();

}  // namespace shared

#endif  // RECASER_SHARED_CONSOLE_H_
