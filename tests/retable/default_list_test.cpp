// The default word list in data/RECASER.TXT and the built-in table laid out
// from it, in memory and inside the built recaser executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "retable/table_builder.h"
#include "retable_test_util.h"
#include "shared/buffer_search.h"
#include "test_util.h"

namespace retable {
namespace {

using retable_test::BuildFromText;
using retable_test::Entries;
using shared::Field;
using shared::GetField;

const std::string& ListText() {
  static const std::string text = test_util::ReadFile(RECASER_SOURCE_DIR "/data/RECASER.TXT");
  return text;
}

// Splits at white space, which takes in CR as well as LF, so no word carries a stray CR. The order
// of the file is kept, and some tests compare against it.
std::vector<std::string> ListWords() {
  std::istringstream in(ListText());
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::vector<std::string> Split(const char* words) {
  std::istringstream in(words);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// What the layout of the list must come to, computed from the list itself:
// every word stored once, in its group, in the order of the file.
struct ListFigures {
  std::size_t per_group[3] = {};  // Reserved, Directive, Borland words
  std::size_t bound[3] = {};      // ReservedEnd, DirectiveEnd, BorlandEnd
  std::set<std::string> marked;   // case twins in different groups
};

// Works without the table builder's layout: from the builder it takes just the group of each word.
// Sizes and marks are added up here, so a slip in the layout code shows as a difference.
ListFigures FiguresOfList() {
  ListFigures f;
  std::size_t bytes[3] = {};
  std::map<std::string, std::vector<std::string>> spellings;
  for (const std::string& w : ListWords()) {
    // The group serves as an index into per_group and bytes, in the order Reserved, Directive,
    // Borland.
    const auto g =
        static_cast<int>(GroupOfText({reinterpret_cast<const std::uint8_t*>(w.data()), w.size()}));
    ++f.per_group[g];
    bytes[g] += w.size() + 3;  // Mark, zero, the word, zero
    spellings[shared::LowerCopy(w)].push_back(w);
  }
  // Each bound is the running total of bytes up to the end of its group. With the shipped list the
  // 337 reserved words come to 2516 bytes, and the 70 directives add 559 to make 3075.
  f.bound[0] = bytes[0];
  f.bound[1] = f.bound[0] + bytes[1];
  f.bound[2] = f.bound[1] + bytes[2];
  // Outside the plain lower-case group a word has at most two spellings,
  // marked as a pair; a lone one pairs with its plain lower-case twin.
  for (const auto& [lower, list] : spellings) {
    std::vector<std::string> others;
    bool plain = false;
    for (const std::string& w : list) {
      // Words with a dollar sign count as others even if they equal their lower-case copy, since
      // they belong to the directives and not to the plain words.
      if (w == lower && w[0] != '$')
        plain = true;
      else
        others.push_back(w);
    }
    // Two such spellings are marked whether or not a plain one exists. For DX, Dx and dx the marks
    // go to DX and Dx, and dx stays unmarked.
    if (others.size() == 2) f.marked.insert(others.begin(), others.end());
    // The pair here is one plain and one other spelling, such as absolute and Absolute, and both
    // get the mark.
    if (others.size() == 1 && plain && others[0][0] != '$') {
      f.marked.insert(others[0]);
      f.marked.insert(lower);
    }
  }
  return f;
}

// Must keep the form of retable_test::DescribeBounds, as the two strings are compared whole. Used
// size is one more than the last bound, so an empty list would give "R0 D0 B0 U1".
std::string Bounds(const ListFigures& f) {
  // Piece by piece: GCC 12 warns, wrongly, of an overlap when a literal is
  // put in front of a number's string.
  std::string bounds = "R";
  const char* const names[] = {" D", " B", " U"};
  const std::size_t values[] = {f.bound[1], f.bound[2], f.bound[2] + 1};
  bounds += std::to_string(f.bound[0]);
  for (int i = 0; i < 3; ++i) {
    bounds += names[i];
    bounds += std::to_string(values[i]);
  }
  return bounds;
}

// The order matters: this is compared as a sequence with the marked entries as the table stores
// them, the plain lower-case group first and the Borland group behind it. Each piece needs its
// closing blank, or the last word would run into the first word of the next piece.
const char kMarkedEntries[] =
    "absolute and cx dec far hwnd inc index int name near not or private "
    "reserved shl shr str "
    "string time top type x x1 x2 xor y y1 y2 "
    "Absolute AND BYTE Byte CX Dec DX Dx FAR FileName Filename FParity fParity "
    "HDC hDC "
    "HInstance hInstance HMenu hMenu HWnd ID Id Inc Index Int LongInt Longint "
    "MaxLongInt "
    "MaxLongint Name NEAR NOT OFFSET Offset OR OutPut Output Private PTR Ptr "
    "RecTangle "
    "Rectangle Reserved SEG Seg SHL SHR SOUND Sound Str String TemplateName "
    "Templatename Time "
    "Top TYPE WORD Word X X1 X2 XOR Y Y1 Y2";

// The table is laid out once for the suite and handed to the tests as const, so no test can change
// what the next one sees. The text written to the console during that one run is kept beside it,
// for Header to read.
class BuiltInTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    record_ = new std::vector<std::uint8_t>(BuildFromText(ListText(), &console_));
  }
  static void TearDownTestSuite() {
    delete record_;
    record_ = nullptr;
  }
  static const std::vector<std::uint8_t>& record() { return *record_; }

  static std::vector<std::uint8_t>* record_;
  static std::string console_;
};
std::vector<std::uint8_t>* BuiltInTable::record_ = nullptr;
std::string BuiltInTable::console_;

TEST(DefaultList, OneWordALineWithCrLf) {
  const std::string& text = ListText();
  ASSERT_FALSE(text.empty());
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    // A line ended by LF alone is not found here. Its LF then becomes part of the word and fails
    // the character check below.
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the last line has no CR LF";
    const std::string word = text.substr(start, end - start);
    SCOPED_TRACE(word);
    ASSERT_GE(word.size(), 1u);
    ASSERT_LE(word.size(), 27u);
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      const bool ordinary = std::isalnum(static_cast<unsigned char>(c)) || c == '_';
      const bool first_only = i == 0 && (c == '$' || c == '@');
      const bool dot = c == '.' && (word == "$SYSTEM.TPS" || word == "$TURBO.TPL");
      // A dollar or at sign may stand only in front, and a dot is allowed in two file names alone.
      // New words with other characters need this rule changed first.
      ASSERT_TRUE(ordinary || first_only || dot);
    }
    ++lines;
    start = end + 2;
  }
  auto words = ListWords();
  // Equal counts mean that no line holds two words.
  EXPECT_EQ(lines, words.size());
  std::sort(words.begin(), words.end());
  // After sorting, equal words are neighbours. Case matters here: Byte and BYTE may both stand in
  // the list, but not Byte twice.
  EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end());
}

