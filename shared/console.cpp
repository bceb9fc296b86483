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

int Console::WriteToFile(const char* data, std::size_t size) {
  return files_ != nullptr ? files_->Write(fd_, data, size) : WriteAll(fd_, data, size);
}

void Console::WriteOut(const char* data, std::size_t size) {
  if (capture_ != nullptr) {
    capture_->append(data, size);
  } else if (error_ == 0 && closed_) {
    if (size > 0) error_ = dos::kInvalidHandle;
  } else if (error_ == 0) {
    error_ = WriteToFile(data, size);
  }
}

int Console::FlushAll() {
  if (buffer_.empty()) return error_;
  WriteOut(buffer_.data(), buffer_.size());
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
  if (diverted_) {
    // The last words of a program stopping on another thread's failure:
    // straight out, past what is diverted.
    WriteThrough({buffer_.data(), buffer_.size()});
    buffer_.clear();
    WriteThrough({data, size});
    return;
  }
  FlushAll();
  WriteOut(data, size);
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
    through_error_ = closed_ ? dos::kInvalidHandle : WriteToFile(text.data(), text.size());
  }
  return through_error_ != 0 ? through_error_ : error_;
}

}  // namespace shared
