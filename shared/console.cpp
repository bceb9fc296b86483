#include "shared/console.h"

#include "shared/platform.h"

namespace shared {

Console::Console(int fd) : fd_(fd), immediate_(IsTerminal(fd)) {}

int Console::FlushAll() {
  if (buffer_.empty()) return 0;
  if (capture_ != nullptr) {
    capture_->append(buffer_);
  } else if (error_ == 0) {
    error_ = WriteAll(fd_, buffer_.data(), buffer_.size());
  }
  buffer_.clear();
  return error_;
}

void Console::Flush() {
  if (immediate_ || buffer_.size() >= kBlockSize) FlushAll();
}

void Console::WriteNow(const char* data, std::size_t size) {
  FlushAll();
  if (capture_ != nullptr) {
    capture_->append(data, size);
  } else if (error_ == 0) {
    error_ = WriteAll(fd_, data, size);
  }
}

}  // namespace shared
