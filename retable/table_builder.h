// Orders the identifiers, marks case twins, and lays the identifier tree out
// as the sorted IdentifierTable.
#ifndef RECASER_RETABLE_TABLE_BUILDER_H_
#define RECASER_RETABLE_TABLE_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "retable/identifier_reader.h"
#include "retable/ordered_tree.h"
#include "shared/status.h"

namespace shared {
class Reporter;
}

namespace retable {

/// The group a stored word falls in: a plain lower-case word (its ASCII
/// lower-case form is itself and it does not begin with "$"), a "$" word, or
/// any other word.
enum class GroupState : std::uint8_t { ReservedGroup = 0, DirectiveGroup = 1, BorlandGroup = 2 };

GroupState GroupOfText(std::span<const std::uint8_t> text);

/// Unsigned byte order; a proper prefix sorts first.
CompareResult CompareStrings(std::string_view a, std::string_view b);

/// The identifier tree's order on IdentifierRecords: plain lower-case words
/// first, in byte order; then every other word by its lower-case form. Two
/// unmarked records that differ only in letter case are both marked and then
/// ordered by their exact texts; once one of them is marked, a further
/// spelling compares Equal. Never answers Incomparable; allocates nothing.
CompareResult CompareIdentifiers(std::uint8_t* first, std::uint8_t* second);

/// A laid-out table of any size: what a record's data area and bounds hold,
/// without the record's 16-bit fields. Data position k is Data[k - 1].
struct TableLayout {
  std::vector<std::uint8_t> Data;
  std::size_t UsedSize = 1;
  std::size_t ReservedEnd = 0;
  std::size_t DirectiveEnd = 0;
  std::size_t BorlandEnd = 0;
};

/// Lays the table out as BuildIdentifierTable does, into `layout`, whatever
/// its size: a word list read at run time is not bound by the patch area.
shared::Status LayOutTable(OrderedTree& tree, std::size_t word_count, shared::Reporter& reporter,
                           TableLayout& layout);

/// Clears the data area, marks the case twins that lie in different groups,
/// stores every record of `tree` in order with the group bounds, and
/// disposes of the tree. Writes a progress line every 16 entries, counting
/// `word_count` down. Fails when the table's Capacity is too small, or on a
/// fatal tree result.
shared::Status BuildIdentifierTable(std::span<std::uint8_t> record, OrderedTree& tree,
                                    std::size_t word_count, shared::Reporter& reporter);

}  // namespace retable

#endif  // RECASER_RETABLE_TABLE_BUILDER_H_
