// Identifier case conversion: the class of a word from the table, the case
// action of that class, and the learning of user identifiers.
#ifndef RECASER_RECASER_CONVERSION_H_
#define RECASER_RECASER_CONVERSION_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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
  /// The same for the `n` bytes at `word`; the kInPlaceSlack bytes after
  /// them may be read and overwritten. Remembers recent words.
  void ConvertInPlace(std::uint8_t* word, std::size_t n) { ConvertCached<false>(word, n); }
  static constexpr std::size_t kInPlaceSlack = 16;
  /// The same, writing nothing but the n bytes (text follows them); the
  /// kInPlaceSlack bytes after them may still be read.
  void ConvertBetween(std::uint8_t* word, std::size_t n) { ConvertCached<true>(word, n); }
  /// ConvertBetween() for a word that was converted lately, which then
  /// answers true; for any other, false, and what converting it will look
  /// at is fetched into the cache. The same kInPlaceSlack bytes may be read.
  bool ConvertIfCached(std::uint8_t* word, std::size_t n);
  /// The word looked up with "$" in front (directive vocabulary); `word`
  /// itself, without the "$", is replaced by its converted form.
  void ConvertDollarWord(std::string& word);
  void ConvertDollarWord(char* word, std::size_t n);

  /// Picks between the first entry `p` and the next entry `q` holding the
  /// same identifier: the one agreeing with `word` in more bytes, ties to q.
  std::size_t ChooseSpelling(std::size_t p, std::size_t q, std::string_view word) const;

  /// Spellings of user identifiers that take the place of the table's, for
  /// the source being converted (the names it declares itself); nullptr for
  /// none. A word converted with one of them is never remembered, and one
  /// that may have one is converted again, so the remembered words serve
  /// every source.
  void SetOwnSpellings(const OwnSpellings* own);

 private:
  /// Converts word[0..n) in place; false when the result must not be
  /// remembered (a word that could not be learned, or one spelled as the
  /// source declares it).
  bool ConvertFrom(char* word, std::size_t n);
  template <bool kOnlyWord>
  void ConvertCached(std::uint8_t* word, std::size_t n);
  /// The cache slot of a word of up to 16 bytes, with the word padded with
  /// zeros (`half`) and the mask of its bytes.
  struct CacheProbe {
    std::uint64_t half[2];
    std::uint64_t mask[2];
    std::uint64_t after[2];  // the bytes after the word
  };
  static std::size_t Probe(const std::uint8_t* word, std::size_t n, CacheProbe& probe);
  /// Whether `word`, up to 16 bytes, in `half` padded with zeros, may have
  /// an own spelling in this source.
  bool MayBeOwn(const std::uint8_t* word, const std::uint64_t half[2]) const;
  void ApplyAction(std::uint8_t action, const std::uint8_t* stored, char* word, std::size_t n);

  WorkingTable& table_;
  const shared::ConversionSettings& settings_;
  shared::Console& console_;
  const OwnSpellings* own_ = nullptr;
  // One bit for each hash of the lower-cased own spellings of up to 16 bytes.
  std::array<std::uint64_t, 64> own_filter_{};
  std::string lower_;
  std::string dollar_;

  // Recently converted words of up to 16 bytes, keyed by the word as
  // written, padded with zeros, kept in the table for the whole run. A
  // word's conversion depends only on its bytes, on its table entries (which
  // never change once found or learned), on the action bytes and on the
  // source's own spellings, which are never remembered; the cache is
  // emptied when the action bytes change.
  struct CachedWord {
    std::uint8_t key[16];
    std::uint8_t converted[16];
  };
  static constexpr std::size_t kCacheBits = 12;
  static constexpr std::size_t kCacheBytes = sizeof(CachedWord) << kCacheBits;
  /// The cache, made ready for words converted with `actions`.
  CachedWord* Cache(std::uint32_t actions);
};

}  // namespace recaser

#endif  // RECASER_RECASER_CONVERSION_H_
