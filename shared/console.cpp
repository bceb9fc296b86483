/*
 * Gathers console messages and decides when and where they leave. Flush hands the buffer to a sink
 * if one is set, and otherwise writes it only when FlushDue agrees. Direct writes go through
 * WriteOutUnrecorded, which picks the capture string, the FileSystem or the plain descriptor.
 */
#include "shared/console.h"

#include "shared/file_system.h"
#include "shared/platform.h"

namespace shared {

std::string PrintableName(std::string_view name) {
  std::string printable;
  printable.reserve(name.size());
  for (const char c : name) {
    // Where char is signed, bytes from 128 up would be negative, fall below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      printable.push_back(c);
      continue;
    }
    printable.push_back('\\');
    switch (c) {
      case '\n':
        printable.push_back('n');
        break;
      case '\r':
        printable.push_back('r');
        break;
      case '\t':
        printable.push_back('t');
        break;
      default:
        printable.push_back('x');
        printable.push_back("0123456789abcdef"[byte >> 4]);
        printable.push_back("0123456789abcdef"[byte & 15]);
    }
  }
  return printable;
}

Console::Console(int fd) : fd_(fd), immediate_(IsTerminal(fd)) {}

Console::Console(int fd, FileSystem& files)
    : files_(&files), fd_(fd), immediate_(files.IsTerminal(fd)) {}

int Console::WriteToFile(const char* data, std::size_t size) const {
  return files_ != nullptr ? files_->Write(fd_, data, size) : WriteAll(fd_, data, size);
}

int Console::WriteOutUnrecorded(const char* data, std::size_t size) const {
  if (capture_ != nullptr) {
    capture_->append(data, size);
    return 0;
  }
  if (error_ != 0) return error_;
  if (closed_) return size > 0 ? dos::kInvalidHandle : 0;
  return WriteToFile(data, size);
}

int Console::FlushAll() {
  if (buffer_.empty()) return error_;
  WriteOut(buffer_.data(), buffer_.size());
  // Cleared even after a failed write: the text is dropped, not retried, and the failure stays in
  // error_.
  buffer_.clear();
  return error_;
}

void Console::Flush() {
  if (sink_ != nullptr) {
    sink_->TakeMessage(buffer_);
    return;
  }
  if (FlushDue(buffer_.size())) FlushAll();
}

void Console::WriteNow(const char* data, std::size_t size) {
  if (sink_ != nullptr) {
    sink_->LastWords(buffer_, data, size);
    return;
  }
  // Older text goes first to keep the order; the new bytes then bypass buffer_, whose growth could
  // allocate.
  FlushAll();
  WriteOut(data, size);
}

}  // namespace shared
