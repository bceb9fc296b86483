// The default word list in data/RECASER.TXT and the built-in table laid out
// from it, in memory and inside the built recaser executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "retable_test_util.h"
#include "shared/buffer_search.h"

namespace retable {
namespace {

using retable_test::BuildFromText;
using retable_test::Entries;
using shared::Field;
using shared::GetField;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& ListText() {
  static const std::string text = ReadWholeFile(RECASER_SOURCE_DIR "/data/RECASER.TXT");
  return text;
}

std::vector<std::string> ListWords() {
  std::istringstream in(ListText());
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::vector<std::string> Split(const char* words) {
  std::istringstream in(words);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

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
      ASSERT_TRUE(ordinary || first_only || dot);
    }
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(lines, 4145u);
  auto words = ListWords();
  std::sort(words.begin(), words.end());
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
  EXPECT_EQ(two, 44u);
  EXPECT_EQ(three, (std::vector<std::string>{"dx", "hdc", "offset"}));
}

TEST_F(BuiltInTable, Header) {
  EXPECT_EQ(shared::CheckTableRecord(record()), "");
  EXPECT_EQ(shared::ReadSettings(record()), shared::ConversionSettings{});
  EXPECT_EQ(retable_test::DescribeBounds(record()), "R2516 D3075 B52700 U52701");
  EXPECT_EQ(GetField(record(), Field::Capacity), 61440);
  EXPECT_EQ(GetField(record(), Field::Spare), 0);
  EXPECT_EQ(console_.find("Duplicate"), std::string::npos);
  EXPECT_NE(console_.find("(4145 identifiers)"), std::string::npos);
}

TEST_F(BuiltInTable, GroupsPositionsAndStoredOrder) {
  const auto entries = Entries(record());
  std::size_t per_class[4] = {};
  std::map<std::string, std::size_t> position;
  std::vector<std::string> stored;
  for (const auto& e : entries) {
    ++per_class[static_cast<int>(shared::ClassOfPosition(e.position, 2516, 3075, 52700))];
    position[e.text] = e.position;
    stored.push_back(e.text);
  }
  EXPECT_EQ(per_class[static_cast<int>(shared::IdentifierClass::Reserved)], 337u);
  EXPECT_EQ(per_class[static_cast<int>(shared::IdentifierClass::Directive)], 70u);
  EXPECT_EQ(per_class[static_cast<int>(shared::IdentifierClass::Borland)], 3738u);
  EXPECT_EQ(per_class[static_cast<int>(shared::IdentifierClass::User)], 0u);
  EXPECT_EQ(position["_lclose"], 3u);
  EXPECT_EQ(position["$A"], 2519u);
  EXPECT_EQ(position["@Code"], 3078u);
  EXPECT_EQ(position["YStart"], 52694u);
  EXPECT_EQ(stored.front(), "_lclose");
  EXPECT_EQ(stored.back(), "YStart");
  // The file keeps the words in the order the table stores them.
  EXPECT_EQ(stored, ListWords());
}

TEST_F(BuiltInTable, MarkedEntries) {
  std::vector<std::string> marked;
  std::map<std::string, int> mark;
  for (const auto& e : Entries(record())) {
    if (e.mark != 0) marked.push_back(e.text);
    mark[e.text] = e.mark;
  }
  EXPECT_EQ(marked, Split(kMarkedEntries));
  EXPECT_EQ(marked.size(), 94u);
  EXPECT_EQ(mark["dx"], 0);
  EXPECT_EQ(mark["hdc"], 0);
  EXPECT_EQ(mark["offset"], 0);
}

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
  EXPECT_EQ(GetField(table, Field::ReservedEnd), 2516);
  EXPECT_EQ(GetField(table, Field::DirectiveEnd), 2516);
  EXPECT_EQ(GetField(table, Field::BorlandEnd), 52700 - (3075 - 2516));
  std::size_t marks = 0;
  for (const auto& e : Entries(table)) {
    marks += e.mark;
    const auto c =
        shared::ClassOfPosition(e.position, 2516, 2516, GetField(table, Field::BorlandEnd));
    const bool plain = shared::LowerCopy(e.text) == e.text;
    EXPECT_EQ(c, plain ? shared::IdentifierClass::Reserved : shared::IdentifierClass::Borland)
        << e.text;
  }
  EXPECT_EQ(marks, 94u);
}

TEST_F(BuiltInTable, CarriedByTheBuiltRecaserExecutable) {
  const std::string exe = ReadWholeFile(RECASER_EXE);
  ASSERT_FALSE(exe.empty()) << "cannot read " << RECASER_EXE;
  const std::string signature = {'\xFE', 'K', 'A', 'Z', 'M', 'O', '\xFE'};
  const std::size_t at = exe.find(signature);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(exe.find(signature, at + 1), std::string::npos) << "the signature occurs twice";
  ASSERT_GE(at, 1u);
  ASSERT_LE(at - 1 + shared::kRecordSize, exe.size());
  const std::vector<std::uint8_t> block(exe.begin() + (at - 1),
                                        exe.begin() + (at - 1 + shared::kRecordSize));
  EXPECT_EQ(retable_test::DescribeBounds(block), "R2516 D3075 B52700 U52701");
  EXPECT_TRUE(block == record()) << "the block differs from the table laid out from the list";
}

}  // namespace
}  // namespace retable
