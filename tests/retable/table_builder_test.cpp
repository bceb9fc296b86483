/*
 * Checks how identifiers are ordered and how the finished table is laid out, from single
 * comparisons up to a table filled to its limit. The comparison tests work on hand-made records,
 * because CompareIdentifiers also writes the mark bytes of its two arguments. The build tests turn
 * a word list into a record through BuildFromText, or through ReadText where they bring their own
 * record or need the exit code, and then read it back as groups, bounds or raw bytes. The size
 * figures rest on one rule: an entry takes its text length plus three bytes, and one byte lies
 * before the first entry.
 */
#include "retable/table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "retable_test_util.h"

namespace retable {
namespace {

using retable_test::BuildFromText;
using retable_test::DescribeBounds;
using retable_test::DescribeTable;

// The text must fit in the bytes after kTextOffset, and its length in a single byte. What follows
// the text stays zero.
std::vector<std::uint8_t> MakeRecord(std::string_view text, std::uint8_t mark = 0) {
  std::vector<std::uint8_t> record(kIdentifierRecordSize, 0);
  record[kMarkOffset] = mark;
  record[kLengthOffset] = static_cast<std::uint8_t>(text.size());
  std::memcpy(record.data() + kTextOffset, text.data(), text.size());
  return record;
}

// The "\xE9" row fixes the unsigned comparison: as 233 it sorts after "z" (122), while as a signed
// char it would be -23 and sort before it. When one string is a prefix of the other, the shorter
// comes first.
TEST(CompareStrings, UnsignedBytesThenLength) {
  struct Row {
    const char* a;
    const char* b;
    CompareResult expected;
  };
  const Row rows[] = {
      {"a", "b", CompareResult::Less},     {"b", "a", CompareResult::Greater},
      {"ab", "a", CompareResult::Greater}, {"a", "ab", CompareResult::Less},
      {"", "", CompareResult::Equal},      {"abc", "abc", CompareResult::Equal},
      {"A", "a", CompareResult::Less},     {"\xE9", "z", CompareResult::Greater},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    EXPECT_EQ(CompareStrings(row.a, row.b), row.expected);
  }
}

// Plain lower-case words come first, then "$" words, then words with capitals. Two spellings in
// one group that differ only in case are twins: both get marked, and their bytes decide, so "Byte"
// is greater than "BYTE" because 'y' (121) is above 'Y' (89). If one of the two is marked already,
// the answer is Equal and the marks stay as they were, which is how a third spelling comes to be
// treated as a duplicate.
TEST(CompareIdentifiers, OrderAndCaseTwinMarks) {
  struct Row {
    const char* p;
    const char* q;
    int p_mark, q_mark;  // before
    CompareResult expected;
    int p_after, q_after;
  };
  const Row rows[] = {
      {"begin", "and", 0, 0, CompareResult::Greater, 0, 0},
      {"and", "$ELSE", 0, 0, CompareResult::Less, 0, 0},  // plain words first
      {"$ELSE", "and", 0, 0, CompareResult::Greater, 0, 0},
      {"$DEFINE", "$ELSE", 0, 0, CompareResult::Less, 0, 0},
      {"WriteLn", "$ELSE", 0, 0, CompareResult::Greater, 0, 0},
      // "@" does not make a word other than plain.
      {"@code", "$X", 0, 0, CompareResult::Less, 0, 0},
      // Different groups: no marks.
      {"writeln", "WriteLn", 0, 0, CompareResult::Less, 0, 0},
      {"Byte", "Byte", 0, 0, CompareResult::Equal, 0, 0},
      // Twins are marked and take their exact order.
      {"Byte", "BYTE", 0, 0, CompareResult::Greater, 1, 1},
      {"DX", "Dx", 0, 0, CompareResult::Less, 1, 1},
      {"$x", "$X", 0, 0, CompareResult::Greater, 1, 1},
      {"ByTE", "Byte", 0, 1, CompareResult::Equal, 0, 1},  // a third spelling
      {"ByTE", "Byte", 1, 0, CompareResult::Equal, 1, 0},
      // Plainness first, then lower-case forms.
      {"Zeta", "alpha", 0, 0, CompareResult::Greater, 0, 0},
      {"Zeta", "Alpha", 0, 0, CompareResult::Greater, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.p) + " vs " + row.q);
    // Both records are made anew for each row, since the comparison may set their marks and a mark
    // left over would change the next result.
    auto p = MakeRecord(row.p, row.p_mark);
    auto q = MakeRecord(row.q, row.q_mark);
    EXPECT_EQ(CompareIdentifiers(p.data(), q.data()), row.expected);
    EXPECT_EQ(p[kMarkOffset], row.p_after);
    EXPECT_EQ(q[kMarkOffset], row.q_after);
  }
}

// R, D and B give the data offset of the last byte of each group, and U is the used size, one more
// than B. In the first row "and" and "begin" take 6 + 8 bytes, so R is 14; "$DEFINE" and "$ELSE"
// add 10 + 8 for D32; "WriteLn" adds 10 for B42 and U43. An empty group repeats the bound before
// it, as D does in "and begin".
TEST(BuildIdentifierTable, GroupsBoundsAndMarks) {
  struct Row {
    const char* words;
    // A "*" after a word shows that its mark is set.
    const char* table;
    const char* bounds;
  };
  const Row rows[] = {
      {"begin and $ELSE WriteLn $DEFINE", "R[and begin] D[$DEFINE $ELSE] B[WriteLn]",
       "R14 D32 B42 U43"},
      // Marked as twins when the second spelling arrives; a third spelling
      // is refused; the plain spelling stays unmarked.
      {"Byte BYTE ByTe byte", "R[byte] B[BYTE* Byte*]", "R7 D7 B21 U22"},
      // Twins in different groups are marked by the marking walk, the first
      // record of the Borland group included.
      {"near NEAR $X @Code", "R[near*] D[$X] B[@Code NEAR*]", "R7 D12 B27 U28"},
      {"near NEAR $X", "R[near*] D[$X] B[NEAR*]", "R7 D12 B19 U20"},
      // Without "$" words the bounds still close each group.
      {"begin end if then near NEAR WriteLn Exit",
       "R[begin end if near* then] B[Exit NEAR* WriteLn]", "R33 D33 B57 U58"},
      {"and begin", "R[and begin]", "R14 D14 B14 U15"},
      {"and $X", "R[and] D[$X]", "R6 D11 B11 U12"},
      {"$X", "D[$X]", "R0 D5 B5 U6"},
      {"Foo", "B[Foo]", "R0 D0 B6 U7"},
      {"@abc $X Foo", "R[@abc] D[$X] B[Foo]", "R7 D12 B18 U19"},
      {"", "", "R0 D0 B0 U1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words);
    const auto record = BuildFromText(row.words);
    EXPECT_EQ(DescribeTable(record), row.table);
    EXPECT_EQ(DescribeBounds(record), row.bounds);
    // An empty answer means that the check found nothing to report.
    EXPECT_EQ(shared::CheckTableRecord(record), "");
  }
}

TEST(BuildIdentifierTable, EntryBytesAndClearedDataArea) {
  const auto record = BuildFromText("begin and");
  const auto data = shared::DataArea(std::span<const std::uint8_t>(record));
  // The first 0 is the byte before the entries. Each entry is then two bytes, the text and a
  // closing 0: 1 + 6 + 8 = 15 bytes, with "and" moved ahead of "begin".
  const std::uint8_t expected[] = {0, 0, 0, 'a', 'n', 'd', 0, 0, 0, 'b', 'e', 'g', 'i', 'n', 0};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), data.begin()));
  // The record started out filled with other bytes.
  EXPECT_TRUE(std::all_of(data.begin() + 15, data.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(shared::ReadSettings(record), shared::ConversionSettings{});
}

TEST(BuildIdentifierTable, SettingsInTheRecordAreKept) {
  auto record = retable_test::NewRecord();
  shared::ConversionSettings settings;
  settings.Actions = {1, 2, 3, 4};
  settings.ParenComments = 0;
  settings.SkipExisting = 0;
  // The settings go in before the words are read, so the build has the chance to overwrite them.
  shared::WriteSettings(record, settings);
  (void)retable_test::ReadText(record, "Crt Dos");
  EXPECT_EQ(shared::ReadSettings(record), settings);
  EXPECT_EQ(DescribeTable(record), "B[Crt Dos]");
}

TEST(BuildIdentifierTable, StoreProgressCountsDownTheWordCount) {
  // 20 words: lines at 16 and 0. With two duplicates among 22 words the count
  // ends at 2, and the last line shows 16.
  std::string words, with_duplicates;
  for (int i = 0; i < 20; ++i) words += 'w' + std::to_string(i) + "\r\n";
  with_duplicates = words + "w3\r\nw4\r\n";
  std::string console;
  BuildFromText(words, &console);
  // The four characters skipped are ".\n\r\n", which end the output that comes before the store
  // progress.
  const std::string tail = console.substr(console.find(".\n\r\n") + 4);
  EXPECT_EQ(tail, "Identifiers to store :   16\rIdentifiers to store :    0\r");
  BuildFromText(with_duplicates, &console);
  // Searching from the end finds the second run's progress even if the first run's text still
  // stood in the string.
  EXPECT_EQ(console.substr(console.rfind(".\n\r\n") + 4), "Identifiers to store :   16\r");
}

// Distinct plain words of the given lengths.
std::string WordsOfLengths(const std::vector<std::size_t>& lengths) {
  std::string text;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    std::string word = 'w' + std::to_string(i);
    // The number keeps the words distinct, so a length must leave room for "w" and all its digits;
    // a shorter one would cut "w10" down to "w1".
    word.resize(lengths[i], 'x');
    text += word + "\r\n";
  }
  return text;
}

