// The spellings that declarations give a run that reads its sources twice:
// a first pass finds what each source declares, the second converts.
#ifndef RECASER_RECASER_DECLARED_SPELLINGS_H_
#define RECASER_RECASER_DECLARED_SPELLINGS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "recaser/working_table.h"
#include "shared/identifier_table.h"
#include "shared/text_file.h"

namespace recaser {

/// The offset of a name that has no place of its own to keep: one written
/// as it stands anyway (after an "&").
inline constexpr std::uint64_t kNoSite = ~std::uint64_t{0};

/// Spellings, each kept once and numbered from 0 in the order they are
/// first given: a source declares the same few names over and over.
class SpellingSet {
 public:
  /// The number of `spelling` (compared byte for byte), given a number when
  /// new; kNone when the set can number no more.
  std::uint32_t Add(std::string_view spelling);
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::uint32_t number) const {
    const std::size_t start = number == 0 ? 0 : ends_[number - 1];
    return std::string_view(text_).substr(start, ends_[number] - start);
  }

  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

 private:
  void Grow();

  std::string text_;
  std::vector<std::size_t> ends_;
  std::vector<std::uint32_t> slots_;  // 1 + a spelling's number, by its hash; 0 for none
};

/// Names in the order they were declared, each as written: a source may
/// declare hundreds of thousands, mostly a few names again and again, so
/// each spelling is kept once. Each has its offset in the file that declares
/// it: the source itself (file 0) or the file that the source's include
/// directives name as IncludedFile(k - 1).
class DeclaredNames {
 public:
  std::size_t size() const { return numbers_.size(); }
  std::string_view operator[](std::size_t i) const { return spellings_[numbers_[i]]; }
  std::uint64_t Offset(std::size_t i) const { return offsets_[i]; }
  std::uint32_t FileOf(std::size_t i) const;
  /// The number of the i-th name's spelling in Spellings(): two names have
  /// one number exactly when they are spelled alike, byte for byte.
  std::uint32_t SpellingNumber(std::size_t i) const { return numbers_[i]; }
  const SpellingSet& Spellings() const { return spellings_; }
  void Add(std::string_view name, std::uint64_t offset = kNoSite, std::uint32_t file = 0);
  /// Notes a file that an include directive names (its full path) and
  /// answers its number.
  std::uint32_t AddIncludedFile(std::string path) {
    included_.push_back(std::move(path));
    return static_cast<std::uint32_t>(included_.size());
  }
  const std::vector<std::string>& IncludedFiles() const { return included_; }
  std::vector<std::string> Strings() const;

 private:
  SpellingSet spellings_;
  // In blocks, so that growing copies nothing and leaves little unused.
  std::deque<std::uint32_t> numbers_;
  std::deque<std::uint64_t> offsets_;
  // Where the names of each file begin: names come in runs from one file.
  struct FileRun {
    std::size_t first;
    std::uint32_t file;
  };
  std::vector<FileRun> file_runs_;
  std::vector<std::string> included_;
};

/// Where one file declares names: each declaration keeps the spelling it is
/// written with, as a declared name is what the compiled program keeps
/// (published properties, enumeration names, class and unit names).
class DeclarationSites {
 public:
  /// A place and the number of its spelling, in twelve bytes: a file may
  /// keep hundreds of thousands.
  struct Site {
    std::uint32_t offset_low;  // of the name's first byte in the file
    std::uint32_t offset_high;
    std::uint32_t spelling;
    std::uint64_t offset() const { return std::uint64_t{offset_high} << 32 | offset_low; }
  };
  using Sites = std::vector<Site>;
  /// Makes room for `more` sites: a file's sites are counted before they are
  /// added, so that a file of hundreds of thousands takes no more room than
  /// they need, even while growing.
  void Reserve(std::size_t more);
  void Add(std::uint64_t offset, std::string_view spelling);
  /// Sorts the sites by offset, each offset once; called after the last Add().
  void Finish() {
    Compact();
    sites_.shrink_to_fit();
  }
  bool empty() const { return sites_.empty(); }
  const Sites& sites() const { return sites_; }
  std::string_view SpellingOf(const Site& site) const { return spellings_[site.spelling]; }
  /// How many spellings the sites have: Site::spelling is below it.
  std::size_t SpellingCount() const { return spellings_.size(); }

 private:
  /// Sorts the sites and drops repeated ones: an include file read in many
  /// contexts is found to declare the same names each time.
  void Compact();