TEST(DefaultList, SpellingsOfOneIdentifier) {
  std::map<std::string, std::vector<std::string>> spellings;
  for (const std::string& w : ListWords()) spellings[shared::LowerCopy(w)].push_back(w);
  std::size_t two = 0;
  std::vector<std::string> three;
  for (const auto& [lower, list] : spellings) {
    if (list.size() == 2) ++two;
    if (list.size() == 3) three.push_back(lower);
    EXPECT_LE(list.size(), 3u) << lower;
  }
  // Three spellings: the plain one and a marked pair.
  const ListFigures figures = FiguresOfList();
  // The mark links exactly two spellings, so of three the plain one must go without.
  for (const std::string& lower : three) EXPECT_EQ(figures.marked.count(lower), 0u) << lower;
}

TEST_F(BuiltInTable, Header) {
  EXPECT_EQ(shared::CheckTableRecord(record()), "");
  EXPECT_EQ(shared::ReadSettings(record()), shared::ConversionSettings{});
  EXPECT_EQ(retable_test::DescribeBounds(record()), Bounds(FiguresOfList()));
  EXPECT_EQ(GetField(record(), Field::Capacity), 61440);
  EXPECT_EQ(GetField(record(), Field::Spare), 0);
  EXPECT_EQ(console_.find("Duplicate"), std::string::npos);
  const std::string count = std::to_string(ListWords().size()) + " identifiers)";
  EXPECT_NE(console_.find(count), std::string::npos);
  // Without this check a longer number would pass, as "4145 identifiers)" is also the end of
  // "14145 identifiers)".
  EXPECT_EQ(console_[console_.find(count) - 1], '(');
}

