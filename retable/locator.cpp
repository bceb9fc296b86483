/*
 * Builds an ordered list of paths for a file name and picks the first that is a regular file.
 * LocateCandidates works on its arguments alone and checks nothing on disk; LocateFile supplies
 * the running program's path and PATH, then tests the candidates in turn.
 */
#include "retable/locator.h"

#include "shared/platform.h"

namespace retable {

std::vector<std::string> LocateCandidates(std::string_view name, std::string_view program_path,
                                          std::string_view path_list, bool installed_data) {
  std::vector<std::string> candidates;
  if (name.empty()) return candidates;
  candidates.emplace_back(name);
  if (!program_path.empty()) {
    candidates.push_back(shared::EnsureTrailingSeparator(shared::DirectoryOfPath(program_path)) +
                         std::string(name));
  }
  std::size_t start = 0;
  // With "a:b" the entries start at 0 and 2, and the next start, 4, exceeds the size 3 and ends
  // the loop. An empty list yields one empty entry, which is skipped.
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(shared::kPathListSeparator, start);
    if (end == std::string_view::npos) end = path_list.size();
    const std::string_view entry = path_list.substr(start, end - start);
    if (!entry.empty()) {
      candidates.push_back(shared::EnsureTrailingSeparator(entry) + std::string(name));
    }
    start = end + 1;
  }
  // Added last, so a file of that name found anywhere earlier takes precedence over the installed
  // one.
  if (installed_data && !program_path.empty()) {
    candidates.push_back(shared::EnsureTrailingSeparator(shared::DirectoryOfPath(program_path)) +
                         std::string(kInstalledDataDir) + "/" + std::string(name));
  }
  return candidates;
}

std::string LocateFile(std::string_view name, bool installed_data) {
  for (const std::string& candidate : LocateCandidates(
           name, shared::ExecutablePath(), shared::GetEnvironment("PATH"), installed_data)) {
    // Regular files only: a FIFO would block the run, a device never end.
    if (shared::IsRegularFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace retable
