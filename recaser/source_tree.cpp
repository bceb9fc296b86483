/*
 * Walks a directory tree depth first and collects the Pascal sources in a repeatable order. Each
 * Frame holds one directory's sorted entries and the index of the next to take; entering a
 * subdirectory pushes a frame, and its parent resumes when that frame is used up. A directory that
 * cannot be listed becomes an entry in the result and the walk goes on.
 */
#include "recaser/source_tree.h"

#include <algorithm>
#include <array>

#include "shared/buffer_search.h"

namespace recaser {

bool IsPascalSourceName(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kExtensions = {".pas", ".pp",  ".p",  ".inc",
                                                                  ".dpr", ".lpr", ".dpk"};
  const std::size_t dot = name.rfind('.');
  // A name that is only an extension, such as .pas, does not count; Unit1.PAS does, after
  // lowering.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = shared::LowerCopy(name.substr(dot));
  return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

std::vector<FoundSource> FindPascalSources(const std::string& root, const DirectoryLister& list) {
  struct Frame {
    std::string prefix;
    std::vector<shared::DirectoryEntry> entries;
    std::size_t next = 0;
  };
  std::vector<FoundSource> found;
  // Our own stack: no depth of directories can exhaust the call stack.
  std::vector<Frame> stack;
  auto enter = [&](const std::string& directory) {
    Frame frame;
    frame.prefix = shared::EnsureTrailingSeparator(directory);
    const int error = list(directory, &frame.entries);
    if (error != 0) {
      found.push_back({directory, error});
      return;
    }
    std::sort(frame.entries.begin(), frame.entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    stack.push_back(std::move(frame));
  };
  enter(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    // Stepping next before entering a subdirectory makes the parent resume at the following entry:
    // a.pas, b/x.pas, c.pas.
    const shared::DirectoryEntry& entry = frame.entries[frame.next++];
    // This also drops . and .., which would keep the walk from ending.
    if (entry.name.empty() || entry.name[0] == '.') continue;
    const std::string path = frame.prefix + entry.name;
    if (entry.kind == shared::EntryKind::Directory) {
      enter(path);  // may grow the stack: `frame` is not used after this
    } else if (entry.kind == shared::EntryKind::File && IsPascalSourceName(entry.name)) {
      found.push_back({path, 0});
    }
  }
  return found;
}

}  // namespace recaser
