// What one source of a run is converted with once its settings file is
// known: the settings, the table of its word list (shared by every source
// with that list), the declarations read for it and the words it keeps.
#ifndef RECASER_RECASER_SOURCE_SETUP_H_
#define RECASER_RECASER_SOURCE_SETUP_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/command_line.h"
#include "recaser/declaration_pass.h"
#include "recaser/keep_spellings.h"
#include "recaser/run_settings.h"
#include "recaser/working_table.h"
#include "shared/identifier_table.h"
#include "shared/status.h"

namespace recaser {

struct SourceSetup {
  shared::ConversionSettings settings;
  WorkingTable* table = nullptr;
  const DeclarationPass* declarations = nullptr;
  const KeepSpellings* keep = nullptr;
  /// The settings file excludes the source: it is left as it is.
  bool excluded = false;
  /// The settings file that governs the source; nullptr for none.
  const ProjectSettings* file = nullptr;
};

/// The tables of a run other than its main one (the executable's, or
/// --words'): one for each word list that settings files name.
class TableGroups {
 public:
  /// Loads every word list that the files of `run` name, other than
  /// `main_words`. Answers "" or why the run must stop ("NAME:LINE:COL:
  /// ..."); `messages` gets what the word-list reader said.
  std::string Load(RunSettings& run, std::string_view main_words,
                   std::span<const std::uint8_t> patch_area);

  struct Group {
    std::string words;
    WorkingTable table;
    DeclarationPass declarations;
  };
  /// The group of `words`; nullptr for the main table's.
  Group* Find(std::string_view words);
  std::vector<std::unique_ptr<Group>>& groups() { return groups_; }

 private:
  std::vector<std::unique_ptr<Group>> groups_;
};

/// The first passes of a run whose sources have settings files: each
/// table's declarations are read from the sources that use that table and
/// ask for them. `main` is the main table's pass, run when a source of it
/// asks; answers whether it ran.
bool ReadGroupDeclarations(const CommandLine& line, RunSettings& run, TableGroups& groups,
                           bool skip_existing, DeclarationPass& main, WorkingTable& main_table,
                           FilePipeline* pipeline);

/// The setup of the source of `job` (its input "-" for standard input):
/// a settings file that governs it, with the switches before the job's
/// argument; otherwise the job's settings, `main_table` and
/// `main_declarations`.
SourceSetup SetUpSource(const Job& job, RunSettings& run, TableGroups& groups,
                        WorkingTable& main_table, const DeclarationPass& main_declarations);

}  // namespace recaser

#endif  // RECASER_RECASER_SOURCE_SETUP_H_
