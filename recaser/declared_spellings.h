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

namespace recaser {

/// Names in the order they were declared, each as written, kept in one
/// string: a source may declare hundreds of thousands.
class DeclaredNames {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(start, ends_[i] - start);
  }
  void Add(std::string_view name) {
    text_ += name;
    ends_.push_back(text_.size());
  }
  std::vector<std::string> Strings() const;

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

/// A file's own spellings of user identifiers, by the table position of the
/// word's entry.
using OwnSpellings = std::unordered_map<std::size_t, std::string>;

class DeclaredSpellings {
 public:
  /// First pass: the names one source declares, in order, for sources taken
  /// in run order. Words that `table` holds are left out, so `table` must
  /// not have learned anything yet; a source's first declaration of a name
  /// is the one that counts for it.
  void AddFile(const DeclaredNames& names, const WorkingTable& table);
  void AddFile(const std::vector<std::string>& names, const WorkingTable& table);

  /// Before the second pass: `table` learns the first declared spelling of
  /// each name, in the order the names were found, and each source's own
  /// spellings are tied to those entries.
  void LearnInto(WorkingTable& table);

  /// For the source added `index`-th (counting from 0), after LearnInto():
  /// the spellings in which it declares names differently from the run;
  /// nullptr when there are none.
  const OwnSpellings* OwnSpellingsOf(std::size_t index) const;

  std::size_t FileCount() const { return own_.size(); }

 private:
  // Every name of every source, as declared, one after another: a run may
  // declare hundreds of thousands, so no name has a string of its own.
  std::string spellings_;
  std::vector<std::size_t> name_ends_;  // in spellings_, for each name
  std::vector<std::size_t> file_ends_;  // in name_ends_, for each source
  std::size_t loaded_end_ = 0;          // table positions below are the table's own words
  std::vector<OwnSpellings> own_;
};

}  // namespace recaser

#endif  // RECASER_RECASER_DECLARED_SPELLINGS_H_
