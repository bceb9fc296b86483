// Reads the identifier file into the identifier tree and keeps the progress
// line. ReadIdentifierFile runs the whole layout: ReadWords, the closing
// lines, then the table builder.
#ifndef RECASER_RETABLE_IDENTIFIER_READER_H_
#define RECASER_RETABLE_IDENTIFIER_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "retable/ordered_tree.h"
#include "shared/status.h"
#include "shared/text_file.h"

namespace shared {
class Reporter;
}

namespace retable {

/// An IdentifierRecord: Mark, Text length, up to 63 characters, zero padding.
inline constexpr std::uint16_t kIdentifierRecordSize = 66;
inline constexpr std::size_t kMaxStoredLength = 63;
inline constexpr std::size_t kMarkOffset = 0;
inline constexpr std::size_t kLengthOffset = 1;
inline constexpr std::size_t kTextOffset = 2;

enum class ReaderState : std::uint8_t { InComment, BetweenWords, InWord };

/// What one reading of an identifier file keeps from start to end.
struct IdentifierReader {
  explicit IdentifierReader(shared::Reporter& reporter) : Reporter(reporter) {}
  IdentifierReader(const IdentifierReader&) = delete;
  IdentifierReader& operator=(const IdentifierReader&) = delete;
  /// Frees what the tree still holds.
  ~IdentifierReader();

  shared::Reporter& Reporter;
  ReaderState State = ReaderState::BetweenWords;
  /// The word being collected, whole, however long it is.
  std::string CollectedWord;
  /// Counts are wider than 16 bits so that long files never wrap them.
  std::size_t LineNumber = 1;
  std::size_t WordCount = 0;
  /// Words refused because the tree holds them already.
  std::size_t DuplicateCount = 0;
  /// True when the last character fed was a carriage return, so that the
  /// line feed of a CR LF pair does not count a second line.
  bool AfterCarriageReturn = false;
  /// The first failure; reading goes no further once it is set.
  shared::Status Failure;
  OrderedTree IdentifierTree;
};

/// Reads the open identifier file whole into the reader's fresh tree.
/// Duplicates are reported, counted and skipped.
shared::Status ReadWords(shared::TextInput& file, IdentifierReader& reader);

/// Feeds one character to the reader's state machine.
void FeedChar(IdentifierReader& reader, std::uint8_t c);

/// Stores CollectedWord (its first 63 characters) in the tree as a new
/// IdentifierRecord and reports the tree's answer.
void StoreWord(IdentifierReader& reader);

/// What laying out a table from an identifier file came to.
struct LayoutResult {
  shared::Status status;
  std::size_t word_count = 0;
  std::size_t duplicate_count = 0;
};

/// ReadWords, the two closing lines, then BuildIdentifierTable into `record`
/// (whose header the caller has initialised; its settings are kept).
LayoutResult ReadIdentifierFile(std::span<std::uint8_t> record, shared::TextInput& file,
                                shared::Reporter& reporter);

}  // namespace retable

#endif  // RECASER_RETABLE_IDENTIFIER_READER_H_
