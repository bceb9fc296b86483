/*
 * Frames messages over a byte stream in both directions. Reading goes through one fixed buffer,
 * refilled only when used up, so header lines and body bytes are taken from the same position and
 * bytes of a following message stay there for the next call. Writing gathers header and body in a
 * string that goes out when it grows large or the message ends.
 */
#include "recaser/json_rpc.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace recaser::lsp {
namespace {

constexpr std::size_t kBufferSize = 65536;
// Longer header lines are cut: no header a client sends comes near this.
constexpr std::size_t kLongestHeaderLine = 4096;
// A body is given room as it arrives, so a false length costs nothing.
constexpr std::size_t kFirstRoom = 1 << 24;
constexpr std::string_view kContentLength = "content-length:";

// `prefix` must be in lower case already, since only the letters of `text` are folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The value of a Content-Length header, or false when it is not a number.
bool ParseLength(std::string_view value, std::size_t& length) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return false;
  // The whole value must be digits that fit: "12x" stops before the x, and "-1" or an overflowing
  // number gives an error.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  return error == std::errc() && end == value.data() + value.size();
}

}  // namespace

MessageReader::MessageReader(ReadFunction read)
    : read_(std::move(read)), buffer_(new char[kBufferSize]) {}

// Overwrites the buffer, so callers come here only once `pos_` has reached `end_`. The end is
// remembered: after a 0 or a failure, `read_` is not called again.
bool MessageReader::Fill() {
  if (at_end_) return false;
  const long long n = read_(buffer_.get(), kBufferSize);
  if (n <= 0) {
    at_end_ = true;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  return true;
}

bool MessageReader::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    if (pos_ == end_ && !Fill()) return false;
    const char* start = buffer_.get() + pos_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    const std::size_t taken = newline != nullptr ? newline - start : end_ - pos_;
    // Only the kept part is limited; `pos_` still passes everything taken. With 4000 bytes held
    // and 500 more found, 96 are appended and 500 consumed.
    line.append(start,
                std::min(taken, kLongestHeaderLine - std::min(line.size(), kLongestHeaderLine)));
    pos_ += taken;
    if (newline != nullptr) {
      ++pos_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
}

MessageReader::Result MessageReader::Next(std::string& body) {
  std::string line;
  bool has_length = false;
  bool bad = false;
  std::size_t length = 0;
  // Blank lines before a header are skipped.
  bool in_header = false;
  for (;;) {
    if (!ReadLine(line)) return Result::End;
    if (line.empty()) {
      if (in_header) break;
      continue;
    }
    in_header = true;
    if (StartsWithNoCase(line, kContentLength)) {
      has_length = ParseLength(std::string_view(line).substr(kContentLength.size()), length);
      // One unusable length spoils the header even if a good one follows; among good ones the last
      // counts.
      bad = bad || !has_length;
    }
  }
  if (!has_length || bad) return Result::BadHeader;
  body.clear();
  body.reserve(std::min(length, kFirstRoom));
  while (body.size() < length) {
    if (pos_ == end_ && !Fill()) return Result::End;
    const std::size_t n = std::min(length - body.size(), end_ - pos_);
    body.append(buffer_.get() + pos_, n);
    pos_ += n;
  }
  return Result::Message;
}

void MessageWriter::Send(std::string_view body) {
  Begin(body.size());
  Write(body);
  End();
}

void MessageWriter::Begin(std::size_t length) {
  // Room enough for the 20 digits of the largest 64-bit length, so the conversion cannot fail.
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, length).ptr;
  buffer_ += "Content-Length: ";
  buffer_.append(digits, static_cast<std::size_t>(end - digits));
  buffer_ += "\r\n\r\n";
}

void MessageWriter::Write(std::string_view piece) {
  buffer_ += piece;
  if (buffer_.size() >= kBufferSize) Flush();
}

void MessageWriter::Flush() {
  if (error_ == 0 && !buffer_.empty()) error_ = write_(buffer_.data(), buffer_.size());
  // Cleared after a failure too, so that later messages do not pile up in memory.
  buffer_.clear();
}

}  // namespace recaser::lsp
