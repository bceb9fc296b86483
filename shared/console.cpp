#include "shared/console.h"

#include "shared/file_system.h"
#include "shared/platform.h"

namespace shared {

std::string PrintableName(std::string_view name) {
  std::string printable;
  printable.reserve(name.size());
  for (const char c : name) {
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

int Console::WriteOut(const char* data, std::size_t size) {
  return files_ != nullptr ? files_->Write(fd_, data, size) : WriteAll(fd_, data, size);
}

void Console::Emit(const char* data, std::size_t size) {
  if (capture_ != nullptr) {
    capture_->append(data, size);
  } else if (error_ == 0 && closed_) {
    if (size > 0) error_ = dos::kInvalidHandle;
  } else if (error_ == 0) {
    error_ = WriteOut(data, size);
  }
}

int Console::FlushAll() {
  if (buffer_.empty()) return error_;
  consumed_ += buffer_.size();
  Emit(buffer_.data(), buffer_.size());
  buffer_.clear();
  return error_;
}

void Console::Flush() {
  if (held_) {
    message_ends_.push_back(Position());
    return;
  }
  if (immediate_ || buffer_.size() >= kBlockSize) FlushAll();
}

void Console::Hold() {
  held_ = true;
  message_ends_.clear();
}

std::uint64_t Console::ReleaseHeld(std::uint64_t end) {
  std::uint64_t failed_at = 0;
  std::size_t released = 0;
  // Each message end decides as Flush() does with what was buffered then.
  for (; released < message_ends_.size() && message_ends_[released] <= end; ++released) {
    const std::uint64_t message_end = message_ends_[released];
    const std::size_t size = static_cast<std::size_t>(message_end - consumed_);
    if (!immediate_ && size < kBlockSize) continue;
    const bool was_ok = error_ == 0;
    Emit(buffer_.data(), size);
    if (was_ok && error_ != 0 && failed_at == 0) failed_at = message_end;
    buffer_.erase(0, size);
    consumed_ = message_end;
  }
  message_ends_.erase(message_ends_.begin(), message_ends_.begin() + released);
  return failed_at;
}

void Console::DropHeld(std::uint64_t from) {
  if (from < consumed_) return;
  buffer_.resize(static_cast<std::size_t>(from - consumed_));
  while (!message_ends_.empty() && message_ends_.back() > from) message_ends_.pop_back();
}

void Console::EndHold() {
  held_ = false;
  message_ends_.clear();
}

void Console::WriteNow(const char* data, std::size_t size) {
  if (diverted_) {
    // The last words of a program stopping on another thread's failure:
    // straight out, past what is diverted.
    WriteThrough({buffer_.data(), buffer_.size()});
    buffer_.clear();
    WriteThrough({data, size});
    return;
  }
  FlushAll();
  Emit(data, size);
}

void Console::Divert(std::string* to) {
  FlushAll();
  diverted_capture_ = capture_;
  capture_ = to;
  through_error_ = 0;
  diverted_ = true;
}

void Console::EndDiversion() {
  if (!diverted_) return;
  FlushAll();
  capture_ = diverted_capture_;
  diverted_capture_ = nullptr;
  diverted_ = false;
  if (error_ == 0) error_ = through_error_;
}

int Console::WriteThrough(std::string_view text) {
  if (text.empty()) return through_error_ != 0 ? through_error_ : error_;
  if (diverted_capture_ != nullptr) {
    diverted_capture_->append(text);
  } else if (through_error_ == 0 && error_ == 0) {
    through_error_ = closed_ ? dos::kInvalidHandle : WriteOut(text.data(), text.size());
  }
  return through_error_ != 0 ? through_error_ : error_;
}

}  // namespace shared
