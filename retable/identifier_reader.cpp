#include "retable/identifier_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "retable/table_builder.h"
#include "shared/console.h"

namespace retable {
namespace {

constexpr std::string_view kTreeProgress = "Building identifier tree from RECASER.TXT (";

bool IsLetterOrDigit(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool StartsWord(std::uint8_t c) { return IsLetterOrDigit(c) || c == '$' || c == '@'; }
bool ContinuesWord(std::uint8_t c) { return IsLetterOrDigit(c) || c == '.'; }

void CountLine(IdentifierReader& reader) {
  ++reader.LineNumber;
  if (reader.LineNumber % 16 == 0) {
    shared::Console& out = shared::StdOut();
    out.Write(kTreeProgress);
    out.WriteNumber(static_cast<long long>(reader.LineNumber));
    out.Write(")\r");
    out.Flush();
    out.ProgressPending = true;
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

struct MessageRow {
  TreeResult code;
  std::string_view text;
  bool stops;
};

// The duplicate and invalid-identifier lines are completed in
// TreeResultMessage.
constexpr std::array<MessageRow, 10> kTreeMessages = {{
    {TreeResult::TreeNotFound, "Internal error : identifier not found in tree.", true},
    {TreeResult::TreeDuplicate, "Duplicate identifier at line ", false},
    {TreeResult::TreeOutOfMemory, "Out of memory adding nodes to identifier tree.", true},
    {TreeResult::TreeCannotDispose, "Can not dispose node in identifier tree.", false},
    {TreeResult::TreeNotALeaf, "Internal error : identifier leaf is invalid.", true},
    // Kept as users have always seen it, misspelling included.
    {TreeResult::TreeModified, "Internal error : tree modifie on traversal", true},
    {TreeResult::TreeBadTraversal, "Internal error : invalid tree traversal", true},
    {TreeResult::TreeNoRecord, "Internal error : no identifier in node. Tree corrupt.", true},
    {TreeResult::TreeBadRecord, "Internal error : invalid identifier ", true},
    {TreeResult::TreeBadRecordSize, "Internal error : invalid identifier size", true},
}};

const MessageRow* FindMessageRow(TreeResult code) {
  for (const MessageRow& row : kTreeMessages) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

std::string TreeResultMessage(TreeResult code, std::size_t line_number,
                              std::string_view collected_word) {
  const MessageRow* row = FindMessageRow(code);
  if (row == nullptr) return "Internal error : " + std::to_string(static_cast<int>(code));
  std::string message(row->text);
  if (code == TreeResult::TreeDuplicate) {
    message += std::to_string(line_number);
    message += " : \"";
    message += collected_word;
    message += "\" ignored.";
  } else if (code == TreeResult::TreeBadRecord) {
    message += collected_word;
    message += ".";
  }
  return message;
}

bool TreeResultStops(TreeResult code) {
  const MessageRow* row = FindMessageRow(code);
  return row != nullptr && row->stops;
}

void ReportTreeResult(TreeResult code, const IdentifierReader& reader) {
  if (code == TreeResult::TreeOk) return;
  shared::Console& out = shared::StdOut();
  if (out.ProgressPending) {
    out.WriteLineEnd();
    out.ProgressPending = false;
  }
  out.Write(TreeResultMessage(code, reader.LineNumber, reader.CollectedWord));
  out.WriteLineEnd();
  out.Flush();
  if (TreeResultStops(code)) shared::StopProgram(1);
}

void StoreWord(IdentifierReader& reader) {
  ++reader.WordCount;
  std::uint8_t record[kIdentifierRecordSize] = {};
  const std::size_t length = std::min(reader.CollectedWord.size(), kMaxStoredLength);
  record[kLengthOffset] = static_cast<std::uint8_t>(length);
  std::memcpy(record + kTextOffset, reader.CollectedWord.data(), length);
  ReportTreeResult(TreeInsert(reader.IdentifierTree, record), reader);
}

void FeedChar(IdentifierReader& reader, std::uint8_t c) {
  // CR LF, a lone LF and a lone CR each end one line.
  const bool line_end = shared::EndsLine(c, reader.AfterCarriageReturn ? '\r' : 0);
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
        FeedBetweenWords(reader, c, line_end);
      }
      break;
    case ReaderState::InComment:
      if (c == '}') {
        reader.State = ReaderState::BetweenWords;
      } else if (line_end) {
        CountLine(reader);
      }
      break;
  }
}

void ReadIdentifierFile(std::span<std::uint8_t> record, shared::TextInput& file) {
  IdentifierReader reader;
  ReportTreeResult(TreeInit(reader.IdentifierTree, kIdentifierRecordSize, CompareIdentifiers),
                   reader);
  std::uint8_t c;
  while (file.Next(c)) FeedChar(reader, c);
  // A word that ends the file with nothing after it counts like any other.
  if (reader.State == ReaderState::InWord) {
    StoreWord(reader);
    reader.State = ReaderState::BetweenWords;
  }

  shared::Console& out = shared::StdOut();
  out.Write(kTreeProgress);
  out.WriteNumber(static_cast<long long>(reader.LineNumber));
  out.Write(" lines).\r");
  out.Flush();
  out.Write("\n\nBuilding sorted identifier table (");
  out.WriteNumber(static_cast<long long>(reader.WordCount));
  out.Write(" identifiers).\n");
  out.WriteLineEnd();
  out.Flush();

  BuildIdentifierTable(record, reader);
}

}  // namespace retable