// The figures of the shipped list, pinned on purpose: a change to the list
// that moves them must be deliberate. Every other test here computes its
// expectations from the list.
TEST_F(BuiltInTable, ShippedListFigures) {
  EXPECT_EQ(ListWords().size(), 4145u);
  EXPECT_EQ(retable_test::DescribeBounds(record()), "R2516 D3075 B52700 U52701");
  const ListFigures figures = FiguresOfList();
  EXPECT_EQ(figures.per_group[0], 337u);
  EXPECT_EQ(figures.per_group[1], 70u);
  EXPECT_EQ(figures.per_group[2], 3738u);
  // Keyed by the exact spelling. A word missing from the table reads as position 0, which none of
  // the expected positions is, so it fails below.
  std::map<std::string, std::size_t> position;
  std::vector<std::string> marked;
  for (const auto& e : Entries(record())) {
    position[e.text] = e.position;
    if (e.mark != 0) marked.push_back(e.text);
  }
  EXPECT_EQ(position["_lclose"], 3u);
  // The first word of a group stands three behind the bound before it: 2516 + 3 here, and 3075 + 3
  // for @Code. At the far end YStart has six letters, and 52694 + 6 is the last bound, 52700.
  EXPECT_EQ(position["$A"], 2519u);
  EXPECT_EQ(position["@Code"], 3078u);
  EXPECT_EQ(position["YStart"], 52694u);
  EXPECT_EQ(marked, Split(kMarkedEntries));
  // Agrees with the counts below: 44 words with two spellings give 88 marked entries, and the
  // three words with three spellings add a pair each, which makes 94.
  EXPECT_EQ(marked.size(), 94u);
  std::map<std::string, std::size_t> spellings;
  for (const std::string& w : ListWords()) ++spellings[shared::LowerCopy(w)];
  std::size_t two = 0;
  std::vector<std::string> three;
  for (const auto& [lower, count] : spellings) {
    two += count == 2;
    if (count == 3) three.push_back(lower);
  }
  EXPECT_EQ(two, 44u);
  EXPECT_EQ(three, (std::vector<std::string>{"dx", "hdc", "offset"}));
}

TEST_F(BuiltInTable, GroupsPositionsAndStoredOrder) {
  const ListFigures figures = FiguresOfList();
  std::size_t per_class[4] = {};
  std::vector<std::string> stored;
  std::size_t next_position = 3;  // behind data position 1 and the first Mark
  for (const auto& e : Entries(record())) {
    ++per_class[static_cast<int>(
        shared::ClassOfPosition(e.position, figures.bound[0], figures.bound[1], figures.bound[2]))];
    EXPECT_EQ(e.position, next_position) << e.text;
    // Each entry takes its letters and three bytes more. The first word, _lclose, stands at 3 and
    // has seven letters, so the next must stand at 13.
    next_position += e.text.size() + 3;
    stored.push_back(e.text);
  }
  EXPECT_EQ(per_class[static_cast<int>(shared::IdentifierClass::Reserved)], figures.per_group[0]);
  EXPECT_EQ(per_class[static_cast<int>(shared::IdentifierClass::Directive)], figures.per_group[1]);
  EXPECT_EQ(per_class[static_cast<int>(shared::IdentifierClass::Borland)], figures.per_group[2]);
  // A User entry would be one lying beyond the last bound.
  EXPECT_EQ(per_class[static_cast<int>(shared::IdentifierClass::User)], 0u);
  // The file keeps the words in the order the table stores them.
  EXPECT_EQ(stored, ListWords());
}

