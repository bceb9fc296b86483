// Reports, in words, an I/O error on the converter executable.
#ifndef RECASER_RETABLE_IO_ERRORS_H_
#define RECASER_RETABLE_IO_ERRORS_H_

#include <cstdint>
#include <string_view>

#include "shared/status.h"

namespace shared {
class Reporter;
}

namespace retable {

/// What was being done when an error happened; the values are the codes
/// of IoOperationText.
enum class IoOperation : std::uint8_t {
  OpeningForRead = 1,
  OpeningForWrite = 2,
  Closing = 3,
  Reading = 6,
  Writing = 7,
};

/// The text naming operation code `code` ("doing someting " for unknown codes).
std::string_view IoOperationText(std::uint8_t code);

/// Success when `error_number` is 0; otherwise writes the two report lines
/// and answers the I/O error, with the operation and `file_name` as its
/// location.
shared::Status ReportIoError(int error_number, IoOperation operation, std::string_view file_name,
                             shared::Reporter& reporter);

}  // namespace retable

#endif  // RECASER_RETABLE_IO_ERRORS_H_
