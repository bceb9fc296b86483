// Identifier conversion with the built-in table.
#include "recaser/conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "recaser/builtin_record.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/identifier_table.h"

namespace recaser {
namespace {

using shared::CaseAction;

// Gives each test a fresh table loaded from the built program, with a converter working on it. The
// converter is tied to table_ and settings_, so a test may change the settings between two
// conversions and the next one follows them. Spellings learned by one call stay in table_ for the
// later calls of the same test, which makes the order of calls matter.
class ConversionTest : public ::testing::Test {
 protected:
  ConversionTest() : record_(testing::BuiltinRecord()) { EXPECT_TRUE(table_.Load(record_).ok()); }

  // The converter changes the word in place, so the parameter is taken by value and the changed
  // copy returned.
  std::string Convert(std::string word) {
    converter_.ConvertIdentifier(word);
    return word;
  }
  std::string ConvertDollar(std::string word) {
    converter_.ConvertDollarWord(word);
    return word;
  }
  // Gives all identifier classes the same action, so that a test need not care which class a word
  // falls in.
  void SetAll(CaseAction action) { settings_.Actions.fill(static_cast<std::uint8_t>(action)); }

  std::array<std::uint8_t, shared::kRecordSize> record_;
  WorkingTable table_;
  shared::ConversionSettings settings_;
  std::string printed_;
  // Console output goes into printed_, which is declared first so that it exists when its address
  // is taken.
  shared::Console console_{&printed_};
  // Declared last because it is built from the table, the settings and the console above.
  IdentifierConverter converter_{table_, settings_, console_};
};

// Some words have two spellings in the table, and the way the word is written picks one. In these
// rows two leading capitals give NEAR and Absolute, while "Near" and "aBSOLUTE" give near and
// absolute. "DX" and "Dx" both end as dx.
TEST_F(ConversionTest, TableSpellingsAndCaseTwins) {
  struct Row {
    const char* word;
    const char* expected;
  } rows[] = {
      {"BEGIN", "begin"}, {"Begin", "begin"}, {"writeln", "WriteLn"},   {"Near", "near"},
      {"NEAR", "NEAR"},   {"NEar", "NEAR"},   {"ABSOLUTE", "Absolute"}, {"aBSOLUTE", "absolute"},
      {"DX", "dx"},       {"Dx", "dx"},       {"@result", "@Result"},   {"$a", "$A"},
      {"ifdef", "ifdef"}, {"ycor", "YCor"},   {"_LCLOSE", "_lclose"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(Convert(row.word), row.expected);
  }
}

TEST_F(ConversionTest, ClassComesFromTheGroupBounds) {
  // Reserved lower, Borland upper, Directive first-upper, User as written.
  settings_.Actions = {2, 1, 3, 4};
  // The twins belong to different classes: "Near" matches the reserved entry and is lowered,
  // "NEar" matches the Borland one and is raised.
  EXPECT_EQ(Convert("Near"), "near");  // Reserved
  EXPECT_EQ(Convert("NEar"), "NEAR");  // Borland
  EXPECT_EQ(Convert("writeln"), "WRITELN");
  EXPECT_EQ(ConvertDollar("ifdef"), "Ifdef");  // Directive
  EXPECT_EQ(Convert("myThing"), "myThing");    // User
}

// A word the table lacks is added as first written, and later uses in another case are changed to
// that spelling.
TEST_F(ConversionTest, UserIdentifiersKeepTheirFirstSpelling) {
  EXPECT_EQ(Convert("MyVar"), "MyVar");
  EXPECT_EQ(Convert("MYVAR"), "MyVar");
  EXPECT_EQ(Convert("myvar"), "MyVar");
  // The action outranks the learned spelling: the table still holds MyVar, but the result is all
  // capitals.
  SetAll(CaseAction::UpperCase);
  EXPECT_EQ(Convert("MyVar"), "MYVAR");
}

// "@MyProc" teaches the name without its sign, so a plain "myproc" then becomes MyProc. "@@code"
// gets the table's Code after both signs, and a word made only of signs comes back unchanged.
TEST_F(ConversionTest, AtSignsAreStrippedOneByOne) {
  EXPECT_EQ(Convert("@MyProc"), "@MyProc");
  EXPECT_EQ(Convert("myproc"), "MyProc");
  EXPECT_EQ(Convert("@@x"), "@@x");
  EXPECT_EQ(Convert("@@X"), "@@X");
  EXPECT_EQ(Convert("@@@"), "@@@");
  EXPECT_EQ(Convert("@@code"), "@@Code");
}

// FirstUpper raises the first letter and leaves the rest, so "writeLN" becomes WriteLN;
// LowerFirstUpper lowers the rest too. UseTableFirstUpper starts from the table's begin and gives
// Begin. A value outside the listed actions, here 9, leaves the word as written.
TEST_F(ConversionTest, EveryAction) {
  struct Row {
    CaseAction action;
    const char* word;
    const char* expected;
  } rows[] = {
      {CaseAction::UseTable, "WRITELN", "WriteLn"},
      {CaseAction::UpperCase, "WriteLn", "WRITELN"},
      {CaseAction::LowerCase, "WriteLn", "writeln"},
      {CaseAction::FirstUpper, "writeLN", "WriteLN"},
      {CaseAction::AsWritten, "wRiTeLn", "wRiTeLn"},
      {CaseAction::UseTableFirstUpper, "BEGIN", "Begin"},
      {CaseAction::LowerFirstUpper, "wRITELN", "Writeln"},
      {static_cast<CaseAction>(9), "wRiTeLn", "wRiTeLn"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    SetAll(row.action);
    EXPECT_EQ(Convert(row.word), row.expected);
  }
  // The same two rules hold for a word that is not in the built-in table.
  SetAll(CaseAction::FirstUpper);
  EXPECT_EQ(Convert("myVAR"), "MyVAR");
  SetAll(CaseAction::LowerFirstUpper);
  EXPECT_EQ(Convert("myVAR"), "Myvar");
}

// The index must answer what a leftmost search of the key copy answers, and
// for the next entry what the search after the first match answers.
TEST_F(ConversionTest, IndexAgreesWithSearchingTheKeyCopy) {
  // Adds 300 distinct names, so that learned entries are compared as well as loaded ones.
  for (int i = 0; i < 300; ++i) Convert("Learned" + std::to_string(i * 7919));
  const auto keys = table_.KeyCopy();
  std::size_t entries = 0;
  shared::TableEntries walk(keys, keys.size());
  for (shared::TableEntry e; walk.Next(e);) {
    const std::string word(e.text.begin(), e.text.end());
    // The zero bytes on both sides let only whole entries match, not a word that is part of a
    // longer one.
    const std::string framed = std::string(1, '\0') + word + std::string(1, '\0');
    const std::size_t first = shared::SearchBuffer(framed, keys);
    // A result of 0 means not found. The second search starts beyond the start of the first match,
    // so it cannot return that match again.
    const std::size_t second = first == 0 ? 0 : shared::SearchBufferFrom(first + 2, framed, keys);
    const WorkingTable::Match match = table_.Find(word);
    ASSERT_EQ(match.first, first) << word;
    ASSERT_EQ(match.second, second) << word;
    ++entries;
  }
  // The walk also stops at a malformed entry; an empty fault text shows that it reached the end.
  EXPECT_EQ(*walk.fault(), 0) << walk.fault();
  const std::span<const std::uint8_t> record(record_);
  std::size_t loaded = 0;
  shared::TableEntries builtin(shared::DataArea(record),
                               shared::GetField(record, shared::Field::UsedSize));
  for (shared::TableEntry e; builtin.Next(e);) ++loaded;
  // Counting the record's own entries separately shows that the walk skipped none and that each of
  // the 300 names was added once.
  EXPECT_EQ(entries, loaded + 300u);
}

TEST_F(ConversionTest, LearningHasNoCeiling) {
  std::vector<std::string> words;
  // Each name has at least 21 characters, so 20000 of them need over 420000 bytes, far beyond the
  // 65280 checked below.
  for (int i = 0; i < 20000; ++i) words.push_back("UserIdentifierNumber" + std::to_string(i));
  for (const std::string& w : words) EXPECT_EQ(Convert(w), w);
  EXPECT_GT(table_.UsedSize(), 65280u);
  // Looking the names up in capitals after all are learned shows that growth lost no earlier
  // entry: a lost one would come back in capitals.
  for (const std::string& w : words) ASSERT_EQ(Convert(shared::UpperCopy(w)), w);
  EXPECT_FALSE(table_.FullReported);
}

}  // namespace
}  // namespace recaser

#include <random>

#include "recaser/convert_text.h"

namespace recaser {
namespace {

// Whatever the input and the settings, only the letter case of ASCII letters
// may change.
TEST_F(ConversionTest, OnlyLetterCaseChanges) {
  // Comment openers and closers, quotes and "$" are separate pieces, so random joins give unclosed
  // and wrongly nested comments and strings, along with bytes outside ASCII.
  static constexpr std::string_view kPieces[] = {"begin",   "End",
                                                 "WRITELN", "{",
                                                 "}",       "(*",
                                                 "*)",      "(",
                                                 "*",       "'",
                                                 "$",       "{$I ",
                                                 "{$r+,",   "{$ifdef ",
                                                 "Debug",   "@",
                                                 "@@",      "\r\n",
                                                 "\n",      " ",
                                                 "x",       "\xff",
                                                 "\xe9",    "#$0d",
                                                 ";",       "{$c moveable ",
                                                 "(*$I ",   "MyVar",
                                                 "myvar",   "@Result",
                                                 "1.5e10",  "\t",
                                                 "_x1",     "//",
                                                 "&",       "&begin"};
  // The fixed seed gives the same rounds in each run, so a failure can be repeated. The table is
  // kept between rounds, so words learned in one affect the next.
  std::mt19937 random(99);
  for (int round = 0; round < 3000; ++round) {
    std::string source;
    const int pieces = random() % 60;
    for (int i = 0; i < pieces; ++i) source += kPieces[random() % std::size(kPieces)];
    for (auto& action : settings_.Actions) action = random() % 8;
    settings_.ParenComments = random() & 1;
    settings_.BraceComments = random() & 1;
    const std::string result = testing::ConvertText(source, table_, settings_, console_);
    // Equal lowered copies mean that no byte was added, lost or moved, only changed in case.
    ASSERT_EQ(shared::LowerCopy(result), shared::LowerCopy(source)) << source;
  }
}

}  // namespace
}  // namespace recaser

namespace recaser {
namespace {

// Words in a line comment or after "&" are neither converted nor learned: a
// comment that mentions a class before its declaration must not respell it.
TEST_F(ConversionTest, LineCommentsAndEscapedNamesTeachNothing) {
  // Had the comment taught TSHAPE, the declaration of TShape would be respelled. Likewise "&MyVar"
  // teaches nothing, so "myvar" is the first spelling and MYVAR follows it. The apostrophe in
  // "don't" must not open a string that hides the next lines.
  const std::string source =
      "// a TSHAPE is drawn; don't\r\n"
      "TShape = class end; &BEGIN: TSHAPE;\r\n"
      "&MyVar := myvar + MYVAR; mov &Dx, dx\r\n";
  EXPECT_EQ(testing::ConvertText(source, table_, settings_, console_),
            "// a TSHAPE is drawn; don't\r\n"
            "TShape = class end; &BEGIN: TShape;\r\n"
            "&MyVar := myvar + myvar; mov &Dx, dx\r\n");
}

}  // namespace
}  // namespace recaser