TEST_F(BuiltInTable, MarkedEntries) {
  std::set<std::string> marked;
  for (const auto& e : Entries(record()))
    if (e.mark != 0) marked.insert(e.text);
  EXPECT_EQ(marked, FiguresOfList().marked);
}

// The builder sorts for itself: the same words in another order must give the same record, byte
// for byte. The shuffles start from a fixed seed, and each round shuffles the result of the one
// before.
TEST_F(BuiltInTable, InsertionOrderDoesNotMatter) {
  auto words = ListWords();
  std::reverse(words.begin(), words.end());
  EXPECT_TRUE(BuildFromText(retable_test::AsIdentifierFile(words)) == record()) << "reversed";
  std::mt19937 random(4145);
  for (int round = 0; round < 3; ++round) {
    std::shuffle(words.begin(), words.end(), random);
    EXPECT_TRUE(BuildFromText(retable_test::AsIdentifierFile(words)) == record())
        << "shuffle " << round;
  }
}

TEST_F(BuiltInTable, ListWithoutDollarWordsKeepsItsClassesAndMarks) {
  auto words = ListWords();
  std::erase_if(words, [](const std::string& w) { return w[0] == '$'; });
  const auto table = BuildFromText(retable_test::AsIdentifierFile(words));
  const std::size_t reserved_end = GetField(record(), Field::ReservedEnd);
  // The bytes between the first two bounds are those of the dollar words. Without these words the
  // Directive group is empty, its bound falls on ReservedEnd, and the Borland group moves down by
  // this amount, 3075 - 2516 = 559 for the shipped list.
  const std::size_t dollar_bytes = GetField(record(), Field::DirectiveEnd) - reserved_end;
  EXPECT_EQ(GetField(table, Field::ReservedEnd), reserved_end);
  EXPECT_EQ(GetField(table, Field::DirectiveEnd), reserved_end);
  EXPECT_EQ(GetField(table, Field::BorlandEnd),
            GetField(record(), Field::BorlandEnd) - dollar_bytes);
  std::size_t marks = 0, all_marks = 0;
  for (const auto& e : Entries(record())) all_marks += e.mark;
  for (const auto& e : Entries(table)) {
    marks += e.mark;
    // ReservedEnd is given twice because the Directive range is empty, so an entry can only be
    // Reserved, when it is plain lower case, or Borland.
    const auto c = shared::ClassOfPosition(e.position, reserved_end, reserved_end,
                                           GetField(table, Field::BorlandEnd));
    const bool plain = shared::LowerCopy(e.text) == e.text;
    EXPECT_EQ(c, plain ? shared::IdentifierClass::Reserved : shared::IdentifierClass::Borland)
        << e.text;
  }
  // The sums agree only if no dollar word carried a mark and no other word gained or lost one.
  EXPECT_EQ(marks, all_marks);
}

TEST_F(BuiltInTable, CarriedByTheBuiltRecaserExecutable) {
  const std::string exe = test_util::ReadFile(RECASER_EXE);
  ASSERT_FALSE(exe.empty()) << "cannot read " << RECASER_EXE;
  const std::string signature = {'\xFE', 'K', 'A', 'Z', 'M', 'O', '\xFE'};
  // The record starts one byte before the signature, which is why the block is cut from at - 1.
  // The two checks on at keep that cut inside the file, and a second signature would leave it open
  // which record is meant.
  const std::size_t at = exe.find(signature);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(exe.find(signature, at + 1), std::string::npos) << "the signature occurs twice";
  ASSERT_GE(at, 1u);
  ASSERT_LE(at - 1 + shared::kRecordSize, exe.size());
  const std::vector<std::uint8_t> block(exe.begin() + (at - 1),
                                        exe.begin() + (at - 1 + shared::kRecordSize));
  // The bounds come first because they print as a short text, which tells more than the plain yes
  // or no of the comparison below.
  EXPECT_EQ(retable_test::DescribeBounds(block), retable_test::DescribeBounds(record()));
  EXPECT_TRUE(block == record()) << "the block differs from the table laid out from the list";
}

}  // namespace
}  // namespace retable
