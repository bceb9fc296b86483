// The IdentifierTable record that Retable lays out and Recaser carries in its
// patch area: layout, field access, settings and the class of a position.
#ifndef RECASER_SHARED_IDENTIFIER_TABLE_H_
#define RECASER_SHARED_IDENTIFIER_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace shared {

inline constexpr std::size_t kRecordSize = 61467;
inline constexpr std::size_t kHeaderSize = 27;
inline constexpr std::uint16_t kTableCapacity = 61440;
inline constexpr std::size_t kSignatureLength = 7;
/// The signature is byte 254, these letters, byte 254. It is never spelled
/// out whole in code, so that it occurs once only in the recaser executable.
inline constexpr std::uint8_t kSignatureFrame = 254;
inline constexpr char kSignatureLetters[] = "KAZMO";

static_assert(kHeaderSize + kTableCapacity == kRecordSize);

enum class IdentifierClass : std::uint8_t { Reserved = 0, Borland = 1, Directive = 2, User = 3 };

enum class CaseAction : std::uint8_t {
  UseTable = 0,
  UpperCase = 1,
  LowerCase = 2,
  FirstUpper = 3,
  AsWritten = 4,
  UseTableFirstUpper = 5,
  LowerFirstUpper = 6,
};

/// Byte offsets of the 16-bit little-endian header fields.
enum class Field : std::size_t {
  Spare = 15,
  ReservedEnd = 17,
  DirectiveEnd = 19,
  BorlandEnd = 21,
  Capacity = 23,
  UsedSize = 25,
};

inline constexpr std::size_t kActionsOffset = 8;
inline constexpr std::size_t kParenCommentsOffset = 12;
inline constexpr std::size_t kBraceCommentsOffset = 13;
inline constexpr std::size_t kSkipExistingOffset = 14;
inline constexpr std::size_t kDataAreaOffset = 27;

using RecordBytes = std::span<std::uint8_t, kRecordSize>;

inline std::uint16_t ReadWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
inline void WriteWord(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline std::uint16_t GetField(std::span<const std::uint8_t> record, Field field) {
  return ReadWord(record, static_cast<std::size_t>(field));
}
inline void SetField(std::span<std::uint8_t> record, Field field, std::uint16_t value) {
  WriteWord(record, static_cast<std::size_t>(field), value);
}

/// The data area; data position k is element k - 1.
inline std::span<std::uint8_t> DataArea(std::span<std::uint8_t> record) {
  return record.subspan(kDataAreaOffset, kTableCapacity);
}
inline std::span<const std::uint8_t> DataArea(std::span<const std::uint8_t> record) {
  return record.subspan(kDataAreaOffset, kTableCapacity);
}

struct ConversionSettings {
  std::array<std::uint8_t, 4> Actions{};  // indexed by IdentifierClass
  std::uint8_t ParenComments = 1;
  std::uint8_t BraceComments = 0;
  std::uint8_t SkipExisting = 1;

  std::uint8_t& ActionOf(IdentifierClass c) { return Actions[static_cast<std::size_t>(c)]; }
  std::uint8_t ActionOf(IdentifierClass c) const { return Actions[static_cast<std::size_t>(c)]; }
  bool operator==(const ConversionSettings&) const = default;
};

ConversionSettings ReadSettings(std::span<const std::uint8_t> record);
void WriteSettings(std::span<std::uint8_t> record, const ConversionSettings& settings);

/// The class of the entry at data position `p`, from the group bounds.
inline IdentifierClass ClassOfPosition(std::size_t p, std::size_t reserved_end,
                                       std::size_t directive_end, std::size_t borland_end) {
  if (p < reserved_end) return IdentifierClass::Reserved;
  if (p < directive_end) return IdentifierClass::Directive;
  if (p < borland_end) return IdentifierClass::Borland;
  return IdentifierClass::User;
}

/// One entry of a table's data area: Mark, a zero, the characters, a zero.
struct TableEntry {
  /// Data position of the zero in front of the characters.
  std::size_t position = 0;
  std::uint8_t mark = 0;
  std::span<const std::uint8_t> text;
};

/// Walks the entries of a data area (data position k is byte k - 1) that
/// end at data position `used`, stopping at the first entry that is not
/// framed (Mark 0 or 1, a zero byte, one or more non-zero bytes, a zero
/// byte, all within `used`).
class TableEntries {
 public:
  TableEntries(std::span<const std::uint8_t> data, std::size_t used)
      : data_(data.first(used < data.size() ? used : data.size())) {}
  /// The next entry; false at the end or at a fault.
  bool Next(TableEntry& entry);
  /// Empty after the last entry of a sound area; otherwise what is wrong.
  const char* fault() const { return fault_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t mark_ = 2;  // data position of the next entry's Mark
  const char* fault_ = "";
};

/// True when the first bytes of `bytes` are the signature's seven characters.
bool IsSignatureAt(std::span<const std::uint8_t> bytes);

/// Checks what a reader of the record relies on: the signature, the
/// capacity, the used size, the bounds in order, and every entry framed
/// (Mark 0 or 1, a zero byte, one or more non-zero bytes, a zero byte) up to
/// exactly the used size, with zeros at data position 1 and after it. Answers
/// an empty string when sound, else what is wrong.
std::string CheckTableRecord(std::span<const std::uint8_t> record);

/// Writes the signature and the default settings into the header; the data
/// area is left alone. (Declared here, defined apart from the rest so that
/// recaser does not link it.)
void InitIdentifierTable(std::span<std::uint8_t> record);

}  // namespace shared

#endif  // RECASER_SHARED_IDENTIFIER_TABLE_H_
