// Standard output as one buffered channel, shared by both programs.
#ifndef RECASER_SHARED_CONSOLE_H_
#define RECASER_SHARED_CONSOLE_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shared {

class FileSystem;

inline constexpr std::string_view kLineEnd = "\r\n";

/// `name` fit for the console: a control character in it, which would move
/// the cursor or overwrite a line, is written as an escape (\n, \r, \t, or
/// \x and two hex digits, as \x1b).
std::string PrintableName(std::string_view name);

/// Takes the messages a console finishes instead of the console writing
/// them (to write them later, or never).
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  /// `text` is what the console buffers, a finished message at its end;
  /// the sink takes it and leaves it empty.
  virtual void TakeMessage(std::string& text) = 0;
  /// The program's last words, `size` bytes at `data`, as it stops on a
  /// failed allocation: they go out after `buffered`, what the console
  /// buffers, without allocating.
  virtual void LastWords(std::string& buffered, const char* data, std::size_t size) = 0;
};

/// Callers write the pieces of a message and then Flush(). A failed write
/// is remembered, and everything written after it is dropped: error()
/// answers it for the caller to report.
class Console {
 public:
  explicit Console(int fd);
  /// Writes to `fd` through `files`.
  Console(int fd, FileSystem& files);
  /// A console that collects its output in `capture` (for tests).
  explicit Console(std::string* capture) : capture_(capture) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Write(std::string_view text) { buffer_.append(text); }
  void Write(char c) { buffer_.push_back(c); }
  void WriteNumber(long long n) {
    // Without a string of its own: a long text shows a progress line every
    // few lines.
    char digits[24];
    buffer_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }
  void WriteLineEnd() { buffer_.append(kLineEnd); }
  /// Ends a message. On a terminal it is shown at once; into a file or a
  /// pipe, where nobody watches a progress line being rewritten, messages
  /// are gathered and written in large blocks.
  void Flush();
  /// Writes out everything buffered now; answers the error number of the
  /// first failed write, now or earlier, 0 while none failed.
  int FlushAll();
  /// The descriptor stands for a stream that was closed when the program
  /// started: every write of a byte fails as one to a bad descriptor.
  void TreatAsClosed() { closed_ = true; }
  /// Writes out what is buffered, then `size` bytes straight after it,
  /// without allocating (for the heap-failure report); with a sink set, the
  /// sink writes them.
  void WriteNow(const char* data, std::size_t size);

  /// The DOS error number of the first failed write, 0 while none failed.
  int error() const { return error_; }

  /// While a sink is set, Flush() hands it what is buffered, a finished
  /// message at its end, instead of writing it.
  void set_sink(MessageSink* sink) { sink_ = sink; }
  /// The bytes buffered now.
  std::size_t buffered() const { return buffer_.size(); }
  /// Exchanges what is buffered with `text`.
  void SwapBuffered(std::string& text) { buffer_.swap(text); }
  /// Whether a message end with `size` bytes buffered writes them out.
  bool FlushDue(std::size_t size) const { return immediate_ || size >= kBlockSize; }
  /// Writes `size` bytes out now, ahead of what is buffered, unless a write
  /// failed.
  void WriteOut(const char* data, std::size_t size) {
    RecordFailure(WriteOutUnrecorded(data, size));
  }
  /// As WriteOut(), but answers the error number of a failed write instead
  /// of keeping it, 0 on success: one thread writes out this way while
  /// another writes messages into the buffer, and error() stays as the
  /// other thread saw it.
  int WriteOutUnrecorded(const char* data, std::size_t size) const;
  /// Keeps `error`, a failure of WriteOutUnrecorded(), unless one is kept.
  void RecordFailure(int error) {
    if (error_ == 0) error_ = error;
  }

 private:
  int WriteToFile(const char* data, std::size_t size) const;

  static constexpr std::size_t kBlockSize = 65536;
  FileSystem* files_ = nullptr;
  int fd_ = -1;
  bool immediate_ = true;
  bool closed_ = false;
  int error_ = 0;
  std::string* capture_ = nullptr;
  std::string buffer_;
  MessageSink* sink_ = nullptr;
};

}  // namespace shared

#endif  // RECASER_SHARED_CONSOLE_H_
