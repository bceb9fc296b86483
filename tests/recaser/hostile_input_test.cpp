// Inputs made to break a converter: nesting a million deep, endless
// directive lists, words of megabytes, bytes of every kind. Each converts
// with the built-in table, only letters change, and the lines are counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "recaser/builtin_record.h"
#include "recaser/conversion.h"
#include "recaser/convert_text.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"

namespace recaser {
namespace {

constexpr int kMillion = 1000000;

std::string Repeat(std::string_view piece, int times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// CR LF, a lone CR and a lone LF each end a line; the count never wraps.
std::uint64_t LineEnds(const std::string& text) {
  std::uint64_t n = 0;
  char last = 0;
  for (char c : text) {
    if (c == '\r' || (c == '\n' && last != '\r')) ++n;
    last = c;
  }
  return n;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) about a literal
// added to a temporary string.
std::string Wrap(std::string_view head, const std::string& body, std::string_view tail) {
  std::string s(head);
  s += body;
  s += tail;
  return s;
}

std::string EveryHighByte() {
  std::string s;
  for (int c = 128; c <= 255; ++c) s += {'a', static_cast<char>(c), 'B', ' ', static_cast<char>(c)};
  return Repeat(s, 2000);
}

std::string SeventyThousandLines() {
  std::string s;
  for (int i = 0; i < 70000; ++i)
    s += i % 3 == 0 ? "x := y;\r\n" : (i % 3 == 1 ? "begin\n" : "end\r");
  return s;
}

TEST(HostileInputTest, ConvertsAndChangesOnlyLetters) {
  const std::string big_word = Repeat("aBcD", kMillion);  // 4 MB
  struct Row {
    const char* name;
    std::string source;
    bool paren;
    bool brace;
  };
  const Row rows[] = {
      {"brace openers, parsed", Repeat("{", kMillion), 1, 1},
      {"brace openers, copied", Repeat("{", kMillion), 1, 0},
      {"paren openers, parsed", Repeat("(*", kMillion), 1, 0},
      {"paren openers, copied", Repeat("(*", kMillion), 0, 0},
      {"alternating openers, parsed", Repeat("{(* x ", kMillion), 1, 1},
      {"alternating openers, copied", Repeat("{(* x ", kMillion), 0, 0},
      {"alternating openers closed", Repeat("{(* x ", kMillion) + Repeat("*)}", kMillion), 1, 1},
      {"switch list", Wrap("{$", Repeat("r+,", kMillion), "s-} x"), 1, 0},
      {"directive chain", Wrap("{", Repeat("$a+", kMillion), "} x"), 1, 0},
      {"directive chain in parens", Wrap("(*", Repeat("$i-", kMillion), "*) x"), 1, 0},
      {"attribute chain", Wrap("{$c ", Repeat("c ", kMillion), "} x"), 1, 0},
      {"word of megabytes", Wrap("", big_word + " " + shared::LowerCopy(big_word), "\r\n"), 1, 0},
      {"only quotes", Repeat("'", kMillion), 1, 0},
      {"only quotes in a parsed comment", Wrap("{", Repeat("'", kMillion), ""), 1, 1},
      {"only parens", Repeat("(", kMillion), 1, 0},
      {"only at signs", Repeat("@", kMillion), 1, 0},
      {"at signs before a word", Wrap("", Repeat("@", kMillion), "Code"), 1, 0},
      {"NUL bytes", Repeat(std::string("a\0B\0\0", 5), 200000), 1, 1},
      {"bytes 128 to 255", EveryHighByte(), 1, 1},
      {"no final line end", "program p; begin writeln end.", 1, 0},
      {"70,000 lines", SeventyThousandLines(), 1, 0},
      {"empty", "", 1, 1},
  };
  const auto record = testing::BuiltinRecord();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WorkingTable table;
    (void)table.Load(record);
    shared::ConversionSettings settings;
    settings.ParenComments = row.paren;
    settings.BraceComments = row.brace;
    std::string printed;
    shared::Console console(&printed);
    std::uint64_t lines = 0;
    const std::string out = testing::ConvertText(row.source, table, settings, console, &lines);
    ASSERT_EQ(out.size(), row.source.size());
    EXPECT_TRUE(shared::LowerCopy(out) == shared::LowerCopy(row.source));
    EXPECT_EQ(lines, LineEnds(row.source));
    EXPECT_EQ(printed, "");
  }
}

// A word is handled whole however long it is: learned at its first
// occurrence, and every later one takes that spelling.
TEST(HostileInputTest, WordOfMegabytesIsLearnedWhole) {
  const std::string word = Repeat("aBcD", kMillion);
  const auto record = testing::BuiltinRecord();
  WorkingTable table;
  (void)table.Load(record);
  shared::ConversionSettings settings;
  std::string printed;
  shared::Console console(&printed);
  const std::string source = word + " " + shared::LowerCopy(word) + " @" + word + "x";
  EXPECT_TRUE(testing::ConvertText(source, table, settings, console) ==
              word + " " + word + " @" + word + "x");
}

}  // namespace
}  // namespace recaser
