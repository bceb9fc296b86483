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
#include <vector>

#include "recaser/declared_spellings.h"
#include "recaser/keep_spellings.h"
#include "recaser/padded_word.h"
#include "recaser/word_cache.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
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
  void ConvertInPlace(std::uint8_t* word, std::size_t n);
  static constexpr std::size_t kInPlaceSlack = 16;
  /// The same for a word that ConvertIfCached() did not find, with the hash
  /// it gave; `just_now` when nothing was converted since, so that the
  /// words converted lately need not be looked at again.
  void ConvertMissed(CachedWord* cache, std::uint8_t* word, std::size_t n, std::uint64_t table_hash,
                     bool just_now = false);
  /// The remembered words, for the actions in force: valid while they stay
  /// (a conversion thread's batch, where no switch comes between words).
  CachedWord* CurrentCache() {
    std::uint32_t actions;
    std::memcpy(&actions, settings_.Actions.data(), sizeof actions);
    return Cache(actions);
  }
  /// Converts a word that was converted lately, writing nothing but its n
  /// bytes (text follows them), and answers true; for any other, false, with
  /// the hash of its table lookup, whose index slot is fetched. The same
  /// kInPlaceSlack bytes may be read.
  bool ConvertIfCached(CachedWord* cache, std::uint8_t* word, std::size_t n,
                       std::uint64_t& table_hash) {
    if (n > 16) {
      if (n <= 32 && LongMayBeCached(word)) {
        const word_cache::LongProbe probe(word, n);
        const CachedLongWord& slot = word_cache::LongWords(cache)[probe.Slot()];
        if (probe.IsIn(slot)) {
          probe.Take(slot, word);
          return true;
        }
      }
      table_hash = FetchForLookup(word, n);
      return false;
    }
    const word_cache::Probe probe(word, n);
    if (TakeCached(cache, probe.Slot(), probe, word, n)) return true;
    table_hash = TableHashOf(probe, n);
    table_.PrefetchSlot(table_hash);
    return false;
  }
  /// Fetches the table entry that converting a word with that hash will look
  /// at, once the index slot fetched for it has come.
  void PrefetchEntry(std::uint64_t table_hash) const { table_.PrefetchEntry(table_hash); }
  /// The word looked up with "$" in front (directive vocabulary); `word`
  /// itself, without the "$", is replaced by its converted form.
  void ConvertDollarWord(std::string& word);
  /// The same for the n bytes at `word`, remembered among the words
  /// converted lately ("$" and the word, up to 16 bytes), as a conversion
  /// thread converts nearly every directive of a long text.
  void ConvertDollarWord(char* word, std::size_t n);

  /// Picks between the first entry `p` and the next entry `q` holding the
  /// same identifier: the one agreeing with `word` in more bytes, ties to q.
  std::size_t ChooseSpelling(std::size_t p, std::size_t q, std::string_view word) const;

  /// Spellings that take the place of the table's, for the source being
  /// converted (the names it declares itself, then the names the run
  /// declares); nullptr for none. A word converted with one of the source's
  /// own is remembered only for this converter's source, and one that may
  /// have one is taken from there or converted again, so the remembered
  /// words serve every source; the run's are the same for every source.
  void SetOwnSpellings(const OwnSpellings* own);
  /// Words always written as `keep` spells them, whatever their class;
  /// nullptr for none. Like own spellings, they are never remembered.
  void SetKeep(const KeepSpellings* keep);
  /// Whether a word, lower-cased, is one of those kept.
  bool IsKept(std::string_view lower_word) const {
    return keep_ != nullptr && keep_->Find(lower_word) != nullptr;
  }

 private:
  /// For how long a conversion holds.
  enum class Reuse : std::uint8_t {
    Never,     // a word that could not be learned
    InSource,  // spelled as this source declares it, or kept
    Always,
  };
  /// Converts word[0..n) in place. `hash`, when not 0, is the HashOf() of
  /// the whole word lower-cased.
  Reuse ConvertFrom(char* word, std::size_t n, std::uint64_t hash = 0);
  /// The rest of a conversion once the table has been searched for the `n`
  /// bytes at `word`, lower-cased at `lower`: the entry found is used, or
  /// the word learned.
  Reuse ConvertFound(char* word, std::size_t n, WorkingTable::Match match, std::uint64_t hash,
                     const char* lower);
  /// WorkingTable::HashOf() of a probed word of n bytes, lower-cased.
  static std::uint64_t TableHashOf(const word_cache::Probe& probe, std::size_t n) {
    return probe.key().Lower().Hash(n);
  }
  /// ConvertFrom() for a word of up to 16 bytes that was probed, with its
  /// HashOf() at hand.
  Reuse ConvertShort(std::uint8_t* word, std::size_t n, const word_cache::Probe& probe,
                     std::uint64_t hash);
  /// True when the probed word of n bytes, whose slot in `cache` is `i`,
  /// is remembered there and may be served: its conversion is then written
  /// over the word, the bytes after it kept.
  bool TakeCached(CachedWord* cache, std::size_t i, const word_cache::Probe& probe,
                  std::uint8_t* word, std::size_t n) const {
    const CachedWord& slot = cache[i];
    if (probe.IsIn(slot) && (!screened_ || !FilterHas(word_cache::ScreenMarks(cache)[i]))) {
      probe.Take(slot, word);
      return true;
    }
    return screened_ && TakeScreened(cache, i, word, n);
  }
  /// TakeCached() for a word whose slot's mark lets it through, or that
  /// the slot does not hold, while own spellings or kept words may come: a
  /// word that may have one is served from the words remembered for this
  /// source.
  bool TakeScreened(CachedWord* cache, std::size_t i, std::uint8_t* word, std::size_t n) const;
  /// Remembers the probed word's conversion, now at `word`, for as long as
  /// `reuse` says: in slot `i` of `cache`, and for this source where its
  /// word may have an own spelling.
  void Remember(CachedWord* cache, std::size_t i, const word_cache::Probe& probe,
                const std::uint8_t* word, Reuse reuse) {
    if (screened_) {
      RememberScreened(cache, i, probe, word, reuse);
    } else if (reuse == Reuse::Always) {
      probe.Remember(cache[i], word);
      word_cache::ScreenMarks(cache)[i] = kNotScreened;
    }
  }
  void RememberScreened(CachedWord* cache, std::size_t i, const word_cache::Probe& probe,
                        const std::uint8_t* word, Reuse reuse);
  /// The hash of the table lookup of a word longer than 16 bytes, whose
  /// index slot is fetched.
  std::uint64_t FetchForLookup(const std::uint8_t* word, std::size_t n);
  /// Whether a word of 17 to 32 bytes may be served by the cache: not when
  /// it may have an own spelling in this source.
  bool LongMayBeCached(const std::uint8_t* word) const {
    return !screened_ || (!own_long_ && word[0] != '@');
  }
  /// Converts a word of 17 to 32 bytes that the cache did not serve.
  void ConvertLong(std::uint8_t* word, std::size_t n, CachedWord* cache, std::uint64_t hash);
  /// The mark of a word of up to 16 bytes, `key` padded: its filter bit,
  /// which is set when it may have an own spelling in this source, or be
  /// kept; kAlwaysScreened for a word that begins with "@".
  static std::uint16_t FilterBitOf(PaddedWord key) {
    if (static_cast<std::uint8_t>(key.low) == '@') return kAlwaysScreened;
    return static_cast<std::uint16_t>(key.Lower().Slot(kOwnFilterBits));
  }
  bool FilterHas(std::size_t bit) const { return own_filter_[bit / 64] >> (bit % 64) & 1; }
  /// Whether the word of that mark may have an own spelling, or be kept.
  bool MayBeOwn(PaddedWord key, std::uint16_t mark) const {
    return mark == kAlwaysScreened ? AtWordMayBeOwn(key) : FilterHas(mark);
  }
  /// The same for a word that begins with "@": it may be converted as the
  /// rest after any of its leading "@"s.
  bool AtWordMayBeOwn(PaddedWord key) const;

  /// ConvertDollarWord() without the words converted lately.
  void ConvertDollarFrom(char* word, std::size_t n);
  void ApplyAction(std::uint8_t action, const std::uint8_t* stored, const char* lower, char* word,
                   std::size_t n);

  WorkingTable& table_;
  const shared::ConversionSettings& settings_;
  shared::Console& console_;
  const SpellingsByPosition* own_ = nullptr;
  const SpellingsByPosition* run_ = nullptr;
  const KeepSpellings* keep_ = nullptr;
  // Own spellings or kept words may come: the cache serves a word only
  // once the filter has let it through.
  bool screened_ = false;
  // One bit for each hash of the lower-cased own spellings and kept words
  // of up to 16 bytes, then 64 bits always set: for the words always
  // screened, and for the mark of a slot filled while nothing was, whose
  // filter bit is found when it is first screened.
  static constexpr unsigned kOwnFilterBits = 12;
  static constexpr std::uint16_t kAlwaysScreened = std::uint16_t{1} << kOwnFilterBits;
  static constexpr std::uint16_t kNotScreened = kAlwaysScreened + 1;
  std::array<std::uint64_t, (std::size_t{1} << kOwnFilterBits) / 64 + 1> own_filter_{};
  bool own_long_ = false;  // some own spelling or kept word is longer than 16 bytes
  // While screened: the words of up to 16 bytes that may have an own
  // spelling, remembered for this source as they were converted, in the
  // slot of their cache slot's number masked with source_mask_.
  std::vector<CachedWord> source_words_;
  std::size_t source_mask_ = 0;
  std::uint32_t source_actions_ = 0;  // the action bytes they were converted with
  /// Sets the filter bits of the words of up to 16 bytes.
  void AddToFilter(std::string_view word);
  void MakeFilter();
  std::string lower_;
  std::string dollar_;

  // Recently converted words, kept in the table for the whole run. A word's
  // conversion depends only on its bytes, on its table entries (which never
  // change once found or learned), on the action bytes and on the source's
  // own spellings, which are never remembered; the cache is emptied when the
  // action bytes change.
  /// The cache, made ready for words converted with `actions`.
  CachedWord* Cache(std::uint32_t actions) {
    WorkingTable::ConvertedWords& cache = table_.converted_words();
    if (cache.bytes == nullptr || actions != cache.actions || actions != source_actions_)
      Reset(cache, actions);
    return reinterpret_cast<CachedWord*>(cache.bytes.get());
  }
  /// Makes the cache and the words remembered for this source ready for
  /// words converted with `actions`.
  void Reset(WorkingTable::ConvertedWords& cache, std::uint32_t actions);
};

}  // namespace recaser

#endif  // RECASER_RECASER_CONVERSION_H_
