/*
 * Splits the word list into words, gathers them in a tree and has the identifier table laid out
 * from that tree. ReadIdentifierFile drives the run: ReadWords sets up the tree and feeds bytes
 * one at a time to FeedChar, a three-state machine that hands finished words to StoreWord. All
 * steps share one IdentifierReader, whose Failure field carries an error out of the void functions
 * and stops the reading loop. The tree belongs to that reader, so the table must be built before
 * it goes out of scope.
 */
#include "retable/identifier_reader.h"

#include <algorithm>
#include <cstring>

#include "retable/table_builder.h"
#include "retable/tree_messages.h"
#include "shared/reporter.h"

namespace retable {
namespace {

constexpr std::string_view kTreeProgress = "Building identifier tree from RECASER.TXT (";

bool IsLetterOrDigit(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool StartsWord(std::uint8_t c) { return IsLetterOrDigit(c) || c == '$' || c == '@'; }
// A dot can continue a word but not open one, while $ and @ only open one: "a.b" is one word, but
// "a$b" gives "a" and then "$b".
bool ContinuesWord(std::uint8_t c) { return IsLetterOrDigit(c) || c == '.'; }

void CountLine(IdentifierReader& reader) {
  ++reader.LineNumber;
  if (reader.LineNumber % shared::kProgressInterval == 0) {
    shared::Console& out = reader.Reporter.console();
    out.Write(kTreeProgress);
    out.WriteNumber(static_cast<long long>(reader.LineNumber));
    out.Write(")\r");
    out.Flush();
    reader.Reporter.set_progress_pending(true);
  }
}

void FeedBetweenWords(IdentifierReader& reader, std::uint8_t c, bool line_end) {
  if (StartsWord(c)) {
    reader.CollectedWord.assign(1, static_cast<char>(c));
    reader.State = ReaderState::InWord;
  } else if (c == '{') {
    reader.State = ReaderState::InComment;
  } else if (line_end) {
    CountLine(reader);
  }
}

}  // namespace

IdentifierReader::~IdentifierReader() { (void)TreeDispose(IdentifierTree); }

void StoreWord(IdentifierReader& reader) {
  ++reader.WordCount;
  std::uint8_t record[kIdentifierRecordSize] = {};
  // A longer word is cut to kMaxStoredLength, which also keeps the copy below within the record.
  const std::size_t length = std::min(reader.CollectedWord.size(), kMaxStoredLength);
  record[kLengthOffset] = static_cast<std::uint8_t>(length);
  std::memcpy(record + kTextOffset, reader.CollectedWord.data(), length);
  const TreeResult result = TreeInsert(reader.IdentifierTree, record);
  if (result == TreeResult::TreeDuplicate) ++reader.DuplicateCount;
  shared::Status status =
      ReportTreeResult(result, reader.LineNumber, reader.CollectedWord, reader.Reporter);
  // Only the first failure is kept.
  if (!status.ok() && reader.Failure.ok()) reader.Failure = std::move(status);
}

void FeedChar(IdentifierReader& reader, std::uint8_t c) {
  // CR LF, a lone LF and a lone CR each end one line.
  const bool line_end = shared::EndsLine(c, reader.AfterCarriageReturn ? '\r' : 0);
  // Updated only after line_end is worked out, which needs to know whether the byte before this
  // one was a carriage return.
  reader.AfterCarriageReturn = c == '\r';
  switch (reader.State) {
    case ReaderState::BetweenWords:
      FeedBetweenWords(reader, c, line_end);
      break;
    case ReaderState::InWord:
      if (ContinuesWord(c)) {
        reader.CollectedWord.push_back(static_cast<char>(c));
      } else {
        // The word is stored before the line end after it is counted, so a
        // duplicate is reported with the line it stands on.
        StoreWord(reader);
        reader.State = ReaderState::BetweenWords;
        // The byte that ended the word is handled again, since it may itself open a comment, start
        // a word or end the line.
        FeedBetweenWords(reader, c, line_end);
      }
      break;
    case ReaderState::InComment:
      // Comments do not nest: the first closing brace ends one, however many were opened.
      if (c == '}') {
        reader.State = ReaderState::BetweenWords;
      } else if (line_end) {
        CountLine(reader);
      }
      break;
  }
}

shared::Status ReadWords(shared::TextInput& file, IdentifierReader& reader) {
  shared::Status status =
      ReportTreeResult(TreeInit(reader.IdentifierTree, kIdentifierRecordSize, CompareIdentifiers),
                       reader.LineNumber, reader.CollectedWord, reader.Reporter);
  if (!status.ok()) return status;
  std::uint8_t c;
  while (reader.Failure.ok() && file.Next(c)) FeedChar(reader, c);
  // A word that ends the file with nothing after it counts like any other.
  if (reader.Failure.ok() && reader.State == ReaderState::InWord) {
    StoreWord(reader);
    reader.State = ReaderState::BetweenWords;
  }
  if (!reader.Failure.ok()) return reader.Failure;
  return file.status();
}

LayoutResult ReadIdentifierFile(std::span<std::uint8_t> record, shared::TextInput& file,
                                shared::Reporter& reporter) {
  IdentifierReader reader(reporter);
  LayoutResult result;
  result.status = ReadWords(file, reader);
  // The counts are filled in before the status check, so a failed result carries them too.
  result.word_count = reader.WordCount;
  result.duplicate_count = reader.DuplicateCount;
  if (!result.status.ok()) return result;

  shared::Console& out = reporter.console();
  out.Write(kTreeProgress);
  out.WriteNumber(static_cast<long long>(reader.LineNumber));
  out.Write(" lines).\r");
  out.Flush();
  out.Write("\n\nBuilding sorted identifier table (");
  out.WriteNumber(static_cast<long long>(reader.WordCount));
  out.Write(" identifiers).\n");
  out.WriteLineEnd();
  out.Flush();

  result.status = BuildIdentifierTable(record, reader.IdentifierTree, reader.WordCount, reporter);
  return result;
}

}  // namespace retable
