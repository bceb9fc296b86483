#include "shared/text_file.h"

#include <algorithm>
#include <cstring>

#include "shared/console.h"
#include "shared/platform.h"

namespace shared {

TextInput::~TextInput() { Close(); }

void TextInput::OpenFile(const std::string& name) {
  Close();
  name_ = name;
  const int error = OpenForReading(name, &fd_);
  if (error != 0) IoFailureStop(error, "opening " + name);
  buffer_.resize(kLargeTextBufferSize);
  pos_ = end_ = buffer_.data();
}

void TextInput::OpenMemory(std::span<const std::uint8_t> bytes) {
  Close();
  name_ = "memory";
  pos_ = bytes.data();
  end_ = bytes.data() + bytes.size();
}

void TextInput::Close() {
  if (fd_ >= 0) CloseFile(fd_);
  fd_ = -1;
  pos_ = end_ = nullptr;
}

bool TextInput::Refill() {
  if (fd_ < 0) return false;
  const long long n = ReadSome(fd_, buffer_.data(), buffer_.size());
  if (n < 0) IoFailureStop(static_cast<int>(-n), "reading " + name_);
  pos_ = buffer_.data();
  end_ = pos_ + n;
  return n > 0;
}

namespace {

void DiscardOutput(void* context) { static_cast<TextOutput*>(context)->Discard(); }

}  // namespace

TextOutput::~TextOutput() { Discard(); }

void TextOutput::OpenFile(const std::string& name) {
  Discard();
  name_ = name;
  int error = CheckReplaceable(name);
  if (error != 0) IoFailureStop(error, "creating " + name);
  error = CreateBeside(name, -1, &temp_name_, &fd_);
  if (error != 0) {
    temp_name_.clear();
    IoFailureStop(error, "creating " + name);
  }
  // Any stop from here on removes the unfinished file.
  SetStopCleanup(DiscardOutput, this);
  SetUnfinishedFile(temp_name_.c_str());
  buffer_.resize(kLargeTextBufferSize);
  pos_ = buffer_.data();
  end_ = pos_ + buffer_.size();
}

void TextOutput::OpenMemory(std::string* target) {
  Discard();
  memory_ = target;
  buffer_.resize(kLargeTextBufferSize);
  pos_ = buffer_.data();
  end_ = pos_ + buffer_.size();
}

void TextOutput::Drain() {
  const std::size_t n = static_cast<std::size_t>(pos_ - buffer_.data());
  if (memory_ != nullptr) {
    memory_->append(reinterpret_cast<const char*>(buffer_.data()), n);
  } else if (fd_ >= 0 && n > 0) {
    const int error = WriteAll(fd_, buffer_.data(), n);
    if (error != 0) IoFailureStop(error, "writing " + name_);
  }
  pos_ = buffer_.data();
}

void TextOutput::PutBytesDraining(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (pos_ == end_) Drain();
    const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(end_ - pos_));
    std::memcpy(pos_, bytes.data(), n);
    pos_ += n;
    bytes = bytes.subspan(n);
  }
}

void TextOutput::Close() {
  if (memory_ != nullptr) {
    Drain();
    memory_ = nullptr;
    pos_ = end_ = nullptr;
    return;
  }
  if (fd_ < 0) return;
  Drain();
  const int fd = fd_;
  fd_ = -1;
  int error = CloseFile(fd);
  if (error != 0) IoFailureStop(error, "closing " + name_);
  error = ReplaceFile(temp_name_, name_);
  if (error != 0) IoFailureStop(error, "replacing " + name_);
  SetUnfinishedFile(nullptr);
  temp_name_.clear();
  SetStopCleanup(nullptr, nullptr);
  pos_ = end_ = nullptr;
}

void TextOutput::Discard() {
  if (fd_ >= 0) CloseFile(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) {
    SetUnfinishedFile(nullptr);
    RemoveFile(temp_name_);
    temp_name_.clear();
    SetStopCleanup(nullptr, nullptr);
  }
  memory_ = nullptr;
  pos_ = end_ = nullptr;
}

}  // namespace shared
