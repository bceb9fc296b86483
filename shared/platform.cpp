#include "shared/platform.h"

#include <vector>

#include "shared/buffer_search.h"

namespace shared {

ProcessState g_process;

namespace {

bool GlobMatch(std::string_view p, std::string_view s) {
  // Iterative matcher with single-star backtracking: linear in practice and
  // never recursive, whatever the pattern.
  std::size_t pi = 0, si = 0;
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
      pi = star + 1;
      si = ++star_s;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  if (name.find('.') == std::string_view::npos) {
    std::string dotted(name);
    dotted.push_back('.');
    return GlobMatch(pattern, dotted);
  }
  return false;
}

std::string ExpandPath(std::string_view path, std::string_view current_dir) {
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
  if (result.empty() || trailing) result.push_back('/');
  return result;
}

SplitPath SplitFileName(std::string_view path) {
  SplitPath split;
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  split.directory = std::string(path.substr(0, name_start));
  std::string_view last = path.substr(name_start);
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
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string EnsureTrailingSeparator(std::string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != '/') result.push_back('/');
  return result;
}

}  // namespace shared
