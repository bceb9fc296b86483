// A document as the language server holds it: positions as a client counts
// them (lines, and UTF-16 or UTF-8 code units within a line), the changes a
// client sends, and the edits that turn a document into its conversion.
#ifndef RECASER_RECASER_LSP_TEXT_H_
#define RECASER_RECASER_LSP_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recaser::lsp {

/// How a client counts the characters of a line.
enum class PositionEncoding { Utf16, Utf8 };

struct Position {
  std::uint64_t line = 0;
  std::uint64_t character = 0;
};

/// The byte offset of `position` in `text`. Lines end at CR LF, a lone LF
/// or a lone CR, as the converter counts them. A character past the end of
/// its line means the line's end, a line past the last means the end of the
/// text, and a UTF-16 position inside a character's surrogate pair means
/// that character's start.
std::size_t OffsetOf(std::string_view text, Position position, PositionEncoding encoding);

/// Turns ascending byte offsets of one text into positions in one pass.
class PositionCounter {
 public:
  PositionCounter(std::string_view text, PositionEncoding encoding)
      : text_(text), encoding_(encoding) {}
  /// The position of `offset`, which is not before the last one asked for.
  Position At(std::size_t offset);

 private:
  std::string_view text_;
  PositionEncoding encoding_;
  std::size_t offset_ = 0;
  Position position_;
};

/// A range of bytes of the document and what takes its place.
struct ByteEdit {
  std::size_t start = 0;
  std::size_t end = 0;
};

/// Calls `edit` for each run of changed words on a line between `before`
/// and `after` (texts of one length that differ only in letter case), in
/// order: a changed word, or words with only blanks and punctuation between
/// them on one line. Only words wholly inside [range_start, range_end)
/// count. Answers the number of edits.
template <typename EditFunction>
std::size_t ForEachWordEdit(std::string_view before, std::string_view after,
                            std::size_t range_start, std::size_t range_end, EditFunction edit);

/// True for the bytes a word of Pascal code is made of.
constexpr bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// Appends `text` to `out` as the body of a JSON string.
void AppendJsonString(std::string& out, std::string_view text);

// ---- Template definitions ----

namespace detail {
/// The next byte at or after `from` where `a` and `b` differ, or the size.
std::size_t NextDifference(std::string_view a, std::string_view b, std::size_t from);
}  // namespace detail

template <typename EditFunction>
std::size_t ForEachWordEdit(std::string_view before, std::string_view after,
                            std::size_t range_start, std::size_t range_end, EditFunction edit) {
  const std::size_t size = before.size();
  std::size_t count = 0;
  ByteEdit pending;
  bool has_pending = false;
  std::size_t at = 0;
  while ((at = detail::NextDifference(before, after, at)) < size) {
    std::size_t start = at;
    std::size_t end = at + 1;
    while (start > 0 && IsWordByte(before[start - 1])) --start;
    while (end < size && IsWordByte(before[end])) ++end;
    at = end;
    if (start < range_start || end > range_end) continue;
    if (has_pending) {
      // Joined when nothing but blanks and punctuation lies between.
      bool joined = true;
      for (std::size_t i = pending.end; joined && i < start; ++i) {
        const char c = before[i];
        joined = !IsWordByte(c) && c != '\n' && c != '\r';
      }
      if (joined) {
        pending.end = end;
        continue;
      }
      edit(pending);
      ++count;
    }
    pending = {start, end};
    has_pending = true;
  }
  if (has_pending) {
    edit(pending);
    ++count;
  }
  return count;
}

}  // namespace recaser::lsp

#endif  // RECASER_RECASER_LSP_TEXT_H_
