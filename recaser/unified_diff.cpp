#include "recaser/unified_diff.h"

#include <algorithm>
#include <array>

#include "shared/platform.h"

namespace recaser {
namespace {

constexpr std::size_t kContext = 3;
constexpr std::size_t kPieceSize = 65536;

// The line of `text` that starts at `at`, with its LF; only the last may
// lack one.
std::string_view LineAt(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 1);
}

std::size_t CountLines(std::string_view text) {
  const auto ends = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return ends + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Where a line starts in both texts.
struct Cursor {
  std::size_t before = 0;
  std::size_t after = 0;
};

// Gathers the diff and hands it on in pieces.
class DiffWriter {
 public:
  DiffWriter(std::string_view before, std::string_view after,
             const std::function<void(std::string_view)>& write)
      : before_(before), after_(after), write_(write) {}
  ~DiffWriter() {
    if (!out_.empty()) write_(out_);
  }

  void Put(std::string_view text) {
    out_ += text;
    if (out_.size() >= kPieceSize) {
      write_(out_);
      out_.clear();
    }
  }

  void Line(char mark, std::string_view line) {
    out_ += mark;
    Put(line);
    if (line.empty() || line.back() != '\n') Put("\n\\ No newline at end of file\n");
  }

  // "@@ -start,count +start,count @@" with 1-based starts; a count of 1
  // is left out and an empty range names the line before it, as diff
  // writes them.
  void HunkHeader(std::size_t start, std::size_t old_count, std::size_t new_count) {
    Put("@@ -" + Range(start, old_count) + " +" + Range(start, new_count) + " @@\n");
  }

  bool Changed(const Cursor& at) const {
    return LineAt(before_, at.before) != LineAt(after_, at.after);
  }
  Cursor Next(const Cursor& at) const {
    return {at.before + LineAt(before_, at.before).size(),
            at.after + LineAt(after_, at.after).size()};
  }

  // Writes `count` lines from `from`: unchanged ones as context, each run
  // of changed ones as its old lines and then its new ones.
  void HunkLines(Cursor from, std::size_t count) {
    while (count > 0) {
      if (!Changed(from)) {
        Line(' ', LineAt(before_, from.before));
        from = Next(from);
        --count;
        continue;
      }
      Cursor run_end = from;
      std::size_t run = 0;
      while (run < count && Changed(run_end)) {
        run_end = Next(run_end);
        ++run;
      }
      for (Cursor at = from; at.before != run_end.before; at = Next(at))
        Line('-', LineAt(before_, at.before));
      for (Cursor at = from; at.after != run_end.after; at = Next(at))
        Line('+', LineAt(after_, at.after));
      from = run_end;
      count -= run;
    }
  }

  void Hunks(std::size_t n);
  void ReplaceAll(std::size_t old_count, std::size_t new_count);

 private:
  static std::string Range(std::size_t start, std::size_t count) {
    if (count == 1) return std::to_string(start + 1);
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
  }

  std::string_view before_;
  std::string_view after_;
  const std::function<void(std::string_view)>& write_;
  std::string out_;
};

void DiffWriter::Hunks(std::size_t n) {
  // The starts of the unchanged lines just before the current one.
  std::array<Cursor, kContext> recent;
  std::size_t recent_count = 0;
  Cursor at;
  std::size_t i = 0;
  while (i < n) {
    if (!Changed(at)) {
      recent[i % kContext] = at;
      recent_count = std::min(recent_count + 1, kContext);
      at = Next(at);
      ++i;
      continue;
    }
    // A hunk runs from the context before its first change to the context
    // after its last; changes at most two contexts apart share a hunk.
    const std::size_t start = i - recent_count;
    const Cursor from = recent_count == 0 ? at : recent[start % kContext];
    std::size_t last = i;
    Cursor look = Next(at);
    for (std::size_t j = i + 1; j < n && j <= last + 2 * kContext + 1; ++j, look = Next(look))
      if (Changed(look)) last = j;
    const std::size_t end = std::min(n, last + kContext + 1);
    HunkHeader(start, end - start, end - start);
    HunkLines(from, end - start);
    for (; i < end; ++i) at = Next(at);
    recent_count = 0;
  }
}

void DiffWriter::ReplaceAll(std::size_t old_count, std::size_t new_count) {
  HunkHeader(0, old_count, new_count);
  for (std::size_t at = 0; at < before_.size();) {
    const std::string_view line = LineAt(before_, at);
    Line('-', line);
    at += line.size();
  }
  for (std::size_t at = 0; at < after_.size();) {
    const std::string_view line = LineAt(after_, at);
    Line('+', line);
    at += line.size();
  }
}

// A C-style escape for a byte that git quotes; 0 for one it does not.
char Escape(unsigned char c) {
  switch (c) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\v':
      return 'v';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return c < 0x20 || c == 0x7f ? 'o' : 0;
  }
}

}  // namespace

std::string DiffPathName(std::string_view prefix, std::string_view name) {
  std::string path(prefix);
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = start;
    while (end < name.size() && !shared::IsPathSeparator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    if (!component.empty() && component != ".") {
      if (path.size() > prefix.size()) path += '/';
      path += component;
    }
    start = end + 1;
  }
  bool quote = false;
  for (const char c : path) quote = quote || Escape(static_cast<unsigned char>(c)) != 0;
  if (!quote) return path;
  std::string quoted = "\"";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const char escape = Escape(byte);
    if (escape == 0) {
      quoted += c;
    } else if (escape == 'o') {
      quoted += '\\';
      quoted += static_cast<char>('0' + (byte >> 6));
      quoted += static_cast<char>('0' + ((byte >> 3) & 7));
      quoted += static_cast<char>('0' + (byte & 7));
    } else {
      quoted += '\\';
      quoted += escape;
    }
  }
  return quoted + "\"";
}

void WriteUnifiedDiff(std::string_view name, std::string_view before, std::string_view after,
                      const std::function<void(std::string_view)>& write) {
  if (before == after) return;
  DiffWriter out(before, after, write);
  const std::string old_name = DiffPathName("a/", name);
  const std::string new_name = DiffPathName("b/", name);
  // A trailing tab lets patch read a name that holds blanks, as git does.
  const std::string_view tail = old_name.find(' ') != std::string::npos ? "\t\n" : "\n";
  out.Put("--- " + old_name);
  out.Put(tail);
  out.Put("+++ " + new_name);
  out.Put(tail);
  const std::size_t old_count = CountLines(before);
  const std::size_t new_count = CountLines(after);
  if (old_count != new_count) {
    out.ReplaceAll(old_count, new_count);
  } else {
    out.Hunks(old_count);
  }
}

std::string UnifiedDiff(std::string_view name, std::string_view before, std::string_view after) {
  std::string text;
  WriteUnifiedDiff(name, before, after, [&text](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace recaser
