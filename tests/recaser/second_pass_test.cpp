// With the table's own spellings in force, converting an output again by a
// fresh converter changes nothing. The rows are inputs that once broke this.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "recaser/builtin_record.h"
#include "recaser/conversion.h"
#include "recaser/convert_text.h"
#include "recaser/working_table.h"
#include "shared/console.h"
#include "shared/identifier_table.h"

namespace recaser {
namespace {

std::string ConvertFresh(const std::string& source, std::span<const std::uint8_t> record,
                         const shared::ConversionSettings& settings) {
  WorkingTable table;
  (void)table.Load(record);
  std::string printed;
  shared::Console console(&printed);
  return testing::ConvertText(source, table, settings, console);
}

TEST(SecondPassTest, ConvertingAgainChangesNothing) {
  struct Row {
    const char* source;
    const char* once;  // after the first conversion, with the built-in table
  };
  const Row rows[] = {
      // A unit name recased to a stored spelling with lower-case letters
      // used to end at its first lower-case letter the second time round.
      {"(*$O DEMANDLOAD*) emandload", "(*$O DemandLoad*) emandload"},
      {"{$DEFINE Abc} (*$O ABC*) BC", "{$DEFINE Abc} (*$O Abc*) BC"},
  };
  std::array<std::uint8_t, shared::kRecordSize> empty{};
  shared::InitIdentifierTable(empty);
  const auto builtin = testing::BuiltinRecord();
  for (const shared::ConversionSettings& settings :
       {shared::ConversionSettings{}, shared::ConversionSettings{{}, 1, 1, 1}}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.source);
      const std::string once = ConvertFresh(row.source, builtin, settings);
      EXPECT_EQ(once, row.once);
      EXPECT_EQ(ConvertFresh(once, builtin, settings), once);
      const std::string plain = ConvertFresh(row.source, empty, settings);
      EXPECT_EQ(ConvertFresh(plain, empty, settings), plain);
    }
  }
}

}  // namespace
}  // namespace recaser
