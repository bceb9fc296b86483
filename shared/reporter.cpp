/*
 * Turns failures into console text and an exit code, and ends the process when memory runs out. A
 * Status goes to Fail, which writes it and returns its exit code to the caller, while a failed
 * plain operator new goes to StopOnHeapFailure, which does not return. Both consult the progress
 * state, so that a message can start on a line of its own. Reporters chain through
 * g_process.reporter, where an allocation failure finds the current one without being passed it.
 */
#include "shared/reporter.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "shared/platform.h"

namespace shared {
namespace {

// Writes n in decimal at `to`, at least `width` digits; answers the count.
std::size_t FormatNumber(unsigned long long n, std::size_t width, char* to) {
  char digits[24];
  std::size_t count = 0;
  do {
    // Digits come out lowest first, so zeros appended after them become leading ones: 8 with width
    // 3 is stored as 8, 0, 0 and copied out as 008.
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count < width) digits[count++] = '0';
  for (std::size_t i = 0; i < count; ++i) to[i] = digits[count - 1 - i];
  return count;
}

}  // namespace

Reporter::Reporter(Console& console) : console_(console), outer_(g_process.reporter) {
  InstallSignalHandling();
  g_process.reporter = this;
}

// Reporters must be destroyed in the reverse order of their construction, or the global pointer
// could be set back to one that is gone.
Reporter::~Reporter() { g_process.reporter = outer_; }

void Reporter::EndProgressLine() {
  if (!progress_pending_) return;
  console_.WriteLineEnd();
  progress_pending_ = false;
}

void Reporter::Line(std::string_view text) {
  console_.Write(text);
  console_.WriteLineEnd();
  console_.Flush();
}

Status Reporter::ConsoleStatus() const {
  if (console_.error() == 0) return {};
  return ConsoleFailure(console_.error());
}

Status Reporter::ConsoleFailure(int error) {
  return Status::IoError(error, "writing standard output");
}

int Reporter::Fail(const Status& status) {
  switch (status.kind()) {
    case Status::Kind::Ok:
    case Status::Kind::Reported:
      break;
    case Status::Kind::IoError: {
      // If the console itself failed there is nowhere left to report to.
      if (console_.FlushAll() != 0) break;
      char number[24];
      const std::size_t n = FormatNumber(static_cast<unsigned>(status.exit_code()), 3, number);
      console_.Write("Runtime error ");
      console_.Write({number, n});
      console_.Write(" at ");
      console_.Write(PrintableName(status.text()));
      console_.Write(".");
      console_.WriteLineEnd();
      break;
    }
    case Status::Kind::Fatal:
      if (progress_pending_) console_.WriteLineEnd();
      console_.Write(status.text());
      console_.WriteLineEnd();
      break;
    case Status::Kind::Refusal:
      console_.Write(status.text());
      console_.WriteLineEnd();
      break;
  }
  // Every kind gets here, so even a status that writes nothing clears the pending state and
  // flushes.
  progress_pending_ = false;
  console_.FlushAll();
  return status.exit_code();
}

namespace {
// One pair per thread, so a hook set on a helper thread leaves failures on other threads alone.
thread_local void (*t_heap_failure_hook)(void*, std::size_t) = nullptr;
thread_local void* t_heap_failure_context = nullptr;
}  // namespace

void Reporter::SetThreadHeapFailureHook(void (*hook)(void*, std::size_t), void* context) {
  t_heap_failure_hook = hook;
  t_heap_failure_context = context;
}

void Reporter::StopOnHeapFailure(std::size_t size) {
  if (t_heap_failure_hook != nullptr) t_heap_failure_hook(t_heap_failure_context, size);
  if (g_process.before_heap_stop != nullptr)
    g_process.before_heap_stop(g_process.before_heap_stop_context);
  // Nothing here may allocate: the message is put together on the stack.
  char text[160];
  // No bound is checked while adding pieces: the texts and a 20-digit size take 29 + 20 + 7 + 57 =
  // 113 of the 160 bytes, leaving 47 for up to four line ends.
  std::size_t n = 0;
  auto put = [&](std::string_view piece) {
    std::memcpy(text + n, piece.data(), piece.size());
    n += piece.size();
  };
  Reporter* reporter = g_process.reporter;
  if (reporter != nullptr && reporter->unix_item_ != nullptr) {
    Console& console = reporter->console_;
    // Read through the pointer only now, so the string given to ReportHeapFailureAsUnix must still
    // be alive.
    const std::string& item = *reporter->unix_item_;
    console.WriteNow(reporter->unix_program_.data(), reporter->unix_program_.size());
    if (!item.empty()) {
      console.WriteNow(": ", 2);
      console.WriteNow(item.data(), item.size());
    }
    const std::string_view reason = ": Cannot allocate memory\n";
    console.WriteNow(reason.data(), reason.size());
    // _Exit runs no destructors or exit handlers, so the file has to be removed first.
    RemoveUnfinishedFile();
    std::_Exit(3);
  }
  const bool pending = reporter != nullptr && reporter->progress_pending_;
  if (pending) put(kLineEnd);
  put("Not enough memory allocating ");
  n += FormatNumber(size, 1, text + n);
  put(" bytes.");
  put(kLineEnd);
  // The line end of the fatal stop that follows: the progress line counts
  // as still open, as it always has.
  if (pending) put(kLineEnd);
  put(kNeedMoreMemory);
  put(kLineEnd);
  if (reporter != nullptr) {
    reporter->console_.WriteNow(text, n);
  } else if (g_process.unix_program != nullptr) {
    const std::string_view program = g_process.unix_program;
    const std::string_view reason = ": Cannot allocate memory\n";
    WriteAll(2, program.data(), program.size());
    WriteAll(2, reason.data(), reason.size());
    std::_Exit(3);
  } else {
    WriteAll(1, text, n);
  }
  RemoveUnfinishedFile();
  std::_Exit(1);
}

}  // namespace shared

// A failed allocation never throws: it is reported with its size and ends the
// program, as both programs have always done.
void* operator new(std::size_t size) {
  // malloc(0) may return null, which would be taken for a failed allocation.
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return p;
  shared::Reporter::StopOnHeapFailure(size);
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The nothrow forms hand null back to the caller and do not go through StopOnHeapFailure.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
