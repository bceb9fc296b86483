#include "recaser/lsp_text.h"

#include <cstring>

namespace recaser::lsp {
namespace {

// Code units of the character that starts with byte `c`; 0 for a byte
// inside a character.
unsigned UnitsOf(unsigned char c, PositionEncoding encoding) {
  if (encoding == PositionEncoding::Utf8) return 1;
  if ((c & 0xc0) == 0x80) return 0;
  return c >= 0xf0 ? 2 : 1;
}

// The offset where line `line` starts, or the size when there is no such line.
std::size_t LineStart(std::string_view text, std::uint64_t line) {
  std::size_t at = 0;
  const std::size_t size = text.size();
  while (line > 0) {
    while (at < size && text[at] != '\n' && text[at] != '\r') ++at;
    if (at == size) return size;
    at += text[at] == '\r' && at + 1 < size && text[at + 1] == '\n' ? 2 : 1;
    --line;
  }
  return at;
}

}  // namespace

std::size_t OffsetOf(std::string_view text, Position position, PositionEncoding encoding) {
  std::size_t at = LineStart(text, position.line);
  std::uint64_t counted = 0;
  while (at < text.size() && text[at] != '\n' && text[at] != '\r') {
    const unsigned units = UnitsOf(static_cast<unsigned char>(text[at]), encoding);
    if (units != 0) {
      if (counted + units > position.character) break;
      counted += units;
    }
    ++at;
  }
  // A UTF-8 position inside a character means the character's start.
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) --at;
  return at;
}

Position PositionCounter::At(std::size_t offset) {
  for (; offset_ < offset; ++offset_) {
    const char c = text_[offset_];
    if (c == '\n' || (c == '\r' && (offset_ + 1 == text_.size() || text_[offset_ + 1] != '\n'))) {
      ++position_.line;
      position_.character = 0;
    } else if (c != '\r') {
      position_.character += UnitsOf(static_cast<unsigned char>(c), encoding_);
    }
  }
  return position_;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
}

namespace detail {

std::size_t NextDifference(std::string_view a, std::string_view b, std::size_t from) {
  const std::size_t size = a.size();
  // Eight bytes at a time: most of a text is already as it should be.
  while (from + 8 <= size) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + from, 8);
    std::memcpy(&y, b.data() + from, 8);
    if (x != y) break;
    from += 8;
  }
  while (from < size && a[from] == b[from]) ++from;
  return from;
}

}  // namespace detail

}  // namespace recaser::lsp
