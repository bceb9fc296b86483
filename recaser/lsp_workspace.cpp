/*
 * Learns the declarations of the workspace's folders and keeps the result per word list. TableFor
 * must run first: it fills the entry that the other two methods look up, and again after
 * MarkStale, since they do not check freshness themselves. TableBefore then derives one further
 * table per source by replaying the conversions that come ahead of it.
 */
#include "recaser/lsp_workspace.h"

#include "recaser/command_line.h"
#include "recaser/convert.h"
#include "recaser/source_tree.h"
#include "shared/platform.h"
#include "shared/text_file.h"

namespace recaser::lsp {
namespace {

class NullSink final : public shared::ByteSink {
 public:
  int Write(const std::uint8_t*, std::size_t) override { return 0; }
};

}  // namespace

const WorkingTable& WorkspaceDeclarations::TableFor(const std::string& words,
                                                    const WorkingTable& base,
                                                    const shared::ConversionSettings& settings,
                                                    const std::function<void(bool done)>& reading) {
  // A reference to the map's slot, so the entry made below stays in `reads_`.
  std::unique_ptr<Read>& read = reads_[words];
  if (read == nullptr) read = std::make_unique<Read>();
  if (read->fresh) return *read->table;
  if (reading) reading(false);
  // The first pass of `recaser --declarations --recursive FOLDER...`.
  CommandLine line;
  line.options.recursive = true;
  line.options.declarations = true;
  for (const std::string& folder : folders_)
    line.arguments.push_back({ArgumentKind::FileSpec, folder});
  // A copy, so `base` stays unlearned for the next read. Replacing the old table ends the life of
  // any reference returned earlier for this word list.
  read->table = std::make_unique<WorkingTable>(base);
  read->pass = std::make_unique<DeclarationPass>();
  // No switches: every folder is read with `settings`.
  const std::vector<shared::ConversionSettings> line_settings(line.arguments.size() + 1, settings);
  read->pass->Run(line, line_settings, false, *read->table);
  read->sources.clear();
  // These tables were copied from the table just replaced, so they go with it.
  read->before.clear();
  for (const std::string& folder : folders_) {
    for (const FoundSource& found : FindPascalSources(folder))
      if (found.error == 0) read->sources.push_back(found.path);
  }
  read->fresh = true;
  if (reading) reading(true);
  return *read->table;
}

const WorkingTable& WorkspaceDeclarations::TableBefore(const std::string& words,
                                                       const std::string& path,
                                                       const shared::ConversionSettings& settings,
                                                       const KeepSpellings* keep,
                                                       shared::Reporter& reporter) {
  // Throws std::out_of_range when TableFor has not been called for `words`.
  Read& read = *reads_.at(words);
  // Made a full path so that it can match an entry of `sources` below.
  const std::string key = shared::ExpandPath(path, shared::CurrentDirectory());
  std::unique_ptr<WorkingTable>& table = read.before[key];
  if (table != nullptr) return *table;
  table = std::make_unique<WorkingTable>(*read.table);
  // What the run converts before it, into nothing: only the learning counts.
  NullSink nothing;
  for (const std::string& source : read.sources) {
    // With sources A, B and C, the table for B learns from A alone, A's is a plain copy, and an
    // unlisted document's learns from all three.
    if (source == key) break;
    shared::TextInput input;
    if (!input.OpenFile(source).ok()) continue;
    const ConversionResult result = ConvertText(input, nothing, source, *table, settings, reporter,
                                                {}, read.pass->OwnSpellingsOf(source), keep);
    (void)result;  // a source that cannot be read is left out, as in the run
  }
  return *table;
}

const OwnSpellings* WorkspaceDeclarations::OwnSpellingsOf(const std::string& words,
                                                          const std::string& path) const {
  const auto it = reads_.find(words);
  if (it == reads_.end() || it->second->pass == nullptr || path.empty()) return nullptr;
  return it->second->pass->OwnSpellingsOf(path);
}

}  // namespace recaser::lsp