TEST(BuildIdentifierTable, FillsTheCapacityToTheLastByte) {
  // 930 entries of 66 bytes and one of 59 end exactly at data position 61440.
  std::vector<std::size_t> lengths(930, 63);
  lengths.push_back(56);
  const auto record = BuildFromText(WordsOfLengths(lengths));
  EXPECT_EQ(shared::GetField(record, shared::Field::UsedSize), 61440);
  EXPECT_EQ(shared::CheckTableRecord(record), "");
  // All 931 words must be present: one dropped as a duplicate would leave the table short of its
  // limit.
  EXPECT_EQ(retable_test::Entries(record).size(), 931u);
}

TEST(BuildIdentifierTable, OneByteTooManyStops) {
  std::vector<std::size_t> lengths(930, 63);
  // One letter more than in the test above makes the last entry 60 bytes: 1 + 930 * 66 + 60 =
  // 61441, one past the limit.
  lengths.push_back(57);
  const std::string text = WordsOfLengths(lengths);
  auto record = retable_test::NewRecord();
  const auto run = retable_test::ReadText(record, text);
  EXPECT_EQ(run.exit_code, 1);
  const std::string& output = run.console;
  // The open progress line is ended first.
  const std::string expected =
      "\r\r\nThe table size (61440)is too small to hold this many "
      "identifiers.\r\n";
  // This has to stop the test, because with a shorter output the subtraction below would wrap
  // round and substr would throw.
  ASSERT_GE(output.size(), expected.size());
  EXPECT_EQ(output.substr(output.size() - expected.size()), expected);
}

}  // namespace
}  // namespace retable
