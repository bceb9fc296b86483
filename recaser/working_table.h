// The converter's working copies of its identifier table, with an index that
// finds a word's entries in time proportional to the word's length.
#ifndef RECASER_RECASER_WORKING_TABLE_H_
#define RECASER_RECASER_WORKING_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recaser/padded_word.h"
#include "shared/buffer_search.h"
#include "shared/status.h"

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

/// The spellings, a copy of the table's data area (data position k is byte
/// k - 1), grow as user identifiers are learned; KeyCopy is the same
/// with ASCII letters lower-cased, made only when asked for (the index
/// compares lower-cased spellings itself). The index maps a lower-cased
/// word to the positions of its first two entries, which is what a leftmost
/// search for the framed key, and the search after it, would answer.
class WorkingTable {
 public:
  WorkingTable() = default;
  /// A copy of a loaded table, cheaper than loading it again (the fuzz
  /// target converts each input with a fresh copy of one loaded table).
  WorkingTable(const WorkingTable& other);
  WorkingTable& operator=(const WorkingTable&) = delete;
  ~WorkingTable();

  /// LoadIdentifierTable: copies the data area of a record that has passed
  /// shared::CheckTableRecord, and indexes its entries. Fails only for want
  /// of memory.
  shared::Status Load(std::span<const std::uint8_t> record);
  /// The same for a data area of any size (`used` bytes of sound entries)
  /// with its group bounds, such as a table laid out at run time.
  shared::Status LoadDataArea(std::span<const std::uint8_t> data, std::size_t reserved_end,
                              std::size_t directive_end, std::size_t borland_end);

  struct Match {
    std::size_t first = 0;   // position of the first entry, 0 when none
    std::size_t second = 0;  // position of the next entry with that word, 0 when none
  };
  /// Looks up a word already lower-cased (no framing zeros).
  Match Find(std::string_view lower_word) const { return Find(lower_word, HashOf(lower_word)); }
  /// The same with the word's HashOf() at hand.
  Match Find(std::string_view lower_word, std::uint64_t hash) const;
  /// The hash Find() computes for a word, to fetch what it will look at
  /// ahead of it: the index slot where it starts, then (with the slot at
  /// hand) the entry that slot names.
  static std::uint64_t HashOf(std::string_view lower_word);
  /// Find() for a word of 1 to 16 bytes, lower-cased, whose HashOf() is
  /// `lower`.Hash(n).
  Match FindShort(PaddedWord lower, std::size_t n, std::uint64_t hash) const;
  /// Inline: a conversion thread fetches ahead for every word it does not
  /// find among those converted lately.
  void PrefetchSlot(std::uint64_t hash) const {
    if (slot_count_ != 0) shared::Prefetch(&slots_[HomeOf(TagOf(hash), slot_count_)]);
  }
  void PrefetchEntry(std::uint64_t hash) const {
    // An empty slot names position 0, the start of the table: no harm.
    if (slot_count_ != 0)
      shared::Prefetch(spelling_ + slots_[HomeOf(TagOf(hash), slot_count_)].position);
  }

  /// Appends an entry (Mark 0) and answers its position; 0 when memory for
  /// it cannot be had, in which case nothing changes.
  std::size_t Learn(std::string_view spelling, std::string_view lower_word) {
    return Learn(spelling, HashOf(lower_word));
  }
  /// The same with the HashOf() of the word lower-cased at hand.
  std::size_t Learn(std::string_view spelling, std::uint64_t hash);

  std::uint8_t MarkAt(std::size_t position) const { return spelling_[position - 2]; }
  /// The stored spelling of the entry at `position`, `length` bytes.
  const std::uint8_t* SpellingAt(std::size_t position) const { return spelling_ + position; }

  std::size_t UsedSize() const { return used_; }
  std::size_t ReservedEnd() const { return reserved_end_; }
  std::size_t DirectiveEnd() const { return directive_end_; }
  std::size_t BorlandEnd() const { return borland_end_; }
  /// Length of the longest loaded entry that begins with "@"; no learned
  /// entry begins with one.
  std::size_t LongestAtEntry() const { return longest_at_entry_; }

  std::vector<std::uint8_t> KeyCopy() const;

  /// Set once the full table has been reported, which happens once a run.
  bool FullReported = false;

  /// Where the converter keeps the words it converted lately. It lives as
  /// long as the table, since an entry never changes once found or learned;
  /// a copy of the table starts without it.
  struct ConvertedWords {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t actions = 0;  // the action bytes the words were converted with
  };
  ConvertedWords& converted_words() { return converted_words_; }

 private:
  // Eight bytes a slot, so that the index of a run that learns hundreds of
  // thousands of words stays small and most probes share a cache line.
  struct Slot {
    std::uint32_t position;  // of the word's first entry; 0 marks an empty slot
    std::uint32_t tag;       // high bits of the word's hash; bit 0: it has a twin
  };
  /// The slot's tag: the high half of the hash, bit 0 aside (it marks a
  /// twin).
  static std::uint32_t TagOf(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32) & ~std::uint32_t{1};
  }
  /// A word's first slot comes from its tag, so that a grown index places
  /// each slot again without hashing its word again; the tag bits above the
  /// place still tell most words apart without a look at their spelling.
  static std::size_t HomeOf(std::uint32_t tag, std::size_t count) {
    return (tag >> 1) & (count - 1);
  }
  bool Reserve(std::size_t bytes);
  /// The slot count of the index after its next growth.
  std::size_t GrownIndexCount() const;
  bool GrowIndex();
  bool Index(std::size_t position, std::size_t length);
  bool KeyEquals(std::size_t position, std::string_view lower_word) const;
  /// The entries of the word with that hash whose key `key_equal` accepts.
  template <typename KeyEqual>
  Match FindWith(std::uint64_t hash, KeyEqual key_equal) const;
  std::size_t TwinOf(std::size_t first) const;
  /// Hash of the lower-cased spelling at `position`, left in lower_.
  std::uint64_t HashWordLower(std::size_t position, std::size_t length);

  std::uint8_t* spelling_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t prepared_ = 0;  // spellings up to here have their pages in
  std::size_t reserved_end_ = 0;
  std::size_t directive_end_ = 0;
  std::size_t borland_end_ = 0;
  std::size_t longest_at_entry_ = 0;

  Slot* slots_ = nullptr;
  std::size_t slot_count_ = 0;  // a power of two
  std::size_t slots_used_ = 0;
  // (first, second) for the few words the loaded table holds twice or more.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> twins_;
  std::string lower_;
  ConvertedWords converted_words_;
};

}  // namespace recaser

#endif  // RECASER_RECASER_WORKING_TABLE_H_
