// The reporter: the one object through which a run talks to its user. It
// owns the console and the state of the progress line, writes failures as
// the programs have always shown them, and holds the only stop.
#ifndef RECASER_SHARED_REPORTER_H_
#define RECASER_SHARED_REPORTER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "shared/console.h"
#include "shared/status.h"

namespace shared {

/// A progress line is shown every this many lines (or entries).
inline constexpr unsigned kProgressInterval = 16;

/// What a failed allocation is reported with, after its size.
inline constexpr std::string_view kNeedMoreMemory =
    "Recaser needs at least 128 k free memory to run properly.";

class Reporter {
 public:
  /// Reports to `console`. While a reporter is alive, a failed allocation
  /// anywhere is reported through the newest one and stops the program.
  explicit Reporter(Console& console);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  Console& console() { return console_; }

  /// Set while a progress line ending in a bare CR is on screen.
  bool progress_pending() const { return progress_pending_; }
  void set_progress_pending(bool pending) { progress_pending_ = pending; }
  /// Ends an open progress line with a line end.
  void EndProgressLine();

  /// Writes `text` and a line end, and flushes.
  void Line(std::string_view text);

  /// The console's own failure, once a write to it has failed.
  Status ConsoleStatus() const;
  /// What a failed console write with DOS error `error` is reported as.
  static Status ConsoleFailure(int error);

  /// Writes what `status` says went wrong, flushes, and answers its exit
  /// code (0 for success, which writes nothing).
  int Fail(const Status& status);

  /// A failed allocation is then reported as a Unix tool reports it:
  /// "PROGRAM: NAME: Cannot allocate memory" with NAME the text `*item`
  /// holds at the time (left out when empty), and exit code 3.
  void ReportHeapFailureAsUnix(std::string_view program, const std::string* item) {
    unix_program_ = program;
    unix_item_ = item;
  }

  /// Reports a failed allocation of `size` bytes without allocating, removes
  /// the unfinished output file and ends the program with exit code 1 (3
  /// as a Unix tool).
  [[noreturn]] static void StopOnHeapFailure(std::size_t size);
  /// On the calling thread, a failed allocation goes to `hook` instead,
  /// which must not return (a helper thread hands it to the thread that
  /// reports); nullptr goes back to reporting here.
  static void SetThreadHeapFailureHook(void (*hook)(void*, std::size_t), void* context);

 private:
  Console& console_;
  Reporter* outer_;
  bool progress_pending_ = false;
  std::string_view unix_program_;
  const std::string* unix_item_ = nullptr;
};

}  // namespace shared

#endif  // RECASER_SHARED_REPORTER_H_
