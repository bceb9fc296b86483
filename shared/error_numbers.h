// The DOS error numbers: what the programs report an I/O failure by, as the
// exit code and in their messages, on every platform. One table holds each
// number's constant, its classic text and its text in the Unix modes.
#ifndef RECASER_SHARED_ERROR_NUMBERS_H_
#define RECASER_SHARED_ERROR_NUMBERS_H_

#include <string_view>

namespace shared::dos {

inline constexpr int kInvalidFunction = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kInvalidAccessCode = 12;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kCurrentDirectory = 16;
inline constexpr int kNotSameDevice = 17;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kReadPastEnd = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kFileNotAssigned = 102;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kNotOpenForInput = 104;
inline constexpr int kNotOpenForOutput = 105;
inline constexpr int kInvalidNumericFormat = 106;
inline constexpr int kWriteProtected = 150;
inline constexpr int kUnknownUnit = 151;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kUnknownCommand = 153;
inline constexpr int kCrcError = 154;
inline constexpr int kBadRequestLength = 155;
inline constexpr int kSeekError = 156;
inline constexpr int kUnknownMedia = 157;
inline constexpr int kSectorNotFound = 158;
inline constexpr int kOutOfPaper = 159;
inline constexpr int kDeviceWriteFault = 160;
inline constexpr int kDeviceReadFault = 161;
inline constexpr int kHardwareFailure = 162;
/// Not in the table: reported as unknown.
inline constexpr int kUnknown = 255;

struct ErrorNumber {
  int number;
  /// As the DOS programs worded it, misspellings included.
  std::string_view classic_text;
  /// As a Unix tool says it, in the words of the nearest errno.
  std::string_view unix_text;
};

inline constexpr std::string_view kUnixIoError = "Input/output error";

inline constexpr ErrorNumber kErrorNumbers[] = {
    {kInvalidFunction, "Invalid DOS function.", kUnixIoError},
    {kFileNotFound, "File not found.", "No such file or directory"},
    {kPathNotFound, "Path not found.", "No such file or directory"},
    {kTooManyOpenFiles, "Too many open files.", "Too many open files"},
    {kAccessDenied, "File access denied.", "Permission denied"},
    {kInvalidHandle, "Invalid file handle.", "Bad file descriptor"},
    {kNotEnoughMemory, "Not enough memory.", "Cannot allocate memory"},
    {kInvalidAccessCode, "Invalid file access code.", kUnixIoError},
    {kInvalidDrive, "Invalid drive number.", kUnixIoError},
    {kCurrentDirectory, "Cannot remove current directory.", kUnixIoError},
    {kNotSameDevice, "Cannot rename across drives.", kUnixIoError},
    {kNoMoreFiles, "No more files.", kUnixIoError},
    {kReadPastEnd, "Disk read error (read past EOF).", kUnixIoError},
    {kDiskFull, "Disk write error (disk full).", "No space left on device"},
    {kFileNotAssigned, "File not assigned.", kUnixIoError},
    {kFileNotOpen, "File not open.", kUnixIoError},
    {kNotOpenForInput, "File not open for input.", kUnixIoError},
    {kNotOpenForOutput, "File not open for output.", kUnixIoError},
    {kInvalidNumericFormat, "Invalid numeric format.", kUnixIoError},
    {kWriteProtected, "Disk is write-protected.", "Read-only file system"},
    {kUnknownUnit, "Unknown unit (drive invalid).", kUnixIoError},
    {kDriveNotReady, "Drive not ready (no disk in drive).", kUnixIoError},
    {kUnknownCommand, "Unknown command (critical disk error).", kUnixIoError},
    {kCrcError, "CRC error in data (data integrety error).", kUnixIoError},
    {kBadRequestLength, "Bad drive request structure length.", kUnixIoError},
    {kSeekError, "Disk seek error.", kUnixIoError},
    {kUnknownMedia, "Unknown media type (disk not recognized).", kUnixIoError},
    {kSectorNotFound, "Sector not found.", kUnixIoError},
    {kOutOfPaper, "Printer out of paper.", kUnixIoError},
    {kDeviceWriteFault, "Device write fault.", "Broken pipe"},
    {kDeviceReadFault, "Device read fault.", kUnixIoError},
    {kHardwareFailure, "Hardware failure.", kUnixIoError},
};

/// The classic text of error number `number` ("Unknown error - contact
/// author." for numbers outside the table).
std::string_view ClassicErrorText(int number);
/// The Unix modes' text of error number `number` ("Input/output error" for
/// numbers outside the table).
std::string_view UnixErrorText(int number);

/// The error number for an errno value: 0 for 0, kUnknown for a value that
/// has no nearer one.
int FromErrno(int error);

}  // namespace shared::dos

#endif  // RECASER_SHARED_ERROR_NUMBERS_H_
