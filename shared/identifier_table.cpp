/*
 * Copies the settings between a table record and a struct, and checks that a whole record is well
 * formed. CheckTableRecord goes from the outside in: length, signature, header fields, then the
 * entries, which TableEntries walks one at a time. The order matters, since each step indexes by
 * what the earlier ones have established. Data positions count from 1, header offsets from 0.
 */
#include "shared/identifier_table.h"

#include <cstring>

namespace shared {

// The bytes are copied as they stand, so an action need not be a value of CaseAction. The record
// must reach offset 14.
ConversionSettings ReadSettings(std::span<const std::uint8_t> record) {
  ConversionSettings s;
  for (std::size_t i = 0; i < 4; ++i) s.Actions[i] = record[kActionsOffset + i];
  s.ParenComments = record[kParenCommentsOffset];
  s.BraceComments = record[kBraceCommentsOffset];
  s.SkipExisting = record[kSkipExistingOffset];
  return s;
}

void WriteSettings(std::span<std::uint8_t> record, const ConversionSettings& s) {
  for (std::size_t i = 0; i < 4; ++i) record[kActionsOffset + i] = s.Actions[i];
  record[kParenCommentsOffset] = s.ParenComments;
  record[kBraceCommentsOffset] = s.BraceComments;
  record[kSkipExistingOffset] = s.SkipExisting;
}

bool IsSignatureAt(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignatureLength && bytes[0] == kSignatureFrame &&
         std::memcmp(bytes.data() + 1, kSignatureLetters, 5) == 0 && bytes[6] == kSignatureFrame;
}

bool TableEntries::Next(TableEntry& entry) {
  const std::size_t used = data_.size();
  auto at = [&](std::size_t position) { return data_[position - 1]; };
  const std::size_t k = mark_;
  // A fault is kept and mark_ stays where it was, so further calls go on answering false.
  if (k > used || *fault_ != 0) return false;
  // The shortest entry fills k to k + 3: Mark, zero, one character, zero.
  if (k + 3 > used) {
    fault_ = "an entry runs past the used size";
    return false;
  }
  std::size_t j = k + 2;
  while (j <= used && at(j) != 0) ++j;
  if (at(k) > 1 || at(k + 1) != 0 || j > used || j == k + 2) {
    fault_ = "an entry is not framed";
    return false;
  }
  // For "AB" with its Mark at k = 2, the closing zero is at j = 6: position becomes 3, text is the
  // 2 bytes from element 3 on, and the next Mark is expected at 7.
  entry.position = k + 1;
  entry.mark = at(k);
  entry.text = data_.subspan(k + 1, j - k - 2);
  mark_ = j + 1;
  return true;
}

std::string CheckTableRecord(std::span<const std::uint8_t> record) {
  if (record.size() < kRecordSize) return "the record is incomplete";
  if (record[0] != kSignatureLength || !IsSignatureAt(record.subspan(1)))
    return "the signature is damaged";
  if (GetField(record, Field::Capacity) != kTableCapacity) return "the capacity is not 61440";
  const std::size_t used = GetField(record, Field::UsedSize);
  if (used < 1 || used > kTableCapacity) return "the used size is out of range";
  const std::size_t reserved_end = GetField(record, Field::ReservedEnd);
  const std::size_t directive_end = GetField(record, Field::DirectiveEnd);
  const std::size_t borland_end = GetField(record, Field::BorlandEnd);
  if (!(reserved_end <= directive_end && directive_end <= borland_end && borland_end < used))
    return "the group bounds are out of order";
  const auto data = DataArea(record);
  auto at = [&](std::size_t position) { return data[position - 1]; };
  if (at(1) != 0) return "data position 1 is not zero";
  TableEntries entries(data, used);
  TableEntry entry;
  // The entries themselves are not needed here; the walk is made for the fault it may leave.
  while (entries.Next(entry)) {
  }
  if (*entries.fault() != 0) return entries.fault();
  for (std::size_t p = used + 1; p <= kTableCapacity; ++p)
    if (at(p) != 0) return "the data area is not zero after the used size";
  return {};
}

}  // namespace shared
