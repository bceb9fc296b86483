// Identifier case conversion: the class of a word from the table, the case
// action of that class, and the learning of user identifiers.
#ifndef RECASER_RECASER_CONVERSION_H_
#define RECASER_RECASER_CONVERSION_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

namespace detail {

// The bytes of a word of n bytes (1 to 16) in two eight-byte halves: looked
// up, since word lengths vary too much for a branch on them to be foreseen.
struct WordMask {
  std::uint64_t half[2];
};
constexpr std::array<WordMask, 17> MakeWordMasks() {
  std::array<WordMask, 17> masks{};
  for (std::size_t n = 1; n <= 16; ++n) {
    for (std::size_t b = 0; b < n; ++b)
      masks[n].half[b / 8] |= std::uint64_t{0xff} << (8 * (b % 8));
  }
  return masks;
}
inline constexpr std::array<WordMask, 17> kWordMasks = MakeWordMasks();

}  // namespace detail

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
  void ConvertInPlace(std::uint8_t* word, std::size_t n);
  static constexpr std::size_t kInPlaceSlack = 16;
  /// Converts a word that was converted lately, writing nothing but its n
  /// bytes (text follows them), and answers true; for any other, false, with the hash of its table
  /// lookup, whose index slot is fetched. The same kInPlaceSlack bytes may be read.
  struct CachedWord;
  /// The same for a word that ConvertIfCached() did not find, with the hash
  /// it gave.
  void ConvertMissed(CachedWord* cache, std::uint8_t* word, std::size_t n,
                     std::uint64_t table_hash);
  /// The remembered words, for the actions in force: valid while they stay
  /// (a conversion thread's batch, where no switch comes between words).
  CachedWord* CurrentCache() {
    std::uint32_t actions;
    std::memcpy(&actions, settings_.Actions.data(), sizeof actions);
    return Cache(actions);
  }
  bool ConvertIfCached(CachedWord* cache, std::uint8_t* word, std::size_t n,
                       std::uint64_t& table_hash) {
    if (n > 16) {
      table_hash = FetchForLookup(word, n, nullptr);
      return false;
    }
    CacheProbe probe;
    if (TakeCached(cache[Probe(word, n, probe)], probe, word)) return true;
    table_hash = FetchForLookup(word, n, probe.half);
    return false;
  }
  /// Fetches the table entry that converting a word with that hash will look
  /// at, once the index slot fetched for it has come.
  void PrefetchEntry(std::uint64_t table_hash) const { table_.PrefetchEntry(table_hash); }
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
  /// source declares it). `hash`, when not 0, is the HashOf() of the whole
  /// word lower-cased.
  bool ConvertFrom(char* word, std::size_t n, std::uint64_t hash = 0);
  /// The cache slot of a word of up to 16 bytes, with the word padded with
  /// zeros (`half`) and the mask of its bytes.
  struct CacheProbe {
    std::uint64_t half[2];
    std::uint64_t mask[2];
    std::uint64_t after[2];  // the bytes after the word
  };
  static std::size_t Probe(const std::uint8_t* word, std::size_t n, CacheProbe& probe) {
    // The word and the zeros after it, as two eight-byte halves.
    std::memcpy(probe.half, word, 16);
    for (int i = 0; i < 2; ++i) {
      probe.mask[i] = detail::kWordMasks[n].half[i];
      probe.after[i] = probe.half[i] & ~probe.mask[i];
      probe.half[i] &= probe.mask[i];
    }
    const std::uint64_t hash =
        (probe.half[0] ^ (probe.half[1] * 0xff51afd7ed558ccdull)) * 0x9e3779b97f4a7c15ull;
    return static_cast<std::size_t>(hash >> (64 - kCacheBits));
  }
  /// True when `slot` holds the probed word and may serve it: its
  /// conversion is then written over the word, the bytes after it kept.
  bool TakeCached(const CachedWord& slot, const CacheProbe& probe, std::uint8_t* word) const {
    if (std::memcmp(slot.key, probe.half, 16) != 0 ||
        (own_ != nullptr && MayBeOwn(word, probe.half)))
      return false;
    std::uint64_t converted[2];
    std::memcpy(converted, slot.converted, 16);
    for (int i = 0; i < 2; ++i) converted[i] = (converted[i] & probe.mask[i]) | probe.after[i];
    std::memcpy(word, converted, 16);
    return true;
  }
  /// The hash of a word's table lookup, whose index slot is fetched; `half`
  /// is the word padded with zeros, when it has 16 bytes at most.
  std::uint64_t FetchForLookup(const std::uint8_t* word, std::size_t n, const std::uint64_t* half);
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

 public:
  struct CachedWord {
    std::uint8_t key[16];
    std::uint8_t converted[16];
  };

 private:
  static constexpr std::size_t kCacheBits = 12;
  static constexpr std::size_t kCacheBytes = sizeof(CachedWord) << kCacheBits;
  /// The cache, made ready for words converted with `actions`.
  CachedWord* Cache(std::uint32_t actions);
};

}  // namespace recaser

#endif  // RECASER_RECASER_CONVERSION_H_
