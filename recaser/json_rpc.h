// The framing of the language server's messages: a header of
// "Content-Length: N" lines ended by an empty line, then N bytes of JSON.
#ifndef RECASER_RECASER_JSON_RPC_H_
#define RECASER_RECASER_JSON_RPC_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace recaser::lsp {

/// Reads up to `size` bytes into `data`: the count, 0 at the end of input,
/// or a negative number on failure.
using ReadFunction = std::function<long long(char* data, std::size_t size)>;
/// Writes all of `data`: 0, or an error number.
using WriteFunction = std::function<int(const char* data, std::size_t size)>;

class MessageReader {
 public:
  explicit MessageReader(ReadFunction read);

  enum class Result {
    Message,    ///< a body was read
    End,        ///< the input ended (or failed) before another whole message
    BadHeader,  ///< a header without a usable Content-Length; it was skipped
  };
  /// Reads the next message's body into `body`.
  Result Next(std::string& body);

 private:
  /// Reads one header line, without its line end, into `line`; false at the
  /// end of input. A line longer than any header is cut short.
  bool ReadLine(std::string& line);
  bool Fill();

  ReadFunction read_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

/// Writes messages, each as one header and a body; a body may be given in
/// pieces once its length is known. After a failed write nothing more is
/// written, and failed() says so.
class MessageWriter {
 public:
  explicit MessageWriter(WriteFunction write) : write_(std::move(write)) {}
  ~MessageWriter() = default;

  void Send(std::string_view body);
  /// Starts a message of `length` bytes, to be given with Write() and
  /// ended with End().
  void Begin(std::size_t length);
  void Write(std::string_view piece);
  void End() { Flush(); }

  bool failed() const { return error_ != 0; }

 private:
  void Flush();

  WriteFunction write_;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace recaser::lsp

#endif  // RECASER_RECASER_JSON_RPC_H_
