// A word list read when the run starts, in place of the table inside the
// executable: read and laid out by retable's reader and builder.
#ifndef RECASER_RECASER_WORD_LIST_H_
#define RECASER_RECASER_WORD_LIST_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/working_table.h"
#include "shared/identifier_table.h"
#include "shared/status.h"

namespace recaser {

struct WordListLoad {
  /// Success, or why the run must stop before anything is converted.
  shared::Status status;
  /// The file read; empty when a shipped list was found nowhere.
  std::string path;
  /// What the reader said about the list (duplicates and the like), one
  /// line each, without its progress lines.
  std::vector<std::string> messages;
  std::size_t word_count = 0;
};

/// Reads the list `argument` (a path, or a shipped list's name) and loads
/// the table laid out from it into `table`, whatever its size. A list the
/// reader has anything to say about, a duplicate included, is refused (exit
/// code 1) and `table` is left as it was.
WordListLoad LoadWordList(std::string_view argument, WorkingTable& table);

/// What --show-settings prints, each line ended by `line_end`: the switches
/// that give `settings` ("Switches in force: -xr -xb -xd -xu -ep -db -s"),
/// and the word list in use (`words_path`, empty for the built-in table).
std::string SettingsReport(const shared::ConversionSettings& settings, std::string_view words_path,
                           std::string_view line_end);

}  // namespace recaser

#endif  // RECASER_RECASER_WORD_LIST_H_