  SpellingSet spellings_;
  Sites sites_;
  std::size_t compacted_ = 0;  // sites after the last Compact()
  bool sorted_ = true;         // by offset, each offset once
};

/// Spellings of identifiers by the table position of the word's entry.
using SpellingsByPosition = std::unordered_map<std::size_t, std::string>;

/// What a run that reads its sources twice gives one source: spellings
/// that take the place of the table's, and the places of its declarations.
struct OwnSpellings {
  /// The source's own first declarations, where they differ from the run's.
  const SpellingsByPosition* source = nullptr;
  /// The run's first declarations of words the loaded table holds, the same
  /// for every source.
  const SpellingsByPosition* run = nullptr;
  /// Where the source declares names.
  const DeclarationSites* sites = nullptr;
};

class IdentifierConverter;

/// Passes what a conversion writes on to `sink`, with each declaration of
/// `sites` spelled as written wherever its class's action takes the table's
/// spelling: the declared names reach the compiled program as they were.
/// Only the letter case of a site's bytes changes, and only where they are
/// still the declared name. The sites' classes are settled when it is made,
/// before the conversion learns anything.
class DeclarationsKept final : public shared::ByteSink {
 public:
  DeclarationsKept(shared::ByteSink& sink, const DeclarationSites& sites,
                   const IdentifierConverter& converter, const WorkingTable& table,
                   const shared::ConversionSettings& settings);
  int Write(const std::uint8_t* data, std::size_t size) override;

 private:
  // What is done at each site: one byte a site.
  enum class Patch : std::uint8_t {
    None,        // the conversion's spelling stays
    Declared,    // spelled as declared
    FirstUpper,  // the same with its first letter made upper case, as the action says
  };
  static Patch PatchOf(std::string_view spelling, std::string_view lower,
                       const IdentifierConverter& converter, const WorkingTable& table,
                       const shared::ConversionSettings& settings);
  shared::ByteSink& sink_;
  const DeclarationSites& sites_;
  std::vector<Patch> patches_;  // by site
  std::size_t next_ = 0;        // the first site not wholly written
  std::uint64_t written_ = 0;   // bytes passed on
  std::vector<std::uint8_t> scratch_;
};

class DeclaredSpellings {
 public:
  /// First pass: the names one source declares, in order, for sources taken
  /// in run order; `table` must not have learned anything yet. A source's
  /// first declaration of a name is the one that counts for it: every other
  /// occurrence of the name in the source is converted to its spelling.
  /// `unlike_first`, when given, tells for each name whether it is spelled
  /// otherwise than the source's first declaration of it.
  void AddFile(const DeclaredNames& names, const WorkingTable& table,
               std::vector<bool>* unlike_first = nullptr);
  void AddFile(const std::vector<std::string>& names, const WorkingTable& table);

  /// Before the second pass: `table` learns the first declared spelling of
  /// each name it does not hold, in the order the names were found; the
  /// run's first declared spelling of each name it holds goes into
  /// RunSpellings(); and each source's own spellings are tied to those
  /// entries.
  void LearnInto(WorkingTable& table);

  /// For the source added `index`-th (counting from 0), after LearnInto():
  /// the spellings in which it declares names differently from the run;
  /// nullptr when there are none.
  const SpellingsByPosition* OwnSpellingsOf(std::size_t index) const;
  /// After LearnInto(): the run's spellings of the table's words it
  /// declares, for every source; nullptr when there are none.
  const SpellingsByPosition* RunSpellings() const { return run_.empty() ? nullptr : &run_; }
  /// OwnSpellingsOf() and RunSpellings() together.
  OwnSpellings SpellingsOf(std::size_t index) const {
    return {OwnSpellingsOf(index), RunSpellings(), nullptr};
  }

  std::size_t FileCount() const { return own_.size(); }

 private:
  // Every name of every source, as declared, one after another: a run may
  // declare hundreds of thousands, so no name has a string of its own.
  std::string spellings_;
  std::vector<std::size_t> name_ends_;  // in spellings_, for each name
  std::vector<std::size_t> file_ends_;  // in name_ends_, for each source
  std::size_t loaded_end_ = 0;          // table positions below are the table's own words
  std::vector<SpellingsByPosition> own_;
  SpellingsByPosition run_;
};

}  // namespace recaser

#endif  // RECASER_RECASER_DECLARED_SPELLINGS_H_
