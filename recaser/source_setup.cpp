/*
 * Gives each source of a run the word table, declarations and settings that its settings file
 * calls for. TableGroups::Load builds one group per distinct word list, ReadGroupDeclarations then
 * runs the declaration passes over those groups, and SetUpSource picks the group for a single job
 * by its word list. Load has to come first: in SetUpSource a list without a group falls back to
 * the main table, with no error.
 */
#include "recaser/source_setup.h"

#include <utility>

#include "recaser/word_list.h"
#include "shared/error_numbers.h"

namespace recaser {

std::string TableGroups::Load(RunSettings& run, std::string_view main_words,
                              std::span<const std::uint8_t> patch_area) {
  for (const ProjectSettings* file : run.files()) {
    const std::string words = run.WordsOf(file);
    // The main list gets no group, which is what makes Find answer null for it, and a list that
    // several files share is loaded once.
    if (words == main_words || Find(words) != nullptr) continue;
    auto group = std::make_unique<Group>();
    group->words = words;
    shared::Status status = group->table.Load(patch_area);
    if (!status.ok()) return file->shown_path + ": " + status.text();
    const WordListLoad load = LoadWordList(words, group->table);
    std::string why;
    if (!load.status.ok()) {
      why = load.status.kind() == shared::Status::Kind::IoError
                ? std::string(shared::dos::UnixErrorText(load.status.exit_code()))
                : load.status.text();
    } else if (!load.messages.empty()) {
      // A message from the reader stops the run even when the load itself succeeded; only the
      // first one is reported.
      why = load.messages.front();
    }
    if (!why.empty()) return file->words_location + ": word list \"" + file->words + "\": " + why;
    // Added only once fully loaded. Each group sits behind its own pointer, so tables keep their
    // addresses when the vector grows.
    groups_.push_back(std::move(group));
  }
  return {};
}

TableGroups::Group* TableGroups::Find(std::string_view words) {
  for (auto& group : groups_)
    if (group->words == words) return group.get();
  return nullptr;
}

namespace {

// The sources of the table of `words` that ask for their declarations.
DeclarationPass::SourceSelector Selector(RunSettings& run, std::string words) {
  // The word list is captured by value but the run by reference, so the selector must not be used
  // after the run is gone.
  return [&run, words = std::move(words)](
             const std::string& path, std::size_t argument,
             const shared::ConversionSettings& line) -> const shared::ConversionSettings* {
    const ProjectSettings* file = path == "-" ? run.FileOfStandardInput() : run.FileOf(path);
    if (run.WordsOf(file) != words || !run.DeclarationsOf(file)) return nullptr;
    // A source without a settings file has passed the same two tests, and is read with the
    // settings the caller handed in.
    if (file == nullptr) return &line;
    if (run.Excluded(file, path == "-" ? run.StandardInputName() : path)) return nullptr;
    return &run.SettingsAt(file, argument);
  };
}

}  // namespace

bool ReadGroupDeclarations(const CommandLine& line, RunSettings& run, TableGroups& groups,
                           bool skip_existing, DeclarationPass& main, WorkingTable& main_table,
                           FilePipeline* pipeline) {
  // Whether a source of the table of `words` asks for its declarations.
  const auto asks = [&](std::string_view words) {
    for (const ProjectSettings* file : run.files())
      if (run.WordsOf(file) == words && run.DeclarationsOf(file)) return true;
    return false;
  };
  const bool main_asks = line.options.declarations || asks(line.options.words);
  for (auto& group : groups.groups()) {
    if (!asks(group->words)) continue;
    group->declarations.SelectSources(Selector(run, group->words));
    group->declarations.Run(line, run.LineSettings(), skip_existing, group->table, pipeline);
  }
  if (!main_asks) return false;
  main.SelectSources(Selector(run, line.options.words));
  main.Run(line, run.LineSettings(), skip_existing, main_table, pipeline);
  return true;
}

SourceSetup SetUpSource(const Job& job, RunSettings& run, TableGroups& groups,
                        WorkingTable& main_table, const DeclarationPass& main_declarations) {
  const std::string& path = job.input;
  SourceSetup setup;
  setup.settings = job.settings;
  setup.table = &main_table;
  setup.declarations = &main_declarations;
  const ProjectSettings* file = path == "-" ? run.FileOfStandardInput() : run.FileOf(path);
  if (file == nullptr) return setup;
  setup.file = file;
  setup.excluded = run.Excluded(file, path == "-" ? run.StandardInputName() : path);
  setup.settings = run.SettingsAt(file, job.argument);
  setup.keep = file->keep_spellings.empty() ? nullptr : &file->keep_spellings;
  TableGroups::Group* group = groups.Find(run.WordsOf(file));
  // The setup only borrows: these pointers lead into the group, so groups must outlive it.
  if (group != nullptr) {
    setup.table = &group->table;
    setup.declarations = &group->declarations;
  }
  return setup;
}

}  // namespace recaser
