#include "retable/io_errors.h"

#include <string>
#include <utility>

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

constexpr std::pair<int, std::string_view> kErrorTexts[] = {
    {1, "Invalid DOS function."},
    {2, "File not found."},
    {3, "Path not found."},
    {4, "Too many open files."},
    {5, "File access denied."},
    {6, "Invalid file handle."},
    {8, "Not enough memory."},
    {12, "Invalid file access code."},
    {15, "Invalid drive number."},
    {16, "Cannot remove current directory."},
    {17, "Cannot rename across drives."},
    {18, "No more files."},
    {100, "Disk read error (read past EOF)."},
    {101, "Disk write error (disk full)."},
    {102, "File not assigned."},
    {103, "File not open."},
    {104, "File not open for input."},
    {105, "File not open for output."},
    {106, "Invalid numeric format."},
    {150, "Disk is write-protected."},
    {151, "Unknown unit (drive invalid)."},
    {152, "Drive not ready (no disk in drive)."},
    {153, "Unknown command (critical disk error)."},
    {154, "CRC error in data (data integrety error)."},
    {155, "Bad drive request structure length."},
    {156, "Disk seek error."},
    {157, "Unknown media type (disk not recognized)."},
    {158, "Sector not found."},
    {159, "Printer out of paper."},
    {160, "Device write fault."},
    {161, "Device read fault."},
    {162, "Hardware failure."},
};
constexpr std::string_view kUnknownError = "Unknown error - contact author.";

}  // namespace

std::string_view IoOperationText(std::uint8_t code) {
  return code < std::size(kOperationTexts) ? kOperationTexts[code] : kUnknownOperation;
}

std::string_view IoErrorText(int number) {
  for (const auto& [n, text] : kErrorTexts)
    if (n == number) return text;
  return kUnknownError;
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
  out.Write(IoErrorText(error_number));
  out.WriteLineEnd();
  out.Flush();
  return shared::Status::IoError(error_number, std::string(doing) + std::string(file_name));
}

}  // namespace retable
