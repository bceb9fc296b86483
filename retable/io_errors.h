// Reports, in words, an I/O error on the converter executable and stops.
#ifndef RECASER_RETABLE_IO_ERRORS_H_
#define RECASER_RETABLE_IO_ERRORS_H_

#include <cstdint>
#include <string_view>

namespace retable {

/// What was being done when an error happened.
enum class IoOperation : std::uint8_t {
  Assigning = 0,
  OpeningForRead = 1,
  OpeningForWrite = 2,
  Closing = 3,
  AllocatingBuffers = 4,
  DeallocatingBuffers = 5,
  Reading = 6,
  Writing = 7,
};

/// The text naming operation code `code` ("doing someting " for unknown codes).
std::string_view IoOperationText(std::uint8_t code);

/// The text of error number `number` ("Unknown error - contact author." for
/// numbers outside the table).
std::string_view IoErrorText(int number);

/// Returns when `error_number` is 0; otherwise writes the two report lines
/// and stops through the I/O failure stop with that number as exit code.
/// `file_name` serves only as the location of the stop.
void ReportIoError(int error_number, IoOperation operation, std::string_view file_name);

}  // namespace retable

#endif  // RECASER_RETABLE_IO_ERRORS_H_
