// Kept apart from identifier_table.cpp: recaser must not link the code that
// writes the signature, so that the seven bytes occur once in its executable.
#include "shared/identifier_table.h"

namespace shared {

void InitIdentifierTable(std::span<std::uint8_t> record) {
  record[0] = static_cast<std::uint8_t>(kSignatureLength);
  record[1] = kSignatureFrame;
  for (std::size_t i = 0; i < 5; ++i)
    record[2 + i] = static_cast<std::uint8_t>(kSignatureLetters[i]);
  record[7] = kSignatureFrame;
  WriteSettings(record, ConversionSettings{});
  SetField(record, Field::Spare, 0);
  SetField(record, Field::ReservedEnd, 0);
  SetField(record, Field::DirectiveEnd, 0);
  SetField(record, Field::BorlandEnd, 0);
  SetField(record, Field::Capacity, kTableCapacity);
  SetField(record, Field::UsedSize, 1);
}

}  // namespace shared
