#include "recaser/lsp_workspace.h"

#include "recaser/command_line.h"

namespace recaser::lsp {

const WorkingTable& WorkspaceDeclarations::TableFor(const std::string& words,
                                                    const WorkingTable& base,
                                                    const shared::ConversionSettings& settings,
                                                    const std::function<void(bool done)>& reading) {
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
  read->table = std::make_unique<WorkingTable>(base);
  read->pass = std::make_unique<DeclarationPass>();
  read->pass->Run(line, settings, false, *read->table);
  read->fresh = true;
  if (reading) reading(true);
  return *read->table;
}

const OwnSpellings* WorkspaceDeclarations::OwnSpellingsOf(const std::string& words,
                                                          const std::string& path) const {
  const auto it = reads_.find(words);
  if (it == reads_.end() || it->second->pass == nullptr || path.empty()) return nullptr;
  return it->second->pass->OwnSpellingsOf(path);
}

}  // namespace recaser::lsp
