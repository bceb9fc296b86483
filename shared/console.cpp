#include "shared/console.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "shared/platform.h"

namespace shared {
namespace {

void (*g_cleanup)(void*) = nullptr;
void* g_cleanup_context = nullptr;

std::string ThreeDigits(int n) {
  std::string s = std::to_string(n);
  while (s.size() < 3) s.insert(s.begin(), '0');
  return s;
}

}  // namespace

Console::Console(int fd) : fd_(fd), immediate_(IsTerminal(fd)) {}

int Console::TryFlush() {
  if (buffer_.empty()) return 0;
  if (capture_ != nullptr) {
    capture_->append(buffer_);
    buffer_.clear();
    return 0;
  }
  const int error = WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return error;
}

void Console::Flush() {
  if (immediate_ || buffer_.size() >= kBlockSize) FlushAll();
}

void Console::FlushAll() {
  const int error = TryFlush();
  if (error != 0) IoFailureStop(error, "writing standard output");
}

Console& StdOut() {
  static Console* console = new Console(1);
  return *console;
}

void SetStopCleanup(void (*cleanup)(void*), void* context) {
  g_cleanup = cleanup;
  g_cleanup_context = context;
}

void StopProgram(int code) {
  StdOut().TryFlush();
  if (g_cleanup != nullptr) {
    auto cleanup = g_cleanup;
    g_cleanup = nullptr;
    cleanup(g_cleanup_context);
  }
  std::_Exit(code);
}

void FatalStop(std::string_view message) {
  Console& out = StdOut();
  if (out.ProgressPending) out.WriteLineEnd();
  out.Write(message);
  out.WriteLineEnd();
  out.FlushAll();
  StopProgram(1);
}

void IoFailureStop(int error_number, std::string_view location) {
  Console& out = StdOut();
  // If the console itself failed there is nowhere left to report to.
  if (out.TryFlush() == 0) {
    out.Write("Runtime error ");
    out.Write(ThreeDigits(error_number));
    out.Write(" at ");
    out.Write(location);
    out.Write(".");
    out.WriteLineEnd();
    out.TryFlush();
  }
  StopProgram(error_number);
}

void HeapFailureHandler(std::size_t size) {
  if (size == 0) return;
  Console& out = StdOut();
  if (out.ProgressPending) out.WriteLineEnd();
  out.Write("Not enough memory allocating ");
  out.Write(std::to_string(size));
  out.Write(" bytes.");
  out.WriteLineEnd();
  FatalStop("Recaser needs at least 128 k free memory to run properly.");
}

void InstallHeapFailureHandler() {
  // Building the console here allocates it before anything else can fail.
  StdOut();
  // Also puts the signal handling in force from the start: a closed pipe or
  // a file-size limit becomes an I/O error instead of a silent death.
  SetUnfinishedFile(nullptr);
}

}  // namespace shared

// A failed allocation never throws: it is reported with its size and ends the
// program, as both programs have always done.
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  shared::HeapFailureHandler(size == 0 ? 1 : size);
  shared::StopProgram(1);  // not reached: a failure with a size stops
}
void* operator new[](std::size_t size) { return ::operator new(size); }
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
