// The outcome of an operation that can fail: success, or what went wrong in
// the words and with the exit code the programs report it by. Library calls
// answer one of these; only the run functions turn it into console text.
#ifndef RECASER_SHARED_STATUS_H_
#define RECASER_SHARED_STATUS_H_

#include <string>
#include <utility>

namespace shared {

class [[nodiscard]] Status {
 public:
  enum class Kind : unsigned char {
    Ok,
    /// An I/O error: "Runtime error NNN at LOCATION." with the DOS error
    /// number as exit code; an open progress line is written over.
    IoError,
    /// A fatal message: an open progress line is ended first; exit code 1.
    Fatal,
    /// A refusal: the message is written over an open progress line; exit
    /// code 1.
    Refusal,
    /// The message has been written already; only the exit code is left.
    Reported,
  };

  Status() = default;
  static Status IoError(int error_number, std::string location) {
    return Status(Kind::IoError, error_number, std::move(location));
  }
  static Status Fatal(std::string message) { return Status(Kind::Fatal, 1, std::move(message)); }
  static Status Refusal(std::string message) {
    return Status(Kind::Refusal, 1, std::move(message));
  }
  static Status Reported(int exit_code) { return Status(Kind::Reported, exit_code, {}); }

  bool ok() const { return kind_ == Kind::Ok; }
  Kind kind() const { return kind_; }
  /// The exit code the failure ends the program with; 0 for success.
  int exit_code() const { return exit_code_; }
  /// The location of an I/O error, the message of the other kinds.
  const std::string& text() const { return text_; }

 private:
  Status(Kind kind, int exit_code, std::string text)
      : kind_(kind), exit_code_(exit_code), text_(std::move(text)) {}

  Kind kind_ = Kind::Ok;
  int exit_code_ = 0;
  std::string text_;
};

}  // namespace shared

#endif  // RECASER_SHARED_STATUS_H_
