// The converter's working copies of its identifier table, with an index that
// finds a word's entries in time proportional to the word's length.
#ifndef RECASER_RECASER_WORKING_TABLE_H_
#define RECASER_RECASER_WORKING_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "shared/status.h"

namespace recaser {

/// Two copies of the table's data area (data position k is byte k - 1) grow
/// as user identifiers are learned: the spellings, and the same bytes with
/// ASCII letters lower-cased, which are the keys. A hash index maps a
/// lower-cased word to the positions of its first two entries.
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
  Match Find(std::string_view lower_word) const;

  /// Appends an entry (Mark 0) and answers its position; 0 when memory for
  /// it cannot be had, in which case nothing changes.
  std::size_t Learn(std::string_view spelling, std::string_view lower_word);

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

  std::span<const std::uint8_t> KeyCopy() const { return {key_, used_}; }

  /// Set once the full table has been reported, which happens once a run.
  bool FullReported = false;

 private:
  struct Slot {
    std::uint64_t hash;  // 0 marks an empty slot
    std::size_t first;
    std::size_t second;
  };
  bool Reserve(std::size_t bytes);
  bool GrowIndex();
  bool Index(std::size_t position, std::size_t length);
  bool KeyEquals(std::size_t position, std::string_view lower_word) const;

  std::uint8_t* spelling_ = nullptr;
  std::uint8_t* key_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::size_t reserved_end_ = 0;
  std::size_t directive_end_ = 0;
  std::size_t borland_end_ = 0;
  std::size_t longest_at_entry_ = 0;

  Slot* slots_ = nullptr;
  std::size_t slot_count_ = 0;  // a power of two
  std::size_t slots_used_ = 0;
};

}  // namespace recaser

#endif  // RECASER_RECASER_WORKING_TABLE_H_
