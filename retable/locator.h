// Finds the files retable works on: in the current directory, in the
// directory of the running program, then along PATH.
#ifndef RECASER_RETABLE_LOCATOR_H_
#define RECASER_RETABLE_LOCATOR_H_

#include <string>
#include <string_view>
#include <vector>

namespace retable {

/// Where an installation keeps its data files, relative to the directory of
/// the installed program.
inline constexpr std::string_view kInstalledDataDir = "../share/recaser";

/// The names under which `name` is looked for, in order: the name as given,
/// then beside the program at `program_path` (skipped when that is empty),
/// then in each non-empty entry of `path_list` (":"-separated, used exactly
/// as written), and last, when `installed_data` is set, in the installed
/// data directory beside the program's. An empty name has no candidates.
std::vector<std::string> LocateCandidates(std::string_view name, std::string_view program_path,
                                          std::string_view path_list, bool installed_data = false);

/// The first candidate for `name` that is a regular file (or a link to one),
/// searched from the running program and the PATH of the
/// environment; empty when there is none.
std::string LocateFile(std::string_view name, bool installed_data = false);

}  // namespace retable

#endif  // RECASER_RETABLE_LOCATOR_H_
