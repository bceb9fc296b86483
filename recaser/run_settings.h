// The settings each source of one run is converted with: its settings file
// (found, given by --config, or none), the command line's switches that
// stand before it, and --words / --declarations over the file's [run].
#ifndef RECASER_RECASER_RUN_SETTINGS_H_
#define RECASER_RECASER_RUN_SETTINGS_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "recaser/command_line.h"
#include "recaser/project_settings.h"
#include "recaser/source_tree.h"
#include "shared/identifier_table.h"

namespace recaser {

class RunSettings {
 public:
  /// `stored`: the settings inside the executable.
  RunSettings(const CommandLine& line, const shared::ConversionSettings& stored,
              std::string current_directory);

  /// Finds and reads the settings file of every source the command line
  /// names (below each directory too, with --recursive) before anything is
  /// converted. Answers "" or the first error ("NAME:LINE:COL: message").
  /// The directories walked are kept for Walk(): named as written, or made
  /// full with `full_roots`, as the run names them.
  std::string Prepare(bool full_roots = false);

  /// FindPascalSources(root), from what Prepare() found when it walked
  /// `root`: the run's own outputs are never Pascal sources, so the walk
  /// is not done twice.
  std::vector<FoundSource> Walk(const std::string& root);
  /// The full name of a directory argument, as classic runs name its walk.
  std::string FullRoot(const std::string& argument) const;

  /// The settings file of a source at `path` as the run names it; nullptr
  /// for none.
  const ProjectSettings* FileOf(std::string_view path);
  /// The same for standard input (--stdin-filepath, or the current
  /// directory).
  const ProjectSettings* FileOfStandardInput();
  /// Every settings file found for a source, in the order first found.
  const std::vector<const ProjectSettings*>& files() const { return used_; }

  /// The command line's settings in force at `argument` for the sources
  /// no settings file governs: the stored settings, then every switch
  /// before it; the last for an index past the end. Worked out once.
  std::span<const shared::ConversionSettings> LineSettings() const { return line_at_; }

  /// The settings for a source governed by `file` (not nullptr) that stands
  /// at `argument` in the command line: `file`'s over the stored ones, then
  /// every switch before it.
  const shared::ConversionSettings& SettingsAt(const ProjectSettings* file, std::size_t argument);
  /// The word list of the sources `file` governs (may be nullptr), as
  /// LoadWordList takes it; empty for the table inside the executable.
  std::string WordsOf(const ProjectSettings* file) const;
  bool DeclarationsOf(const ProjectSettings* file) const;
  /// True when `file` (may be nullptr) excludes the source at `path`.
  bool Excluded(const ProjectSettings* file, std::string_view path) const;
  /// The first error met, as Prepare() answers it.
  const std::string& error() const { return error_; }
  SettingsFinder& finder() { return finder_; }
  /// The name standard input goes by in messages.
  std::string StandardInputName() const;

 private:
  const ProjectSettings* Found(const ProjectSettings* file);

  const CommandLine& line_;
  shared::ConversionSettings stored_;
  // LineSettings(): one per argument, and one after the last.
  std::vector<shared::ConversionSettings> line_at_;
  SettingsFinder finder_;
  std::string error_;
  const ProjectSettings* config_ = nullptr;  // --config
  std::unordered_map<std::string, std::vector<FoundSource>> walks_;
  std::vector<const ProjectSettings*> used_;
  // The last answer of SettingsAt.
  const ProjectSettings* at_file_ = nullptr;
  std::size_t at_argument_ = 0;
  shared::ConversionSettings at_settings_;
};

/// Writes "recaser: ERROR" to standard error for settings that cannot be
/// used; answers the exit code of a usage error (2).
int ReportSettingsError(std::string_view error);

/// What --show-settings prints for `line`, each line ended by `line_end`:
/// for each file argument (or, without one, standard input's name or the
/// current directory) the switches in force there and the word list, then,
/// where a settings file governs it, which file, its keep and exclude lists
/// and whether it excludes the source. `main_words_path` is the file of
/// --words (empty for the table inside the executable).
std::string ShowSettingsText(const CommandLine& line, RunSettings& run,
                             std::string_view main_words_path, std::string_view line_end);

/// What --dump-config prints: a recaser.toml for the settings in force for
/// the first file argument (or standard input's name, or here).
std::string DumpConfigText(const CommandLine& line, RunSettings& run);

/// The settings a document gets, resolved as a run of `line` (stored
/// settings, then its settings file, then the switches and options of
/// `line`) would resolve them for a source at that path.
struct DocumentSettings {
  /// Empty, or why the settings file cannot be used ("NAME:LINE:COL: ...");
  /// then nothing is to be converted.
  std::string error;
  shared::ConversionSettings settings;
  /// The settings file that governs the document; nullptr for none. It
  /// carries the keep list (`keep_spellings`, for ConvertText).
  std::shared_ptr<const ProjectSettings> file;
  /// The word list to load with LoadWordList; empty for the table inside
  /// the executable.
  std::string words;
  bool declarations = false;
  /// True when the settings file's `exclude` takes the document: it is to
  /// be left as it is.
  bool excluded = false;
};

/// SettingsForDocument: for the language server and the IDE packages, what
/// `recaser --config ... SWITCHES DOCUMENT` would use for `document_path`
/// (full, or relative to the current directory): `stored` (the settings
/// inside the executable), the settings file found from the document's
/// directory (or --config's, or none with --no-config), every switch of
/// `line` in order, and --words / --declarations over [run].
DocumentSettings SettingsForDocument(const std::string& document_path,
                                     const shared::ConversionSettings& stored,
                                     const CommandLine& line);

}  // namespace recaser

#endif  // RECASER_RECASER_RUN_SETTINGS_H_
