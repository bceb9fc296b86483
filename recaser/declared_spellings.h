// The spellings that declarations give a run that reads its sources twice:
// a first pass finds what each source declares, the second converts.
#ifndef RECASER_RECASER_DECLARED_SPELLINGS_H_
#define RECASER_RECASER_DECLARED_SPELLINGS_H_

#include <cstddef>
#include <cstdint>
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

/// Names in the order they were declared, each as written, kept in one
/// string: a source may declare hundreds of thousands. Each has its offset
/// in the file that declares it: the source itself (file 0) or the file
/// that the source's include directives name as IncludedFile(k - 1).
class DeclaredNames {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(start, ends_[i] - start);
  }
  std::uint64_t Offset(std::size_t i) const { return offsets_[i]; }
  std::uint32_t FileOf(std::size_t i) const { return files_[i]; }
  void Add(std::string_view name, std::uint64_t offset = kNoSite, std::uint32_t file = 0) {
    text_ += name;
    ends_.push_back(text_.size());
    offsets_.push_back(offset);
    files_.push_back(file);
  }
  /// Notes a file that an include directive names (its full path) and
  /// answers its number.
  std::uint32_t AddIncludedFile(std::string path) {
    included_.push_back(std::move(path));
    return static_cast<std::uint32_t>(included_.size());
  }
  const std::vector<std::string>& IncludedFiles() const { return included_; }
  std::vector<std::string> Strings() const;

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint32_t> files_;
  std::vector<std::string> included_;
};

/// Where one file declares names: each declaration keeps the spelling it is
/// written with, as a declared name is what the compiled program keeps
/// (published properties, enumeration names, class and unit names).
class DeclarationSites {
 public:
  struct Site {
    std::uint64_t offset;  // of the name's first byte in the file
    std::uint32_t start;   // of its spelling in the text kept
    std::uint32_t length;
  };
  void Add(std::uint64_t offset, std::string_view spelling);
  /// Sorts the sites by offset, each offset once; called after the last Add().
  void Finish() { Compact(); }
  bool empty() const { return sites_.empty(); }
  const std::vector<Site>& sites() const { return sites_; }
  std::string_view SpellingOf(const Site& site) const {
    return std::string_view(text_).substr(site.start, site.length);
  }

 private:
  /// Sorts the sites and drops repeated ones with their text: an include
  /// file read in many contexts is found to declare the same names each time.
  void Compact();

  std::string text_;
  std::vector<Site> sites_;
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
  struct Patch {
    std::uint64_t offset;
    std::string_view spelling;
    bool first_upper;  // the first letter made upper case, as the action says
  };
  shared::ByteSink& sink_;
  std::vector<Patch> patches_;
  std::size_t next_ = 0;       // the first patch not wholly written
  std::uint64_t written_ = 0;  // bytes passed on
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
