#include "recaser/unified_diff.h"

#include <algorithm>
#include <vector>

namespace recaser {
namespace {

constexpr std::size_t kContext = 3;

// Each line with its LF; only the last may lack one.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

void AppendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

// "start,count" with 1-based start; a count of 1 is left out and an empty
// range names the line before it, as diff writes them.
std::string Range(std::size_t start, std::size_t count) {
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

std::string Header(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  // A trailing tab lets patch read a name that holds blanks, as git does.
  const std::string tail = name.find(' ') != std::string_view::npos ? "\t\n" : "\n";
  return "--- a/" + std::string(name) + tail + "+++ b/" + std::string(name) + tail;
}

}  // namespace

std::string UnifiedDiff(std::string_view name, std::string_view before, std::string_view after) {
  if (before == after) return {};
  const std::vector<std::string_view> old_lines = SplitLines(before);
  const std::vector<std::string_view> new_lines = SplitLines(after);
  std::string out = Header(name);
  if (old_lines.size() != new_lines.size()) {
    out += "@@ -" + Range(0, old_lines.size()) + " +" + Range(0, new_lines.size()) + " @@\n";
    for (std::string_view line : old_lines) AppendLine(out, '-', line);
    for (std::string_view line : new_lines) AppendLine(out, '+', line);
    return out;
  }
  const std::size_t n = old_lines.size();
  auto changed = [&](std::size_t i) { return old_lines[i] != new_lines[i]; };
  std::size_t i = 0;
  while (i < n) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    // A hunk runs from the context before its first change to the context
    // after its last; changes at most two contexts apart share a hunk.
    const std::size_t start = i >= kContext ? i - kContext : 0;
    std::size_t last = i;
    for (std::size_t j = i + 1; j < n && j <= last + 2 * kContext + 1; ++j)
      if (changed(j)) last = j;
    const std::size_t end = std::min(n, last + kContext + 1);
    out += "@@ -" + Range(start, end - start) + " +" + Range(start, end - start) + " @@\n";
    for (std::size_t k = start; k < end;) {
      if (!changed(k)) {
        AppendLine(out, ' ', old_lines[k++]);
        continue;
      }
      std::size_t run_end = k;
      while (run_end < end && changed(run_end)) ++run_end;
      for (std::size_t m = k; m < run_end; ++m) AppendLine(out, '-', old_lines[m]);
      for (std::size_t m = k; m < run_end; ++m) AppendLine(out, '+', new_lines[m]);
      k = run_end;
    }
    i = end;
  }
  return out;
}

}  // namespace recaser
