/*
 * Does the path work that needs only text: matching wildcards, making paths absolute, splitting
 * them, and building and recognising the names of unfinished outputs. kDosRules, fixed when the
 * program is built, chooses between two sets of rules. DosRootLength marks the part that ".." and
 * ParentDirectory must not cut into, while NameStart gives SplitFileName and DirectoryOfPath their
 * common boundary. The one place that asks the file system is ExpandPath without DOS rules, which
 * looks for symbolic links before it applies "..".
 */
#include "shared/platform.h"

#include <algorithm>
#include <vector>

#include "shared/buffer_search.h"

namespace shared {

namespace {

bool GlobMatch(std::string_view p, std::string_view s) {
  // Iterative matcher with single-star backtracking: linear in practice and
  // never recursive, whatever the pattern.
  std::size_t pi = 0, si = 0;
  // Only the newest star is remembered: the earlier ones have already matched as early as they
  // could, so widening them would gain nothing.
  std::size_t star = std::string_view::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      star_s = si;
    } else if (pi < p.size() &&
               (p[pi] == '?' || ToLowerAscii(static_cast<std::uint8_t>(p[pi])) ==
                                    ToLowerAscii(static_cast<std::uint8_t>(s[si])))) {
      ++pi;
      ++si;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes in one more character and the rest of the pattern starts
      // again. With "*.PAS" and "A.B.PAS", the first "." leads to "B" against "P", so the star
      // grows until it covers "A.B".
      pi = star + 1;
      si = ++star_s;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0]);
}

// Length of the root of an absolute DOS path: "C:\" or "\\server\share\"
// (so also "\\?\C:\"); 0 for any other path.
std::size_t DosRootLength(std::string_view path) {
  if (HasDrive(path) && path.size() >= 3 && IsPathSeparator(path[2])) return 3;
  // Passes over two parts, server and share, each with its separator: "\\srv\dat\x" gives 10. A
  // path that stops after the share gives its whole length, with no separator at the end.
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    std::size_t i = 2;
    for (int part = 0; part < 2; ++part) {
      while (i < path.size() && !IsPathSeparator(path[i])) ++i;
      if (i < path.size()) ++i;
    }
    return i;
  }
  return 0;
}

// With DOS rules a path may lack its drive ("\X") or its directory ("C:X"):
// both are completed from the current directory, as the system does.
// ".." never leads above the root; "\" joins the parts.
std::string ExpandDosPath(std::string_view path, std::string_view current_dir) {
  std::string full;
  const std::size_t current_root = DosRootLength(current_dir);
  if (DosRootLength(path) > 0) {
    full = std::string(path);
  } else if (!path.empty() && IsPathSeparator(path[0])) {
    // The current root already ends in a separator, so the path's own leading one is dropped.
    full = std::string(current_dir.substr(0, current_root));
    full.append(path.substr(1));
  } else if (HasDrive(path) && !(HasDrive(current_dir) &&
                                 ToLowerAscii(static_cast<std::uint8_t>(path[0])) ==
                                     ToLowerAscii(static_cast<std::uint8_t>(current_dir[0])))) {
    // The current directory of another drive is not known here: its root.
    full = std::string(path.substr(0, 2)) + kPathSeparator + std::string(path.substr(2));
  } else {
    // "C:X" lands here when the current directory is on the same drive; its "C:" is cut off, and
    // "C:\WORK" gives "C:\WORK\X".
    full = std::string(current_dir);
    if (full.empty() || !IsPathSeparator(full.back())) full.push_back(kPathSeparator);
    full.append(HasDrive(path) ? path.substr(2) : path);
  }
  std::size_t root_length = DosRootLength(full);
  std::string result = full.substr(0, root_length);
  for (char& c : result)
    if (c == '/') c = kPathSeparator;
  // A root such as "\\srv\dat" gains its missing separator here. The root length is then taken
  // again from `result`, while the loop below starts from the root as it stands in `full`, which
  // may be one shorter.
  if (!result.empty() && !IsPathSeparator(result.back())) result.push_back(kPathSeparator);
  root_length = result.size();
  const bool trailing = full.size() > root_length && IsPathSeparator(full.back());
  std::size_t i = DosRootLength(full);
  while (i < full.size()) {
    std::size_t j = i;
    while (j < full.size() && !IsPathSeparator(full[j])) ++j;
    const std::string_view part = std::string_view(full).substr(i, j - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // At the root ".." is dropped: "C:\A\..\..\B" becomes "C:\B".
      if (result.size() > root_length) {
        result.pop_back();  // the separator after the last part
        while (result.size() > root_length && !IsPathSeparator(result.back())) result.pop_back();
      }
    } else {
      result.append(part);
      result.push_back(kPathSeparator);
    }
    i = j + 1;
  }
  // Each part was added with a separator behind it, so the last one goes unless the path itself
  // ended in one; the root keeps its own.
  if (result.size() > root_length && !trailing) result.pop_back();
  return result;
}

}  // namespace

std::size_t NameStart(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  // Only a path without separators can still begin at 0, so "C:NAME" is split behind the colon.
  if (kDosRules && start == 0 && HasDrive(path)) start = 2;
  return start;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // The second try is for names without a dot only: the pattern "A.B." does not find "A.B".
  if (name.find('.') == std::string_view::npos) {
    std::string dotted(name);
    dotted.push_back('.');
    return GlobMatch(pattern, dotted);
  }
  return false;
}

