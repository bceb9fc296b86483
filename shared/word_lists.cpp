/*
 * Turns the word list argument of a command line into the name of a file to read. ShippedListFile
 * decides whether the argument is a shipped name or a path, and the other lookups rest on its
 * empty answer for a path. For a shipped name, LocateWordList walks the places WordListCandidates
 * builds and stops at the first that exists, so their order is their precedence.
 */
#include "shared/word_lists.h"

#include <algorithm>

#include "shared/platform.h"

// The build defines both, so that a program run from its build directory
// finds the lists of its source tree.
#ifndef RECASER_BUILD_DIR
#define RECASER_BUILD_DIR ""
#endif
#ifndef RECASER_SOURCE_DATA_DIR
#define RECASER_SOURCE_DATA_DIR ""
#endif

namespace shared {

// The match is exact: "FPC" or "./fpc" counts as a path, which is how a user's own file called fpc
// can still be named.
std::string_view ShippedListFile(std::string_view name) {
  if (name == "fpc") return "fpc.txt";
  if (name == "tp7") return "RECASER.TXT";
  return {};
}

std::vector<std::string> WordListCandidates(std::string_view argument,
                                            std::string_view program_path,
                                            std::string_view build_dir,
                                            std::string_view source_data_dir, bool beside_program) {
  const std::string_view file = ShippedListFile(argument);
  if (file.empty()) return {std::string(argument)};
  std::vector<std::string> candidates;
  // Without the program's path no place can be derived, so LocateWordList answers empty for a
  // shipped name.
  if (program_path.empty()) return candidates;
  const std::string program_dir = DirectoryOfPath(program_path);
  if (beside_program)
    candidates.push_back(EnsureTrailingSeparator(program_dir) + std::string(file));
  candidates.push_back(EnsureTrailingSeparator(program_dir) + std::string(kInstalledListDir) + "/" +
                       std::string(file));
  // Compared as text, with a separator ending both, so "/b" matches "/b/".
  if (!build_dir.empty() && !source_data_dir.empty() &&
      EnsureTrailingSeparator(program_dir) == EnsureTrailingSeparator(build_dir)) {
    candidates.push_back(EnsureTrailingSeparator(source_data_dir) + std::string(file));
  }
  return candidates;
}

std::string ShippedListPlaces() {
  std::string dir(kInstalledListDir);
  // Only the message gets the DOS separator; the candidates keep '/'.
  if (kDosRules) std::replace(dir.begin(), dir.end(), '/', kPathSeparator);
  const std::string program(kConverterFileName);
  return kListsBesideProgram ? "beside " + program + " or in " + dir
                             : "in " + dir + " beside " + program;
}

std::string LocateWordList(std::string_view argument) {
  if (ShippedListFile(argument).empty()) return std::string(argument);
  for (const std::string& candidate :
       WordListCandidates(argument, ExecutablePath(), RECASER_BUILD_DIR, RECASER_SOURCE_DATA_DIR)) {
    if (FileExists(candidate)) return candidate;
  }
  return {};
}

}  // namespace shared
