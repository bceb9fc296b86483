// Buffered text input and output. Input ends at the physical end or at a
// Ctrl-Z; output to a file goes to a new file beside the target, which
// replaces the target only once it is complete.
#ifndef RECASER_SHARED_TEXT_FILE_H_
#define RECASER_SHARED_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace shared {

inline constexpr std::uint8_t kCtrlZ = 26;
inline constexpr std::size_t kLargeTextBufferSize = 32768;

/// True when `c`, written after `before`, ends a line: CR LF, a lone LF and
/// a lone CR count one line each.
constexpr bool EndsLine(std::uint8_t c, std::uint8_t before) {
  return c == '\r' || (c == '\n' && before != '\r');
}

class TextInput {
 public:
  TextInput() = default;
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  ~TextInput();

  /// Opens an existing file for reading; an error stops the program.
  void OpenFile(const std::string& name);
  /// Reads from memory; `bytes` must outlive the reading.
  void OpenMemory(std::span<const std::uint8_t> bytes);
  void Close();

  /// The next byte of text; false at the end of the text.
  bool Next(std::uint8_t& c) {
    if (pos_ == end_ && !Refill()) return false;
    if (*pos_ == kCtrlZ) return false;
    c = *pos_++;
    return true;
  }
  /// The bytes buffered and not read yet (refilling when none are); empty
  /// at the physical end. Consume() takes them.
  std::span<const std::uint8_t> Peek() {
    if (pos_ == end_) Refill();
    return {pos_, static_cast<std::size_t>(end_ - pos_)};
  }
  void Consume(std::size_t n) { pos_ += n; }

  const std::string& name() const { return name_; }

 private:
  bool Refill();

  int fd_ = -1;
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

class TextOutput {
 public:
  TextOutput() = default;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  ~TextOutput();

  /// Starts a new file beside `name`; Close() puts it in place of `name`.
  /// An error stops the program, and no partial file is left behind.
  void OpenFile(const std::string& name);
  /// Appends to `target` instead of a file.
  void OpenMemory(std::string* target);

  void Put(std::uint8_t c) {
    if (pos_ == end_) Drain();
    *pos_++ = c;
  }
  void PutBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= static_cast<std::size_t>(end_ - pos_)) {
      std::memcpy(pos_, bytes.data(), bytes.size());
      pos_ += bytes.size();
    } else {
      PutBytesDraining(bytes);
    }
  }

  /// Writes what is left, closes, and replaces the target file.
  void Close();
  /// Drops an unfinished file; the target stays as it was.
  void Discard();

 private:
  void Drain();
  void PutBytesDraining(std::span<const std::uint8_t> bytes);
  void Fail(const char* operation);

  int fd_ = -1;
  std::string name_;
  std::string temp_name_;
  std::string* memory_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  std::uint8_t* pos_ = nullptr;
  std::uint8_t* end_ = nullptr;
};

}  // namespace shared

#endif  // RECASER_SHARED_TEXT_FILE_H_
