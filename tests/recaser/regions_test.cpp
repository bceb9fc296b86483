// Regions left as written: nothing in them is converted, learned or read for
// its declarations, wherever the buffers of the text end.
#include <gtest/gtest.h>

#include <string>

#include "recaser/builtin_record.h"
#include "recaser/convert_text.h"
#include "recaser/declarations.h"
#include "recaser/working_table.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/text_file.h"

namespace recaser {
namespace {

std::string Declared(const std::string& source, std::size_t chunk) {
  shared::TextInput input;
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()}, chunk);
  std::string joined;
  for (const std::string& name : FindDeclarations(input, shared::ConversionSettings{}))
    (joined += name) += ' ';
  return joined;
}

TEST(RegionsTest, DeclarationsPassReadsNothingInARegion) {
  const std::string source =
      "unit U; interface\r\n"
      "var Shown1: Integer;\r\n"
      "{ recaser: off }\r\n"
      "var Hidden1: Integer; s = '{ recaser: on }'; (* { recaser: on } *)\r\n"
      "{ Recaser : On }\r\n"
      "type TShown = (sA, sB);\r\n"
      "// recaser: off\r\n"
      "const Hidden2 = 1;\r\n"
      "(*recaser:on*) procedure Shown2(X: Integer);\r\n"
      "const S = '// recaser: off'; { { recaser: off } var Shown3: Byte;\r\n"
      "(* recaser: off *) var Hidden3: Byte;\r\n";
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(Declared(source, chunk), "U Shown1 TShown sA sB Shown2 X S Shown3 ");
  }
}

// A word first met in a region teaches nothing: the first occurrence after
// it gives the spelling.
TEST(RegionsTest, WordsInARegionAreNotLearned) {
  static const auto record = testing::BuiltinRecord();
  WorkingTable table;
  ASSERT_TRUE(table.Load(record).ok());
  const shared::ConversionSettings settings = shared::ReadSettings(record);
  std::string printed;
  shared::Console console(&printed);
  EXPECT_EQ(testing::ConvertText("{ recaser: off } MyName BEGIN {$I-} // recaser: on\r\n"
                                 "MYNAME myname BEGIN {$i-}",
                                 table, settings, console),
            "{ recaser: off } MyName BEGIN {$I-} // recaser: on\r\n"
            "MYNAME MYNAME begin {$I-}");
}

}  // namespace
}  // namespace recaser
