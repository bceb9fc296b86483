// Reads the identifier file into the identifier tree, keeps the progress
// line, reports tree results, and hands over to the table builder.
#ifndef RECASER_RETABLE_IDENTIFIER_READER_H_
#define RECASER_RETABLE_IDENTIFIER_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "retable/ordered_tree.h"
#include "shared/text_file.h"

namespace retable {

/// An IdentifierRecord: Mark, Text length, up to 63 characters, zero padding.
inline constexpr std::uint16_t kIdentifierRecordSize = 66;
inline constexpr std::size_t kMaxStoredLength = 63;
inline constexpr std::size_t kMarkOffset = 0;
inline constexpr std::size_t kLengthOffset = 1;
inline constexpr std::size_t kTextOffset = 2;

enum class ReaderState : std::uint8_t { InComment, BetweenWords, InWord };

/// What one reading of an identifier file keeps from start to end. The
/// table builder counts WordCount down, and its reports show LineNumber and
/// CollectedWord as they were at the end of the file.
struct IdentifierReader {
  ReaderState State = ReaderState::BetweenWords;
  /// The word being collected, whole, however long it is.
  std::string CollectedWord;
  /// Counts are wider than 16 bits so that long files never wrap them.
  std::size_t LineNumber = 1;
  std::size_t WordCount = 0;
  /// True when the last character fed was a carriage return, so that the
  /// line feed of a CR LF pair does not count a second line.
  bool AfterCarriageReturn = false;
  OrderedTree IdentifierTree;
};

/// Reads the open identifier file whole into a fresh identifier tree, writes
/// the two closing lines, then lays the table out into `record` (whose header
/// the caller has initialised; its settings are kept). Duplicates are
/// reported and skipped; tree failures stop the program.
void ReadIdentifierFile(std::span<std::uint8_t> record, shared::TextInput& file);

/// Feeds one character to the reader's state machine.
void FeedChar(IdentifierReader& reader, std::uint8_t c);

/// Stores CollectedWord (its first 63 characters) in the tree as a new
/// IdentifierRecord and reports the tree's answer.
void StoreWord(IdentifierReader& reader);

/// The message line for a non-zero TreeResult; LineNumber and CollectedWord
/// fill the messages that name them.
std::string TreeResultMessage(TreeResult code, std::size_t line_number,
                              std::string_view collected_word);

/// True for the codes after which the program cannot go on.
bool TreeResultStops(TreeResult code);

/// Nothing for TreeOk. Otherwise ends an open progress line, writes the
/// code's message line, and stops the program (exit code 1) for the codes
/// that TreeResultStops names.
void ReportTreeResult(TreeResult code, const IdentifierReader& reader);

}  // namespace retable

#endif  // RECASER_RETABLE_IDENTIFIER_READER_H_
