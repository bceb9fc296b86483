// A word list read at run time must be the table retable lays out from the
// same list: the same entries at the same positions, the same marks, and
// the same answers for every word, case twins included.
#include "recaser/word_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "recaser/builtin_record.h"
#include "recaser/working_table.h"
#include "retable/identifier_reader.h"
#include "retable/table_builder.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace recaser {
namespace {

const std::string kTp7 = RECASER_SOURCE_DIR "/data/RECASER.TXT";
const std::string kFpc = RECASER_SOURCE_DIR "/data/fpc.txt";

// A laid-out table as the expectation: data position k is data[k - 1].
struct Expected {
  std::vector<std::uint8_t> data;
  std::size_t reserved_end, directive_end, borland_end;
};

// What retable writes into recaser for the list at `path`.
std::vector<std::uint8_t> RecordRetableWrites(const std::string& path) {
  std::vector<std::uint8_t> record(shared::kRecordSize);
  shared::InitIdentifierTable(record);
  std::string captured;
  shared::Console console(&captured);
  shared::Reporter reporter(console);
  shared::TextInput input;
  EXPECT_TRUE(input.OpenFile(path).ok());
  EXPECT_TRUE(retable::ReadIdentifierFile(record, input, reporter).status.ok());
  return record;
}

Expected FromRecord(std::span<const std::uint8_t> record) {
  using shared::Field;
  const auto data = shared::DataArea(record).first(shared::GetField(record, Field::UsedSize));
  return {{data.begin(), data.end()},
          shared::GetField(record, Field::ReservedEnd),
          shared::GetField(record, Field::DirectiveEnd),
          shared::GetField(record, Field::BorlandEnd)};
}

// retable's layout of a list too large for a record.
Expected LaidOut(const std::string& path) {
  std::string captured;
  shared::Console console(&captured);
  shared::Reporter reporter(console);
  shared::TextInput input;
  EXPECT_TRUE(input.OpenFile(path).ok());
  retable::IdentifierReader reader(reporter);
  EXPECT_TRUE(retable::ReadWords(input, reader).ok());
  retable::TableLayout layout;
  EXPECT_TRUE(retable::LayOutTable(reader.IdentifierTree, reader.WordCount, reporter, layout).ok());
  layout.Data.resize(layout.UsedSize);
  return {layout.Data, layout.ReservedEnd, layout.DirectiveEnd, layout.BorlandEnd};
}

// Entry by entry: position, Mark and spelling, and what a lookup of the word
// answers (its first entry and the next one of the same word, as a leftmost
// search of the lower-cased copy would). Answers how many words the table
// holds in two spellings or more.
std::size_t ExpectSameTable(const Expected& want, const WorkingTable& table) {
  EXPECT_EQ(table.UsedSize(), want.data.size());
  if (table.UsedSize() != want.data.size()) return 0;
  EXPECT_EQ(table.ReservedEnd(), want.reserved_end);
  EXPECT_EQ(table.DirectiveEnd(), want.directive_end);
  EXPECT_EQ(table.BorlandEnd(), want.borland_end);
  std::map<std::string, std::vector<std::size_t>> positions;
  shared::TableEntries walk(want.data, want.data.size());
  for (shared::TableEntry e; walk.Next(e);) {
    const std::string text(e.text.begin(), e.text.end());
    EXPECT_EQ(table.MarkAt(e.position), e.mark) << text;
    EXPECT_EQ(std::memcmp(table.SpellingAt(e.position), e.text.data(), e.text.size()), 0) << text;
    positions[shared::LowerCopy(text)].push_back(e.position);
  }
  EXPECT_EQ(*walk.fault(), 0) << walk.fault();
  std::size_t twins = 0;
  for (const auto& [word, at] : positions) {
    const WorkingTable::Match match = table.Find(word);
    EXPECT_EQ(match.first, at[0]) << word;
    EXPECT_EQ(match.second, at.size() > 1 ? at[1] : 0) << word;
    twins += at.size() > 1;
  }
  return twins;
}

TEST(WordListTest, TableReadAtRunTimeIsTheOneRetableWrites) {
  const std::vector<std::uint8_t> record = RecordRetableWrites(kTp7);
  const auto builtin = testing::BuiltinRecord();
  ASSERT_TRUE(std::equal(record.begin(), record.end(), builtin.begin()));
  const Expected tp7 = FromRecord(record);
  const Expected fpc = LaidOut(kFpc);

  // A run loads the table inside recaser first, then the list over it.
  WorkingTable table;
  ASSERT_TRUE(table.Load(builtin).ok());
  WordListLoad load = LoadWordList(kTp7, table);
  ASSERT_TRUE(load.status.ok()) << load.status.text();
  EXPECT_GT(ExpectSameTable(tp7, table), 40u);  // "byte" and "Byte", "NEAR" and "near", ...

  // One list over another, and a list into a table that held none.
  for (const auto& [path, want] : {std::pair{kFpc, &fpc}, std::pair{kTp7, &tp7}}) {
    SCOPED_TRACE(path);
    load = LoadWordList(path, table);
    ASSERT_TRUE(load.status.ok()) << load.status.text();
    ExpectSameTable(*want, table);
    WorkingTable fresh;
    ASSERT_TRUE(LoadWordList(path, fresh).status.ok());
    ExpectSameTable(*want, fresh);
  }
}

}  // namespace
}  // namespace recaser
