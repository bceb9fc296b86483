/*
 * Feeds short texts to the identifier reader and checks what comes out on both sides: the words
 * that reach the table, described by group, and the console text with its progress lines, line
 * counts and duplicate messages. Most tests go through BuildFromText, which runs reading and
 * layout together. The ReportTreeResult tests call the message functions directly, since a small
 * input would not bring up codes such as a corrupt tree.
 */
#include "retable/identifier_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "retable/tree_messages.h"
#include "retable_test_util.h"
#include "shared/reporter.h"

namespace retable {
namespace {

using retable_test::BuildFromText;
using retable_test::DescribeTable;

const std::string kFinalLine = "Building identifier tree from RECASER.TXT (";

// The line count of the closing line.
std::string CountedLines(const std::string& console) {
  // Searches from the end because progress lines begin with the same words, and only the last one
  // carries the final count.
  const std::size_t at = console.rfind(kFinalLine);
  if (at == std::string::npos) return "no closing line";
  const std::size_t begin = at + kFinalLine.size();
  // Takes what stands between the bracket and the next blank, so "(17 lines)" gives "17".
  return console.substr(begin, console.find(' ', begin) - begin);
}

TEST(ReadIdentifierFile, WordsAreCutByTheFormatRules) {
  struct Row {
    const char* text;
    const char* table;
  };
  // A dot stays inside a word but is dropped in front of one, while a dollar or at sign starts a
  // new word. Comments do not nest: "{a{b}c}" ends its comment at the first closing brace, which
  // leaves c. Some literals are split because a hex escape would otherwise take the letter b
  // behind it as another digit.
  const Row rows[] = {
      {"System.Write", "B[System.Write]"},
      {"a$b", "R[a] D[$b]"},
      {".Z", "B[Z]"},
      {"x{comment}y", "R[x y]"},
      {"123 _x", "R[123 _x]"},
      {"{a{b}c}", "R[c]"},
      {"Foo@Bar", "B[@Bar Foo]"},
      {"a\xE9"
       "b\tc,d;e}f",
       "R[a b c d e f]"},
      {"}a{ never closed b", "R[a]"},
      {"tail", "R[tail]"},  // a word that ends the file counts
      // Ctrl-Z ends the text.
      {"a\x1A"
       "b",
       "R[a]"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DescribeTable(BuildFromText(row.text)), row.table);
  }
}

TEST(ReadIdentifierFile, ClosingLinesOfAnEmptyFile) {
  std::string console;
  const auto record = BuildFromText("", &console);
  // The count starts at 1, so a text without any line end has one line. Even with no words the
  // table uses one byte, as the bounds show.
  EXPECT_EQ(console,
            "Building identifier tree from RECASER.TXT (1 lines).\r"
            "\n\nBuilding sorted identifier table (0 identifiers).\n\r\n");
  EXPECT_EQ(retable_test::DescribeBounds(record), "R0 D0 B0 U1");
}

TEST(ReadIdentifierFile, LineEndsOfEveryKindCountOnce) {
  struct Row {
    const char* text;
    const char* lines;
  };
  // The number is the line ends plus one. CR LF is one end, but LF CR is two, so "a\r\n\n\rb" has
  // three ends and four lines. Line ends inside a comment count as well.
  const Row rows[] = {
      {"a\r\nb\r\n", "3"}, {"a\nb\n", "3"}, {"a\rb\r", "3"}, {"a\r\n\n\rb", "4"},
      {"{\r\n\n}", "3"},   {"a\n\r", "3"},  {"a", "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string console;
    BuildFromText(row.text, &console);
    EXPECT_EQ(CountedLines(console), row.lines);
  }
}

TEST(ReadIdentifierFile, ProgressLineEverySixteenLines) {
  std::string text;
  for (int i = 1; i <= 16; ++i) text += 'w' + std::to_string(i) + "\r\n";
  std::string console;
  BuildFromText(text, &console);
  // The 4 is the length of the text searched for, so the comparison runs through the end of the
  // last message. Sixteen line ends give one progress line and a closing count of 17.
  EXPECT_EQ(console.substr(0, console.find(".\n\r\n") + 4),
            "Building identifier tree from RECASER.TXT (16)\r"
            "Building identifier tree from RECASER.TXT (17 lines).\r"
            "\n\nBuilding sorted identifier table (16 identifiers).\n\r\n");
}

TEST(ReadIdentifierFile, DuplicatesAreReportedWithTheirLine) {
  std::string console;
  const auto record = BuildFromText("a\r\nb\r\nSame\r\nc\r\n\r\n\r\n\r\n\r\nSame x\r\n", &console);
  EXPECT_EQ(console.substr(0, console.find('\n') + 1),
            "Duplicate identifier at line 9 : \"Same\" ignored.\r\n");
  // The count includes the refused word: six were read, though the table holds five.
  EXPECT_NE(console.find("(6 identifiers)"), std::string::npos);
  EXPECT_EQ(DescribeTable(record), "R[a b c x] B[Same]");
}

TEST(ReadIdentifierFile, LongWordsAreStoredCutAndReportedWhole) {
  // Shares its first 63 letters with the word before and differs only behind them. As words are
  // stored cut to 63, the two count as the same word, yet the message shows all 70 letters.
  const std::string first(70, 'q');
  const std::string second = std::string(63, 'q') + "zzzzzzz";
  std::string console;
  const auto record = BuildFromText(first + "\r\n" + second + "\r\n", &console);
  EXPECT_NE(console.find("Duplicate identifier at line 2 : \"" + second + "\" ignored.\r\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(DescribeTable(record), "R[" + std::string(63, 'q') + "]");

  // Far beyond any short string, and still whole in the message.
  const std::string huge(1000, 'h');
  BuildFromText(huge + " " + huge, &console);
  EXPECT_NE(console.find("at line 1 : \"" + huge + "\" ignored."), std::string::npos);
}

TEST(ReadIdentifierFile, DuplicateAfterAProgressLineStartsOnANewLine) {
  std::string text;
  for (int i = 1; i <= 17; ++i) text += 'w' + std::to_string(i) + "\r\n";
  text += "w1\r\n";
  std::string console;
  BuildFromText(text, &console);
  EXPECT_NE(console.find("(16)\r\r\nDuplicate identifier at line 18 : \"w1\" ignored.\r\n"
                         "Building identifier tree from RECASER.TXT (19 lines).\r"),
            std::string::npos)
      << console;
}

TEST(ReportTreeResult, MessagesAndWhichCodesStop) {
  struct Row {
    TreeResult code;
    const char* message;
    bool stops;
  };
  // A duplicate and a node that cannot be disposed of are reported and reading goes on. Codes
  // without a name of their own print as their number and do not stop the run either.
  const Row rows[] = {
      {TreeResult::TreeNotFound, "Internal error : identifier not found in tree.", true},
      {TreeResult::TreeDuplicate, "Duplicate identifier at line 12 : \"Ab\" ignored.", false},
      {TreeResult::TreeOutOfMemory, "Out of memory adding nodes to identifier tree.", true},
      {TreeResult::TreeCannotDispose, "Can not dispose node in identifier tree.", false},
      {TreeResult::TreeNotALeaf, "Internal error : identifier leaf is invalid.", true},
      {TreeResult::TreeModified, "Internal error : tree modifie on traversal", true},
      {TreeResult::TreeBadTraversal, "Internal error : invalid tree traversal", true},
      {TreeResult::TreeNoRecord, "Internal error : no identifier in node. Tree corrupt.", true},
      {TreeResult::TreeBadRecord, "Internal error : invalid identifier Ab.", true},
      {TreeResult::TreeBadRecordSize, "Internal error : invalid identifier size", true},
      {static_cast<TreeResult>(7), "Internal error : 7", false},
      {static_cast<TreeResult>(-9), "Internal error : -9", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(TreeResultMessage(row.code, 12, "Ab"), row.message);
    EXPECT_EQ(TreeResultStops(row.code), row.stops);
  }
}

TEST(ReportTreeResult, StoppingCodeEndsTheProgressLineAndExitsWithOne) {
  std::string stopped;
  {
    shared::Console console(&stopped);
    shared::Reporter reporter(console);
    console.Write("progress\r");
    // With a progress line pending, the reporter puts CR LF in front of its next message. That is
    // why the expected text has two CRs in a row.
    reporter.set_progress_pending(true);
    EXPECT_EQ(reporter.Fail(ReportTreeResult(TreeResult::TreeOutOfMemory, 1, "", reporter)), 1);
  }
  EXPECT_EQ(stopped, "progress\r\r\nOut of memory adding nodes to identifier tree.\r\n");

  std::string went_on;
  {
    shared::Console console(&went_on);
    shared::Reporter reporter(console);
    // TreeOk writes nothing, and as no progress line is pending here, the message of the next call
    // starts the output with no line end before it.
    EXPECT_TRUE(ReportTreeResult(TreeResult::TreeOk, 1, "", reporter).ok());
    EXPECT_TRUE(ReportTreeResult(TreeResult::TreeCannotDispose, 1, "", reporter).ok());
    console.Write("after");
    console.FlushAll();
  }
  EXPECT_EQ(went_on, "Can not dispose node in identifier tree.\r\nafter");
}

// A refused duplicate is counted in the result, whatever its message says.
TEST(ReadIdentifierFile, DuplicatesAreCountedInTheResult) {
  auto record = retable_test::NewRecord();
  // Five words are read, and the second and third a are refused. The capital B is another spelling
  // than b and so is no duplicate. Duplicates alone leave the exit code at 0.
  const auto run = retable_test::ReadText(record, "a b a B a");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.layout.word_count, 5u);
  EXPECT_EQ(run.layout.duplicate_count, 2u);
}

}  // namespace
}  // namespace retable
