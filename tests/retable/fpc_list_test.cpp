// The word list for Free Pascal and Delphi code, data/fpc.txt: its generator
// makes it again from the Free Pascal sources, retable's reader takes it
// without a word of complaint, and it has one spelling per word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "retable/identifier_reader.h"
#include "retable/table_builder.h"
#include "retable_test_util.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace retable {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps each CR LF as it stands, which the line end checks need. A file that cannot be
// opened gives an empty string and no error, so callers have to test for that.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& ListText() {
  static const std::string text = ReadWholeFile(RECASER_SOURCE_DIR "/data/fpc.txt");
  return text;
}

// The words of the list, its one comment left out.
std::vector<std::string> ListWords() {
  std::string text = ListText();
  const std::size_t open = text.find('{');
  // Erases from the opening brace up to and including the closing one: with braces at 0 and 3 that
  // is 3 + 1 - 0 = 4 characters.
  if (open != std::string::npos) text.erase(open, text.find('}', open) + 1 - open);
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

TEST(FpcList, GeneratorMakesTheCommittedList) {
  const fs::path sources = "/usr/share/fpcsrc";
  if (!fs::is_directory(sources))
    GTEST_SKIP() << "no Free Pascal sources in " << sources << ": the list cannot be made again";
  // The process number in the name keeps test runs going on at the same time from writing to one
  // file.
  const fs::path made = fs::temp_directory_path() / ("fpc_list_" + std::to_string(getpid()));
  // The generator gets three arguments: the sources, the default word list and the file to write.
  // The default list is an input, so a change to data/RECASER.TXT can make this test fail as well.
  const std::string command = std::string("'") + MAKE_FPC_LIST_EXE + "' " + sources.string() +
                              " '" RECASER_SOURCE_DIR "/data/RECASER.TXT' '" + made.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string text = ReadWholeFile(made);
  // Removed before the comparison, so that a difference leaves nothing behind in the temporary
  // directory.
  fs::remove(made);
  EXPECT_TRUE(text == ListText()) << "data/fpc.txt differs from what make_fpc_list makes now";
}

TEST(FpcList, ReaderTakesItWithoutAMessage) {
  const std::string& text = ListText();
  ASSERT_FALSE(text.empty());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // The test of i comes first, since an LF at the very start has no byte before it.
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
    }
  }
  EXPECT_TRUE(text.ends_with("\r\n"));

  std::string console;
  shared::Console out(&console);
  shared::Reporter reporter(out);
  shared::TextInput input;
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  IdentifierReader reader(reporter);
  EXPECT_TRUE(ReadWords(input, reader).ok());
  // The text must be flushed out of the console before the string is searched, or a message still
  // held back would be missed.
  out.FlushAll();
  // Progress lines only: no duplicate and no other message.
  EXPECT_EQ(reader.DuplicateCount, 0u);
  EXPECT_EQ(console.find("Duplicate"), std::string::npos) << console;
  EXPECT_EQ(console.find("error"), std::string::npos) << console;
  // ListWords cuts at white space only, while the reader also cuts at other characters. Equal
  // counts show that the reader broke no word of the list in two.
  EXPECT_EQ(reader.WordCount, ListWords().size());
}

