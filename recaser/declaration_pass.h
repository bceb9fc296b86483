// The first pass of a run that reads its sources twice (--declarations):
// every source the command line names is scanned, in the order and with the
// settings its conversion will have, for the names it declares; the table
// then learns their declared spellings before the first file is converted.
#ifndef RECASER_RECASER_DECLARATION_PASS_H_
#define RECASER_RECASER_DECLARATION_PASS_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "recaser/command_line.h"
#include "recaser/declaration_scans.h"
#include "recaser/declarations.h"
#include "recaser/declared_spellings.h"
#include "recaser/file_pipeline.h"
#include "recaser/plan.h"
#include "recaser/working_table.h"
#include "shared/identifier_table.h"
#include "shared/text_file.h"

namespace recaser {

class DeclarationPass {
 public:
  /// Walks `line` as a run does: each source is read with the settings in
  /// force at its argument (`line_settings`, as RunSettings::LineSettings
  /// answers them: one for each argument and one after the last); file
  /// specifications are expanded as a run expands them
  /// (directories too, with --recursive); standard input ("-") is read into
  /// memory, once. Left out are sources with the output extension, sources
  /// whose output exists when `skip_existing` is set and the settings skip
  /// existing outputs, and sources that cannot be read (the run reports
  /// them). Then `table`, which must not have learned anything yet, learns
  /// the declared spellings. With `pipeline`, its helper reads the next
  /// sources while one is scanned.
  void Run(const CommandLine& line, std::span<const shared::ConversionSettings> line_settings,
           bool skip_existing, WorkingTable& table, FilePipeline* pipeline = nullptr);

  /// What the names declared in the run take in the source at `path` (as
  /// the run names it; "-" for standard input): its own and the run's
  /// spellings, and the places of its declarations; nullptr for none.
  const OwnSpellings* OwnSpellingsOf(const std::string& path) const;

  /// Which sources this pass reads, for runs whose sources have settings
  /// of their own: given a source ("-" for standard input), the index of
  /// its argument and the settings of the command line there, the settings
  /// it is converted with, or nullptr to leave it out. Without it every
  /// source is read with the command line's.
  using SourceSelector = std::function<const shared::ConversionSettings*(
      const std::string& path, std::size_t argument, const shared::ConversionSettings& line)>;
  void SelectSources(SourceSelector select) { select_ = std::move(select); }

  /// Scans on at most `threads` threads, the calling one included (1: one
  /// source after another); by default DeclarationScans::DefaultThreads().
  /// The names learned are the same either way.
  void SetThreads(std::size_t threads) { threads_ = threads; }

  /// Standard input as the first pass read it; nullptr when it did not.
  const std::string* StandardInput() const { return stdin_read_ ? &stdin_ : nullptr; }

 private:
  /// `more` tells whether sources of later arguments may follow.
  void AddSources(const std::vector<Job>& jobs, bool skip_existing, const WorkingTable& table,
                  FilePipeline* pipeline, bool more);
  /// `read` holds the source when the helper read it whole.
  void AddSource(const Job& source, bool skip_existing, const WorkingTable& table,
                 const FilePipeline::Job* read);
  /// The settings `source` is read with, and its key; nullptr when the
  /// pass leaves it out.
  const shared::ConversionSettings* Admit(const Job& source, bool skip_existing,
                                          std::string& key) const;

  /// Scans on helper threads, when they can be had and `many` sources may
  /// come: true once they are started.
  bool StartScans(bool many);
  void PostScan(const Job& source, const shared::ConversionSettings& settings, std::string key,
                const WorkingTable& table);
  /// Adds the names of the oldest scan posted, once it is done.
  void AddOldestScan(const WorkingTable& table);
  /// Adds those of every scan posted.
  void AddPostedScans(const WorkingTable& table);

  /// Adds the names the source `key` declares, in the run's order.
  void AddNames(const std::string& key, const DeclaredNames& names, const WorkingTable& table);

  static constexpr std::size_t kNotRead = ~std::size_t{0};
  // A file that declares names: a source of the run, a file included by
  // one, or both.
  struct Source {
    std::size_t index = kNotRead;  // in declared_, when read as a source of the run
    DeclarationSites sites;
    OwnSpellings own;
  };

  DeclaredSpellings declared_;
  DeclarationReader reader_;
  shared::TextInput input_;  // opened for one source after another, keeping its buffer
  std::unordered_map<std::string, Source> sources_;  // by full path
  OwnSpellings others_;                              // for a source the first pass did not read
  bool ran_ = false;
  std::string directory_;  // the current directory
  std::string stdin_;
  bool stdin_read_ = false;
  SourceSelector select_;
  std::size_t threads_ = DeclarationScans::DefaultThreads();
  std::unique_ptr<DeclarationScans> scans_;  // while the pass runs, once started
  bool scans_failed_ = false;                // no thread could be had
};

}  // namespace recaser

#endif  // RECASER_RECASER_DECLARATION_PASS_H_
