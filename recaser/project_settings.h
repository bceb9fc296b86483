// A team's settings in its repository: the nearest recaser.toml (or
// .recaser.toml) at or above a source, read once per run and directory.
#ifndef RECASER_RECASER_PROJECT_SETTINGS_H_
#define RECASER_RECASER_PROJECT_SETTINGS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "recaser/command_line.h"
#include "recaser/keep_spellings.h"
#include "shared/identifier_table.h"

namespace recaser {

inline constexpr std::string_view kSettingsFileName = "recaser.toml";
inline constexpr std::string_view kHiddenSettingsFileName = ".recaser.toml";

/// The names of the case actions in a settings file, by CaseAction value.
inline constexpr std::array<std::string_view, 7> kCaseActionNames = {
    "list", "upper", "lower", "first-upper", "as-written", "list-first-upper", "lower-first-upper"};

/// What one settings file says; a key it leaves out stays empty.
struct ProjectSettings {
  /// The file, as a full path, and as messages name it.
  std::string path;
  std::string shown_path;
  /// Its directory, full, with a trailing separator: relative paths in the
  /// file are relative to it.
  std::string directory;
  std::array<std::optional<std::uint8_t>, 4> actions;  // by IdentifierClass
  std::optional<bool> paren_comments;
  std::optional<bool> brace_comments;
  std::optional<bool> overwrite;
  std::optional<bool> declarations;
  /// [run] words as written, and as LoadWordList takes it (a shipped list's
  /// name, or the path made full against `directory`); empty when not set.
  std::string words;
  std::string words_argument;
  /// Where the value of `words` stands, for messages ("NAME:LINE:COLUMN").
  std::string words_location;
  std::vector<std::string> keep;
  KeepSpellings keep_spellings;
  std::vector<std::string> exclude;

  /// `stored` with the file's [case], [comments] and `overwrite` over it.
  shared::ConversionSettings Over(shared::ConversionSettings stored) const;
  /// True when an `exclude` pattern takes the source at `full_path`.
  bool Excludes(std::string_view full_path) const;
};

/// Reads the text of the settings file at `full_path`, named `shown_path`
/// in messages. Answers nullptr with "NAME:LINE:COLUMN: message" in
/// `*error` when the file is not sound: a TOML error, an unknown table, key
/// or case action, a value of the wrong type, a keep entry that is no word.
std::shared_ptr<const ProjectSettings> ParseProjectSettings(std::string_view text,
                                                            const std::string& full_path,
                                                            const std::string& shown_path,
                                                            std::string* error);

/// One gitignore-style pattern against a path relative to the settings
/// file's directory, with "/" between its components: "*" and "?" never
/// match "/", "**" matches any number of directories, a trailing "/" matches
/// directories only, and a pattern with a "/" before its end is anchored to
/// the file's directory, one without matches at any depth. A directory
/// matched takes everything below it. Letter case counts where the file
/// system's does.
bool ExcludePatternMatches(std::string_view pattern, std::string_view relative_path);

/// Finds the settings file that governs each source: the nearest one in the
/// source's directory or above it, up to the root (a drive or a UNC share
/// on Windows). Each directory is looked at once per finder.
class SettingsFinder {
 public:
  /// `current_directory` is full; sources and --config paths are relative
  /// to it.
  explicit SettingsFinder(std::string current_directory);

  /// The settings file of a source at `path`; nullptr when there is none or
  /// it is not sound (then `*error` is set: the first error found).
  const ProjectSettings* ForSource(std::string_view path, std::string* error);
  /// The same for a source in `directory` (full, with a trailing separator).
  const ProjectSettings* ForDirectory(const std::string& directory, std::string* error);
  /// The file at `path` whatever its name (--config).
  const ProjectSettings* Load(std::string_view path, std::string* error);

  const std::string& current_directory() const { return current_; }
  /// A file this finder read, to be kept beyond the finder.
  std::shared_ptr<const ProjectSettings> Share(const ProjectSettings* settings) const {
    for (const auto& file : files_)
      if (file.get() == settings) return file;
    return nullptr;
  }

 private:
  struct Found {
    const ProjectSettings* settings = nullptr;
    std::string error;
  };
  // Looks at one directory only; `looked` is false when it holds neither name.
  Found LookAt(const std::string& directory, bool* looked);
  Found Read(const std::string& full_path);
  // ForDirectory() for a directory as a source's path spells it.
  const ProjectSettings* ForSpelledDirectory(const std::string& directory, std::string* error);

  std::string current_;
  std::unordered_map<std::string, Found> by_directory_;
  std::unordered_map<std::string, Found> by_file_;
  std::vector<std::shared_ptr<const ProjectSettings>> files_;
  // The last answer of ForSource(), for the directory part it was asked for.
  bool last_known_ = false;
  std::string last_spelled_;
  const ProjectSettings* last_ = nullptr;
};

/// The text of a recaser.toml that gives `settings`, `words` (empty: the
/// table inside the executable), `declarations` and the keep and exclude
/// lists of `file` (may be nullptr), with LF line ends.
std::string SettingsFileText(const shared::ConversionSettings& settings, std::string_view words,
                             bool declarations, const ProjectSettings* file);

}  // namespace recaser

#endif  // RECASER_RECASER_PROJECT_SETTINGS_H_
