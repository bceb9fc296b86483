// The declarations of a language server's workspace: read from the Pascal
// sources below its folders once, and again after a source is saved or
// changes on disk, so that a document is spelled as a --declarations run
// over the workspace spells it.
#ifndef RECASER_RECASER_LSP_WORKSPACE_H_
#define RECASER_RECASER_LSP_WORKSPACE_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recaser/declaration_pass.h"
#include "recaser/declared_spellings.h"
#include "recaser/keep_spellings.h"
#include "recaser/working_table.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"

namespace recaser::lsp {

class WorkspaceDeclarations {
 public:
  /// The workspace's folders, full paths.
  void SetFolders(std::vector<std::string> folders) {
    folders_ = std::move(folders);
    MarkStale();
  }
  const std::vector<std::string>& folders() const { return folders_; }
  bool empty() const { return folders_.empty(); }

  /// A source changed: every table is read again when next asked for.
  void MarkStale() {
    for (auto& [words, read] : reads_) read->fresh = false;
  }

  /// The table for the word list `words` (`base`, loaded and having learned
  /// nothing) once it has learned the workspace's declarations, read with
  /// `settings` when it is not fresh; `reading` is called before and after
  /// such a read, with false and then true.
  const WorkingTable& TableFor(const std::string& words, const WorkingTable& base,
                               const shared::ConversionSettings& settings,
                               const std::function<void(bool done)>& reading);

  /// The spellings in which the source at `path` declares names differently
  /// from the workspace, after TableFor(`words`); nullptr for none.
  const OwnSpellings* OwnSpellingsOf(const std::string& words, const std::string& path) const;

  /// After TableFor(`words`): the table a --declarations run over the
  /// workspace converts the source at `path` with, which has learned from
  /// the conversions of every source before it in the run (all of them for
  /// a document that is none of them). Kept until the next read.
  const WorkingTable& TableBefore(const std::string& words, const std::string& path,
                                  const shared::ConversionSettings& settings,
                                  const KeepSpellings* keep, shared::Reporter& reporter);

 private:
  struct Read {
    std::unique_ptr<WorkingTable> table;
    std::unique_ptr<DeclarationPass> pass;
    bool fresh = false;
    // The workspace's sources in the run's order, full paths.
    std::vector<std::string> sources;
    // TableBefore() by the full path of the source.
    std::map<std::string, std::unique_ptr<WorkingTable>> before;
  };
  std::vector<std::string> folders_;
  std::map<std::string, std::unique_ptr<Read>> reads_;
};

}  // namespace recaser::lsp

#endif  // RECASER_RECASER_LSP_WORKSPACE_H_