TEST(FpcList, GroupsAndOneSpellingPerWord) {
  // This must be the exact set of lower-case words, as it is compared for equality below. A word
  // newly written in lower case in the list has to be added here too, and one that gets capitals
  // has to go.
  const std::set<std::string> keywords = {
      "and", "array", "as", "asm", "begin", "bitpacked", "case", "class", "const", "constructor",
      "cppclass", "destructor", "dispinterface", "div", "do", "downto", "else", "end", "except",
      "exports", "file", "finalization", "finally", "for", "function", "goto", "if",
      "implementation", "in", "inherited", "initialization", "inline", "interface", "is", "label",
      "library", "mod", "nil", "not", "object", "of", "operator", "or", "otherwise", "packed",
      "procedure", "program", "property", "raise", "record", "repeat", "resourcestring", "set",
      "shl", "shr", "string", "then", "threadvar", "to", "try", "type", "unit", "until", "uses",
      "var", "while", "with", "xor",
      // Directives that read as keywords.
      "override", "virtual", "abstract", "dynamic", "reintroduce", "overload", "published",
      "private", "protected", "public", "strict", "sealed", "forward", "external", "assembler",
      "cdecl", "stdcall", "safecall"};
  std::set<std::string> lower_words;
  std::set<std::string> forms;
  std::set<std::string> words;
  for (const std::string& w : ListWords()) {
    SCOPED_TRACE(w);
    // The insertion fails when the lower-case form is already there, so Read and READ together
    // would be caught, as would the same word twice.
    EXPECT_TRUE(forms.insert(shared::LowerCopy(w)).second) << "a second spelling";
    words.insert(w);
    // Dollar words are left out, as they have a rule of their own: all capitals.
    if (shared::LowerCopy(w) == w && w[0] != '$') lower_words.insert(w);
    if (w[0] == '$') {
      EXPECT_EQ(w, shared::UpperCopy(w));
    }
  }
  EXPECT_EQ(lower_words, keywords);
  for (const char* w :
       {"TObject", "PChar", "Assigned", "Exception", "FreeAndNil", "IntToStr", "TStringList",
        "WriteLn", "Read", "Write", "Classes", "$MODE", "$MODESWITCH", "$IFDEF", "$INCLUDE",
        "$LINKLIB", "$PACKRECORDS", "$H", "$I"}) {
    // The lookup is by exact spelling, so a word that is there in other letter case does not
    // count.
    EXPECT_EQ(words.count(w), 1u) << w;
  }
}

// A table laid out for a run is the table a record would hold, but has no
// ceiling: the Free Pascal list needs more than the patch area.
TEST(FpcList, LaidOutBeyondThePatchArea) {
  // Reads the text and lays it out straight into a TableLayout, with no record in between. The
  // reader has to live until LayOutTable returns, because that call works on the reader's tree,
  // and the layout is tried only after a clean read.
  auto lay_out = [](const std::string& text, TableLayout& layout) {
    std::string console;
    shared::Console out(&console);
    shared::Reporter reporter(out);
    shared::TextInput input;
    input.OpenMemory({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    IdentifierReader reader(reporter);
    shared::Status status = ReadWords(input, reader);
    if (status.ok())
      status = LayOutTable(reader.IdentifierTree, reader.WordCount, reporter, layout);
    return status.ok();
  };
  TableLayout layout;
  ASSERT_TRUE(lay_out(ListText(), layout));
  EXPECT_GT(layout.UsedSize, shared::kTableCapacity);
  EXPECT_EQ(layout.Data.size(), layout.UsedSize);
  // Strictly less, so neither the Directive nor the Borland group may be empty.
  EXPECT_LT(layout.ReservedEnd, layout.DirectiveEnd);
  EXPECT_LT(layout.DirectiveEnd, layout.BorlandEnd);
  EXPECT_EQ(layout.BorlandEnd, layout.UsedSize - 1);

  std::vector<std::uint8_t> record = retable_test::NewRecord();
  // The same text sent the other way, into a record, must be refused with a message, since a
  // record holds no more than 61440 bytes.
  const retable_test::LayoutRun run = retable_test::ReadText(record, ListText());
  EXPECT_NE(run.console.find("The table size (61440)is too small"), std::string::npos);

  const std::string tp7 = ReadWholeFile(RECASER_SOURCE_DIR "/data/RECASER.TXT");
  // Reuses the layout of the first list, so the comparisons below also show that nothing of the
  // larger table is left in it.
  ASSERT_TRUE(lay_out(tp7, layout));
  record = retable_test::BuildFromText(tp7);
  const auto data = shared::DataArea(std::span<const std::uint8_t>(record));
  // Compares as many bytes as the layout holds. The record's data area may go on behind them, so
  // the used sizes are compared separately.
  EXPECT_TRUE(std::equal(layout.Data.begin(), layout.Data.end(), data.begin()));
  EXPECT_EQ(layout.UsedSize, shared::GetField(record, shared::Field::UsedSize));
  EXPECT_EQ(layout.ReservedEnd, shared::GetField(record, shared::Field::ReservedEnd));
  EXPECT_EQ(layout.DirectiveEnd, shared::GetField(record, shared::Field::DirectiveEnd));
  EXPECT_EQ(layout.BorlandEnd, shared::GetField(record, shared::Field::BorlandEnd));
}

}  // namespace
}  // namespace retable
