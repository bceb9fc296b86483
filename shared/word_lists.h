// Where a word list named on a command line is read from: a path, or the
// name of a list shipped with the programs.
#ifndef RECASER_SHARED_WORD_LISTS_H_
#define RECASER_SHARED_WORD_LISTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "shared/platform.h"

namespace shared {

/// Where an installation keeps its word lists, relative to the directory of
/// the installed programs.
inline constexpr std::string_view kInstalledListDir = "../share/recaser";

/// The file of a shipped list: "fpc" is "fpc.txt" (Free Pascal and Delphi),
/// "tp7" is "RECASER.TXT" (Turbo Pascal 7, the built-in list). Empty for
/// any other name.
std::string_view ShippedListFile(std::string_view name);

/// The names under which the list `argument` is looked for, in order. A
/// shipped list's name: the directory of `program_path` when
/// `beside_program` is set, the installed list directory beside it, then
/// `source_data_dir` when the program runs from `build_dir` (its build
/// directory). Anything else is a path and its own only candidate.
std::vector<std::string> WordListCandidates(std::string_view argument,
                                            std::string_view program_path,
                                            std::string_view build_dir,
                                            std::string_view source_data_dir,
                                            bool beside_program = kListsBesideProgram);

/// Where a shipped list is looked for, as a message names it: "in
/// ../share/recaser beside recaser", or on Windows "beside RECASER.EXE or in
/// ..\share\recaser".
std::string ShippedListPlaces();

/// The first candidate that exists as a file, for the running program; empty
/// when a shipped list is found nowhere. A path is answered as given, whether
/// it exists or not, so that opening it reports why it cannot be read.
std::string LocateWordList(std::string_view argument);

}  // namespace shared

#endif  // RECASER_SHARED_WORD_LISTS_H_
