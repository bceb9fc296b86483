/*
 * Turns an operation code and an error number into console text and a Status. The text table is
 * indexed by the code itself, so its order must follow the IoOperation values: 3 picks "closing ",
 * 6 picks "reading from ". Codes 0, 4 and 5 have texts here but no enumerator.
 */
#include "retable/io_errors.h"

#include <string>

#include "shared/error_numbers.h"
#include "shared/reporter.h"

namespace retable {
namespace {

// Kept as users have always seen them, misspellings included.
constexpr std::string_view kOperationTexts[] = {
    "assigning ",
    "opening for read access ",
    "opening for write access ",
    "closing ",
    "allocating buffers for ",
    "deallocating buffers for ",
    "reading from ",
    "writing to ",
};
constexpr std::string_view kUnknownOperation = "doing someting ";

}  // namespace

std::string_view IoOperationText(std::uint8_t code) {
  // The table holds texts for codes 0 to 7; 8 and above get the fallback.
  return code < std::size(kOperationTexts) ? kOperationTexts[code] : kUnknownOperation;
}

shared::Status ReportIoError(int error_number, IoOperation operation, std::string_view file_name,
                             shared::Reporter& reporter) {
  if (error_number == 0) return {};
  const std::string_view doing = IoOperationText(static_cast<std::uint8_t>(operation));
  shared::Console& out = reporter.console();
  out.Write("I/O error number ");
  out.WriteNumber(error_number);
  out.Write(" while ");
  out.Write(doing);
  out.WriteLineEnd();
  out.Write(shared::dos::ClassicErrorText(error_number));
  out.WriteLineEnd();
  out.Flush();
  // The file name goes into the Status but not onto the console. The operation text ends in a
  // space, so the two join without a separator.
  return shared::Status::IoError(error_number, std::string(doing) + std::string(file_name));
}

}  // namespace retable
