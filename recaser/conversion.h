// Identifier case conversion: the class of a word from the table, the case
// action of that class, and the learning of user identifiers.
#ifndef RECASER_RECASER_CONVERSION_H_
#define RECASER_RECASER_CONVERSION_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "recaser/declared_spellings.h"
#include "recaser/working_table.h"
#include "shared/identifier_table.h"

namespace shared {
class Console;
}

namespace recaser {

class IdentifierConverter {
 public:
  /// `settings` is read at each word, so switches take effect at once.
  IdentifierConverter(WorkingTable& table, const shared::ConversionSettings& settings,
                      shared::Console& console)
      : table_(table), settings_(settings), console_(console) {}

  /// Replaces `word` by its converted form, which has the same length.
  void ConvertIdentifier(std::string& word);
  /// The word looked up with "$" in front (directive vocabulary); `word`
  /// itself, without the "$", is replaced by its converted form.
  void ConvertDollarWord(std::string& word);

  /// Picks between the first entry `p` and the next entry `q` holding the
  /// same identifier: the one agreeing with `word` in more bytes, ties to q.
  std::size_t ChooseSpelling(std::size_t p, std::size_t q, std::string_view word) const;

  /// Spellings of user identifiers that take the place of the table's, for
  /// the source being converted (the names it declares itself); nullptr for
  /// none.
  void SetOwnSpellings(const OwnSpellings* own) { own_ = own; }

 private:
  void ConvertFrom(std::string& word, std::size_t offset);
  void ApplyAction(std::uint8_t action, const std::uint8_t* stored, char* word, std::size_t n);

  WorkingTable& table_;
  const shared::ConversionSettings& settings_;
  shared::Console& console_;
  const OwnSpellings* own_ = nullptr;
  std::string lower_;
  std::string dollar_;
};

}  // namespace recaser

#endif  // RECASER_RECASER_CONVERSION_H_
