#include "shared/text_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "shared/file_system.h"
#include "shared/platform.h"

namespace shared {

// Buffers given back by inputs and outputs that are done, for the next
// ones: a run over many small files would otherwise hand the memory back to
// the system after each file and fault it in again for the next. Never
// more are kept than were in use at once. The first pass of --declarations
// reads sources on helper threads too, so the spares are taken and given
// back under a lock; nothing is allocated while it is held, as a failed
// allocation may stop the program from any thread.
class SpareBuffers {
 public:
  std::unique_ptr<std::uint8_t[]> Take() {
    {
      const Hold hold(lock_);
      if (count_ != 0) return std::move(spare_[--count_]);
    }
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kLargeTextBufferSize]);
  }
  // Allocates nothing: it runs in destructors.
  void GiveBack(std::unique_ptr<std::uint8_t[]> buffer) noexcept {
    if (buffer == nullptr) return;
    const Hold hold(lock_);
    if (count_ < spare_.size()) spare_[count_++] = std::move(buffer);
  }

 private:
  // Held for a few instructions only: waited for awake.
  class Hold {
   public:
    explicit Hold(std::atomic_flag& lock) : lock_(lock) {
      while (lock_.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~Hold() { lock_.clear(std::memory_order_release); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::atomic_flag& lock_;
  };

  std::atomic_flag lock_;
  std::array<std::unique_ptr<std::uint8_t[]>, 4> spare_;
  std::size_t count_ = 0;
};

namespace {

// Forgets the name of the unfinished file. A signal handler on another
// thread that has begun may still read the name, which must then stay as it
// is: the program ends with that handler, so this waits for the end.
void ForgetUnfinished() {
  g_process.unfinished_file = nullptr;
  while (g_process.removing) {
  }
}

SpareBuffers& Spares() {
  SpareBuffers* spares = g_process.spare_buffers.load(std::memory_order_acquire);
  if (spares != nullptr) return *spares;
  // Never destroyed: used until the very end.
  auto* made = new SpareBuffers;
  if (g_process.spare_buffers.compare_exchange_strong(spares, made, std::memory_order_acq_rel))
    return *made;
  delete made;  // another thread made them first
  return *spares;
}

}  // namespace

int DescriptorSink::Write(const std::uint8_t* data, std::size_t size) {
  return WriteAll(fd_, data, size);
}

int UnfinishedFile::Create(const std::string& target, long new_mode) {
  return Create(files_.LookAtOutput(target), new_mode);
}

int UnfinishedFile::Create(const OutputTarget& target, long new_mode) {
  Discard();
  InstallSignalHandling();
  new_mode_ = new_mode;
  if (files_.CreateUnnamedBeside(target, &fd_, new_mode) == 0) {
    unnamed_ = true;
    target_ = target;
    return 0;
  }
  // Any failure is met again, and reported, as the named file is made.
  return CreateNamed(target, new_mode);
}

int UnfinishedFile::CreateNamed(const OutputTarget& target, long new_mode) {
  HoldEndingSignals();
  const int error = files_.CreateBeside(target, &temp_name_, &fd_, new_mode);
  if (error == 0) g_process.unfinished_file = temp_name_.c_str();
  ReleaseEndingSignals();
  if (error != 0) {
    temp_name_.clear();
    fd_ = -1;
    return error;
  }
  target_ = target;
  return 0;
}

int UnfinishedFile::Write(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  return files_.Write(fd_, data, size);
}

int UnfinishedFile::Close() {
  // An unnamed file stays open to be named.
  if (fd_ < 0 || unnamed_) return 0;
  const int fd = fd_;
  fd_ = -1;
  return files_.CloseBeside(fd, target_, &lock_fd_);
}

int UnfinishedFile::Replace() {
  if (unnamed_) {
    if (files_.NameUnnamed(fd_, target_) != 0) return CopyToNamed();
    unnamed_ = false;
    const int fd = fd_;
    fd_ = -1;
    const int error = files_.CloseFile(fd);
    // A file whose writing failed at the last is not left in place.
    if (error != 0) files_.RemoveFile(target_.path);
    return error;
  }
  const int error = files_.ReplaceFile(temp_name_, target_, lock_fd_);
  if (error != 0) return error;
  ForgetUnfinished();
  temp_name_.clear();
  ReleaseLock();
  return 0;
}

int UnfinishedFile::CopyToNamed() {
  const int unnamed = fd_;
  fd_ = -1;
  unnamed_ = false;
  OutputTarget target = target_;
  // The name may have been taken meanwhile: it is then replaced as an
  // existing file is.
  int error = CreateNamed(target, new_mode_);
  std::unique_ptr<std::uint8_t[]> buffer;
  if (error == 0) buffer = Spares().Take();
  for (long long offset = 0; error == 0;) {
    const long long n = files_.ReadAt(unnamed, buffer.get(), kLargeTextBufferSize, offset);
    if (n <= 0) {
      if (n < 0) error = static_cast<int>(-n);
      break;
    }
    error = Write(buffer.get(), static_cast<std::size_t>(n));
    offset += n;
  }
  Spares().GiveBack(std::move(buffer));
  files_.CloseFile(unnamed);
  if (error == 0) error = Close();
  if (error == 0) error = Replace();
  if (error != 0) Discard();
  return error;
}

void UnfinishedFile::Discard() {
  if (fd_ >= 0) files_.CloseFile(fd_);
  fd_ = -1;
  unnamed_ = false;
  if (!temp_name_.empty()) {
    ForgetUnfinished();
    files_.RemoveFile(temp_name_);
    temp_name_.clear();
  }
  ReleaseLock();
}

void UnfinishedFile::ReleaseLock() {
  if (lock_fd_ >= 0) files_.CloseFile(lock_fd_);
  lock_fd_ = -1;
}

ReplacementBatch::ReplacementBatch(FileSystem& files)
    : files_(files),
      max_files_(
          std::clamp<std::size_t>(static_cast<std::size_t>(OpenFileLimit() / 4), 1, kMaxFiles)) {}

bool ReplacementBatch::Add(const OutputTarget& target, std::span<const std::uint8_t> bytes) {
  InstallSignalHandling();
  int fd = -1;
  if (files_.CreateUnnamedReplacement(target, &fd) != 0) return false;
  if (!bytes.empty() && files_.Write(fd, bytes.data(), bytes.size()) != 0) {
    files_.CloseFile(fd);
    return false;
  }
  fds_.push_back(fd);
  targets_.push_back(target);
  bytes_ += bytes.size();
  return true;
}

bool ReplacementBatch::Holds(const FileIdentity& identity) const {
  return std::any_of(targets_.begin(), targets_.end(), [&identity](const OutputTarget& target) {
    return target.identity == identity;
  });
}

std::vector<int> ReplacementBatch::Finish() {
  // All flushed before any is renamed: the disk takes them in one go.
  std::vector<int> errors(fds_.size(), 0);
  files_.FlushToDisk(fds_, errors);
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    if (errors[i] == 0) errors[i] = files_.PutUnnamedInPlace(fds_[i], targets_[i]);
  }
  Discard();
  return errors;
}

void ReplacementBatch::Discard() {
  for (const int fd : fds_) files_.CloseFile(fd);
  fds_.clear();
  targets_.clear();
  bytes_ = 0;
}

TextInput::~TextInput() {
  Close();
  Spares().GiveBack(std::move(buffer_));
}

Status TextInput::OpenFile(const std::string& name) {
  Close();
  name_ = name;
  int fd = -1;
  long long size = -1;
  const int error = OpenForReadingSized(name, &fd, &size);
  return Opened(error, fd, size);
}

Status TextInput::OpenFile(const std::string& name, FileSystem& files) {
  Close();
  name_ = name;
  int fd = -1;
  long long size = -1;
  const int error = files.OpenForReading(name, &fd, &size, nullptr);
  return Opened(error, fd, size);
}

Status TextInput::Opened(int error, int fd, long long size) {
  if (error != 0) return Status::IoError(error, "opening " + name_);
  fd_ = fd;
  owns_fd_ = true;
  file_size_ = size;
  MakeBuffer();
  return {};
}

void TextInput::OpenDescriptor(int fd, std::string name) {
  Close();
  name_ = std::move(name);
  fd_ = fd;
  MakeBuffer();
}

void TextInput::MakeBuffer() {
  if (buffer_ == nullptr) buffer_ = Spares().Take();
  pos_ = end_ = buffer_.get();
}

void TextInput::OpenMemory(std::span<const std::uint8_t> bytes, std::size_t chunk) {
  Close();
  name_ = "memory";
  chunk_ = chunk == 0 ? 1 : chunk;
  pos_ = end_ = memory_start_ = bytes.data();
  memory_end_ = bytes.data() + bytes.size();
  Refill();
}

void TextInput::Close() {
  if (fd_ >= 0 && owns_fd_) CloseFile(fd_);
  fd_ = -1;
  owns_fd_ = false;
  at_end_ = false;
  file_size_ = -1;
  bytes_read_ = 0;
  pos_ = end_ = memory_start_ = memory_end_ = nullptr;
}

bool TextInput::Refill() {
  if (memory_end_ != nullptr) {
    pos_ = end_;
    end_ += std::min(chunk_, static_cast<std::size_t>(memory_end_ - end_));
    return pos_ != end_;
  }
  if (fd_ < 0 || at_end_ || latch_->failed()) return false;
  const long long n = ReadInto(buffer_.get(), kLargeTextBufferSize);
  if (n < 0) return false;
  pos_ = buffer_.get();
  end_ = pos_ + n;
  return n > 0;
}

long long TextInput::ReadInto(std::uint8_t* at, std::size_t room) {
  const long long n = ReadSome(fd_, at, room);
  if (n < 0) {
    latch_->Record(Status::IoError(static_cast<int>(-n), "reading " + name_));
    return n;
  }
  bytes_read_ += n;
  // A file that has given all it held needs no further read to tell its
  // end (one that grows meanwhile gives more than that and is read on).
  if (n == 0 || (file_size_ > 0 && bytes_read_ == file_size_)) at_end_ = true;
  return n;
}

void TextInput::ReadAhead(std::size_t n) {
  if (memory_end_ != nullptr) {
    const std::size_t more = n - static_cast<std::size_t>(end_ - pos_);
    end_ += std::min(more, static_cast<std::size_t>(memory_end_ - end_));
    return;
  }
  if (buffer_ == nullptr) return;
  // The unread bytes, and the one before them, move to the buffer's start
  // to make room behind them.
  std::uint8_t* const base = buffer_.get();
  const std::size_t before = pos_ > base ? 1 : 0;
  const std::size_t kept = static_cast<std::size_t>(end_ - pos_) + before;
  std::memmove(base, pos_ - before, kept);
  pos_ = base + before;
  end_ = base + kept;
  while (static_cast<std::size_t>(end_ - pos_) < n && fd_ >= 0 && !at_end_ && !latch_->failed()) {
    const std::size_t filled = static_cast<std::size_t>(end_ - base);
    const long long got = ReadInto(base + filled, kLargeTextBufferSize - filled);
    if (got <= 0) break;
    end_ += got;
  }
}

void TextOutput::Open(ByteSink& sink, std::string name) {
  sink_ = &sink;
  name_ = std::move(name);
  if (buffer_ == nullptr) buffer_ = Spares().Take();
  pos_ = buffer_.get();
  end_ = pos_ + kLargeTextBufferSize;
}

TextOutput::~TextOutput() { Spares().GiveBack(std::move(buffer_)); }

void TextOutput::Drain() {
  const std::size_t n = static_cast<std::size_t>(pos_ - buffer_.get());
  pos_ = buffer_.get();
  if (n == 0 || sink_ == nullptr || latch_->failed()) return;
  const int error = sink_->Write(buffer_.get(), n);
  if (error != 0) latch_->Record(Status::IoError(error, "writing " + name_));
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

}  // namespace shared