std::string ExpandPath(std::string_view path, std::string_view current_dir) {
  if (kDosRules) return ExpandDosPath(path, current_dir);
  std::string full;
  if (!path.empty() && path[0] == '/') {
    full = std::string(path);
  } else {
    full = std::string(current_dir);
    if (full.empty() || full.back() != '/') full.push_back('/');
    full.append(path);
  }
  // Resolve "." and ".." textually, keeping a trailing separator.
  std::vector<std::string> parts;
  std::size_t i = 0;
  const bool trailing = !full.empty() && full.back() == '/';
  while (i < full.size()) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // ".." after a link leads out of the link's target, not out of the
      // directory holding the link: resolve the link first.
      if (!parts.empty()) {
        std::string prefix;
        // Only the last part so far is tested for being a link, as that is the one ".." would
        // leave. If "/a/l" leads to "/x/y", then "/a/l/../b" becomes "/x/b". Links not followed by
        // ".." stay in the path as written.
        for (const std::string& p : parts) prefix += "/" + p;
        if (IsSymbolicLink(prefix)) {
          const std::string real = ResolveLinks(prefix);
          parts.clear();
          std::size_t k = 1;
          while (k < real.size()) {
            std::size_t e = real.find('/', k);
            if (e == std::string::npos) e = real.size();
            if (e > k) parts.push_back(real.substr(k, e - k));
            k = e + 1;
          }
        }
        // Tested again because a link to "/" leaves no parts behind.
        if (!parts.empty()) parts.pop_back();
      }
    } else {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string result;
  for (const std::string& part : parts) {
    result.push_back('/');
    result.append(part);
  }
  // With no parts left the answer is "/", and the single test keeps a trailing separator from
  // doubling it.
  if (result.empty() || trailing) result.push_back('/');
  return result;
}

SplitPath SplitFileName(std::string_view path) {
  SplitPath split;
  const std::size_t name_start = NameStart(path);
  split.directory = std::string(path.substr(0, name_start));
  std::string_view last = path.substr(name_start);
  // The search covers the last component only, so a dot in a directory name does not count.
  // "x.tar.gz" splits into "x.tar" and ".gz", and ".profile" is all extension with an empty name.
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) {
    split.name = std::string(last);
  } else {
    split.name = std::string(last.substr(0, dot));
    split.extension = std::string(last.substr(dot));
  }
  return split;
}

std::string DirectoryOfPath(std::string_view path) {
  const std::size_t name_start = NameStart(path);
  if (name_start == 0) return {};
  // A root keeps its separator ("/", "C:\", "\"), and "C:NAME" gives "C:".
  if (name_start == 1 || !IsPathSeparator(path[name_start - 1]) ||
      (kDosRules && name_start == 3 && HasDrive(path))) {
    return std::string(path.substr(0, name_start));
  }
  // Just one separator is taken off: "a//b" gives "a/".
  return std::string(path.substr(0, name_start - 1));
}

namespace {
constexpr std::string_view kUnfinishedTag = ".recaser-";
constexpr std::string_view kUnfinishedEnd = ".tmp";
// The header writes the lengths of the tag and the ending as the plain numbers 9 and 4; changing
// either text alone to another length stops the build here.
static_assert(kUnfinishedNameExtra ==
              1 + kUnfinishedTag.size() + kUnfinishedSuffixLength + kUnfinishedEnd.size());

bool IsLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
}  // namespace

std::string UnfinishedName(std::string_view stem, std::string_view suffix) {
  std::string name = ".";
  name += stem;
  name += kUnfinishedTag;
  name += suffix;
  name += kUnfinishedEnd;
  return name;
}

std::string_view StemOfUnfinishedName(std::string_view name) {
  // More than the extra 20 bytes are required, so the subtractions below cannot wrap and the stem
  // has at least one character.
  if (name.size() <= kUnfinishedNameExtra || name[0] != '.' || !name.ends_with(kUnfinishedEnd))
    return {};
  // Measured from the end, where the lengths are fixed, since the stem may hold dots or even the
  // tag itself. ".foo.fmt.recaser-a1B2c3.tmp" has 27 bytes: suffix at 17, tag at 8, stem
  // "foo.fmt". The answer is a view into `name` and lives no longer than its text.
  const std::size_t suffix_at = name.size() - kUnfinishedEnd.size() - kUnfinishedSuffixLength;
  const std::size_t tag_at = suffix_at - kUnfinishedTag.size();
  if (name.substr(tag_at, kUnfinishedTag.size()) != kUnfinishedTag) return {};
  for (char c : name.substr(suffix_at, kUnfinishedSuffixLength))
    if (!IsLetterOrDigit(c)) return {};
  return name.substr(1, tag_at - 1);
}

std::string EnsureTrailingSeparator(std::string_view path) {
  std::string result(path);
  // An empty path and "C:" mean a current directory; a separator added to either would turn it
  // into a root.
  if (!result.empty() && !IsPathSeparator(result.back()) && !(kDosRules && result.back() == ':'))
    result.push_back(kPathSeparator);
  return result;
}

std::string ParentDirectory(std::string_view directory) {
  const std::size_t root = kDosRules ? DosRootLength(directory) : (directory.empty() ? 0 : 1);
  std::size_t end = directory.size();
  while (end > root && IsPathSeparator(directory[end - 1])) --end;
  // Nothing beyond the root means there is no parent. Otherwise the last part is cut back to the
  // separator before it: "/a/b/" gives "/a/", and "/a/" gives "/".
  if (end <= root) return {};
  while (end > root && !IsPathSeparator(directory[end - 1])) --end;
  return std::string(directory.substr(0, std::max(end, root)));
}

}  // namespace shared
