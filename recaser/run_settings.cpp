/*
 * Works out which settings, word list and settings file apply to each source. Values are layered:
 * the stored settings, then the settings file over them, then the switches that stand before the
 * argument. Prepare() comes first: it loads the --config file, finds the other settings files
 * ahead of the conversion and keeps the directory walks for Walk(). FileOf() then names the file
 * of a source, and the other queries take that pointer, null meaning no file. The first error
 * stays in `error_`, which callers check before they use an answer.
 */
#include "recaser/run_settings.h"

#include <algorithm>
#include <utility>

#include "recaser/source_tree.h"
#include "recaser/word_list.h"
#include "shared/console.h"
#include "shared/platform.h"
#include "shared/settings.h"
#include "shared/word_lists.h"

namespace recaser {

// `line_at_` gets one entry per argument and one for the end, each with the switches before it and
// without any settings file. For switch, file, switch, entry 0 is `stored`, entries 1 and 2 have
// the first switch, and entry 3 has both.
RunSettings::RunSettings(const CommandLine& line, const shared::ConversionSettings& stored,
                         std::string current_directory)
    : line_(line), stored_(stored), finder_(std::move(current_directory)) {
  shared::ConversionSettings settings = stored;
  line_at_.reserve(line.arguments.size() + 1);
  for (const Argument& argument : line.arguments) {
    line_at_.push_back(settings);
    if (argument.kind == ArgumentKind::Switch) shared::ApplySwitch(argument.text, settings);
  }
  line_at_.push_back(settings);
}

// Notes each file once, in the order of first use, and passes its argument through, null included.
const ProjectSettings* RunSettings::Found(const ProjectSettings* file) {
  if (file != nullptr && std::find(used_.begin(), used_.end(), file) == used_.end())
    used_.push_back(file);
  return file;
}

// "/src/" becomes "/src", but the root "/" keeps its only character.
std::string RunSettings::FullRoot(const std::string& argument) const {
  std::string full = shared::ExpandPath(argument, finder_.current_directory());
  if (full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

// Hands over the walk that Prepare() kept and forgets it, so a second call for the same root
// searches the disk again. `root` must be spelled as Prepare() spelled it, full or as given, or
// the kept walk is not found.
std::vector<FoundSource> RunSettings::Walk(const std::string& root) {
  const auto walked = walks_.find(root);
  if (walked == walks_.end()) return FindPascalSources(root);
  std::vector<FoundSource> found = std::move(walked->second);
  walks_.erase(walked);
  return found;
}

// Answers the error text, empty when all is sound. With --no-config or --config no directory is
// walked here, since no source has a settings file of its own to find.
std::string RunSettings::Prepare(bool full_roots) {
  const RunOptions& o = line_.options;
  if (o.no_config) return {};
  if (o.config_given) {
    config_ = Found(finder_.Load(o.config, &error_));
    return error_;
  }
  for (const Argument& argument : line_.arguments) {
    const std::string& text = argument.text;
    if (argument.kind == ArgumentKind::Filter) {
      FileOfStandardInput();
    } else if (argument.kind == ArgumentKind::FileSpec && !text.empty()) {
      if (o.recursive && shared::IsDirectory(text)) {
        // Every directory that holds a source, once.
        const std::string root = full_roots ? FullRoot(text) : text;
        // A root named twice is walked once.
        if (walks_.contains(root)) continue;
        std::vector<FoundSource>& walk = walks_[root];
        walk = FindPascalSources(root);
        std::string last;
        for (const FoundSource& found : walk) {
          // Comparing with the previous directory is enough to save repeated lookups for
          // neighbours; a directory that comes back later is merely asked for again. Entries with
          // an error are left for the run itself.
          const std::string directory = found.path.substr(0, shared::NameStart(found.path));
          if (found.error != 0 || directory == last) continue;
          last = directory;
          FileOf(found.path);
        }
      } else if ((o.show_settings || o.dump_config) && shared::IsDirectory(text)) {
        // The lookup starts from the directory part of a path, so "src" alone would start above
        // src, while "src/-" starts in it.
        FileOf(shared::EnsureTrailingSeparator(text) + "-");  // the directory's own
      } else {
        FileOf(text);
      }
    }
    if (!error_.empty()) return error_;
  }
  // Both reports fall back on standard input when no file is named, so an error in its settings
  // file has to come out here too.
  if (o.show_settings || o.dump_config) FileOfStandardInput();
  return error_;
}

// --no-config wins over --config. With --config the answer is what Prepare() loaded, whatever the
// path.
const ProjectSettings* RunSettings::FileOf(std::string_view path) {
  if (line_.options.no_config) return nullptr;
  if (line_.options.config_given) return config_;
  return Found(finder_.ForSource(path, &error_));
}

// Without a given name, "./-" makes the search start in the current directory.
const ProjectSettings* RunSettings::FileOfStandardInput() {
  const std::string& name = line_.options.stdin_filepath;
  return FileOf(name.empty() ? std::string_view("./-") : std::string_view(name));
}

// The reference is to a single buffer that the next call may overwrite, so a caller that needs the
// settings for longer copies them. Repeated calls for the same file and argument reuse it; a null
// file is worked out each time.
const shared::ConversionSettings& RunSettings::SettingsAt(const ProjectSettings* file,
                                                          std::size_t argument) {
  if (file == at_file_ && argument == at_argument_ && file != nullptr) return at_settings_;
  at_file_ = file;
  at_argument_ = argument;
  at_settings_ = file != nullptr ? file->Over(stored_) : stored_;
  // The switches are replayed over the file's values, so the command line wins. For switch, file,
  // switch, argument 1 takes the first switch only, and argument 3, the end, takes both.
  const std::size_t end = std::min(argument, line_.arguments.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (line_.arguments[i].kind != ArgumentKind::Switch) continue;
    shared::ApplySwitch(line_.arguments[i].text, at_settings_);
  }
  return at_settings_;
}

// A word list on the command line wins over the file's; the answer is empty when neither names
// one.
std::string RunSettings::WordsOf(const ProjectSettings* file) const {
  if (!line_.options.words.empty() || file == nullptr) return line_.options.words;
  return file->words_argument;
}

// The command line can only turn this on: a file that says false does not undo it.
bool RunSettings::DeclarationsOf(const ProjectSettings* file) const {
  return line_.options.declarations || (file != nullptr && file->declarations.value_or(false));
}

// The path is made full first because the patterns are tested against full paths. Without a file
// nothing is excluded.
bool RunSettings::Excluded(const ProjectSettings* file, std::string_view path) const {
  return file != nullptr && file->Excludes(shared::ExpandPath(path, finder_.current_directory()));
}

std::string RunSettings::StandardInputName() const {
  return line_.options.stdin_filepath.empty() ? std::string("-") : line_.options.stdin_filepath;
}

}  // namespace recaser

namespace recaser {

DocumentSettings SettingsForDocument(const std::string& document_path,
                                     const shared::ConversionSettings& stored,
                                     const CommandLine& line) {
  DocumentSettings document;
  RunSettings run(line, stored, shared::CurrentDirectory());
  run.Prepare();
  // Both steps can fail: the document need not be among the arguments, so its settings file may
  // first be read by FileOf(). Hence the error is tested again below.
  const ProjectSettings* file = run.error().empty() ? run.FileOf(document_path) : nullptr;
  if (!run.error().empty()) {
    document.error = run.error();
    return document;
  }
  // The end position makes every switch of the line count.
  document.settings = run.SettingsAt(file, line.arguments.size());
  document.words = run.WordsOf(file);
  document.declarations = run.DeclarationsOf(file);
  document.excluded = run.Excluded(file, document_path);
  // The finder goes away with `run`, so the document takes a share of the file to keep it alive.
  if (file != nullptr) document.file = run.finder().Share(file);
  return document;
}

}  // namespace recaser

namespace recaser {
namespace {

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ' ';
    text += item;
  }
  return text;
}

// The word list a source of `file` is converted with, as --show-settings
// names it.
std::string WordsShown(RunSettings& run, const ProjectSettings* file,
                       std::string_view main_words_path) {
  // Equal answers with and without the file mean that it has no say, because the command line
  // names the list or the file names none; the main list is shown then.
  const std::string words = run.WordsOf(file);
  if (file == nullptr || words == run.WordsOf(nullptr)) return std::string(main_words_path);
  return shared::LocateWordList(words);
}

std::string SettingsBlock(RunSettings& run, const ProjectSettings* file, std::size_t argument,
                          std::string_view main_words_path, std::string_view line_end) {
  std::string text = SettingsReport(run.SettingsAt(file, argument),
                                    WordsShown(run, file, main_words_path), line_end);
  if (file == nullptr) return text;
  const std::string end(line_end);
  text += "Settings file: " + file->shown_path + end;
  text += std::string("Declarations: ") + (run.DeclarationsOf(file) ? "read first" : "no") + end;
  if (!file->keep.empty()) text += "Keep: " + Joined(file->keep) + end;
  if (!file->exclude.empty()) text += "Exclude: " + Joined(file->exclude) + end;
  return text;
}

// The settings file of a file argument; a directory's own, for a directory.
const ProjectSettings* FileOfArgument(RunSettings& run, const std::string& text) {
  // Matches the lookup in Prepare(), so a directory is reported with the file found from inside
  // it.
  if (!text.empty() && shared::IsDirectory(text))
    return run.FileOf(shared::EnsureTrailingSeparator(text) + "-");
  return run.FileOf(text);
}

}  // namespace

int ReportSettingsError(std::string_view error) {
  shared::Console err(2);
  err.Write("recaser: ");
  err.Write(shared::PrintableName(error));
  err.Write("\n");
  err.FlushAll();
  return 2;
}

// Each block is made at its argument's own position, so later switches do not show in it. With no
// file argument there is one block, for standard input with every switch applied.
std::string ShowSettingsText(const CommandLine& line, RunSettings& run,
                             std::string_view main_words_path, std::string_view line_end) {
  std::string text;
  const std::string end(line_end);
  for (std::size_t i = 0; i < line.arguments.size(); ++i) {
    const Argument& argument = line.arguments[i];
    if (argument.kind != ArgumentKind::FileSpec) continue;
    const ProjectSettings* file = FileOfArgument(run, argument.text);
    text += "File: " + shared::PrintableName(argument.text);
    if (run.Excluded(file, argument.text)) text += " (excluded)";
    text += end + SettingsBlock(run, file, i, main_words_path, line_end);
    if (file == nullptr && !line.options.no_config) text += "Settings file: none" + end;
  }
  if (!text.empty()) return text;
  return SettingsBlock(run, run.FileOfStandardInput(), line.arguments.size(), main_words_path,
                       line_end);
}

std::string DumpConfigText(const CommandLine& line, RunSettings& run) {
  // The end position doubles as "no file argument yet" and stops the loop at the first one. For
  // switch, a, b, the text describes a at position 1.
  std::size_t at = line.arguments.size();
  const ProjectSettings* file = nullptr;
  for (std::size_t i = 0; i < line.arguments.size() && at == line.arguments.size(); ++i) {
    if (line.arguments[i].kind != ArgumentKind::FileSpec) continue;
    at = i;
    file = FileOfArgument(run, line.arguments[i].text);
  }
  if (at == line.arguments.size()) file = run.FileOfStandardInput();
  // A list of the file keeps its name as written when the new file would
  // stand beside it.
  std::string words = run.WordsOf(file);
  // The name as written is relative to the settings file's directory, so it holds only if that is
  // the current directory; from elsewhere the full form stays. A different list from the command
  // line fails the first test and is kept.
  if (file != nullptr && words == file->words_argument &&
      file->directory == shared::EnsureTrailingSeparator(run.finder().current_directory()))
    words = file->words;
  return SettingsFileText(run.SettingsAt(file, at), words, run.DeclarationsOf(file), file);
}

}  // namespace recaser
