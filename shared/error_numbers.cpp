/*
 * Translates an errno value into a DOS error number, and such a number into one of two wordings.
 * Both steps scan a constant table and have a fallback for values it does not list.
 */
#include "shared/error_numbers.h"

#include <errno.h>

#include <utility>

namespace shared::dos {
namespace {

// Points into the constant table, or is null when no row has the number; callers must check.
const ErrorNumber* Find(int number) {
  for (const ErrorNumber& entry : kErrorNumbers)
    if (entry.number == number) return &entry;
  return nullptr;
}

// The nearest DOS error of each errno value a file operation may give; some
// are not defined on every platform.
constexpr std::pair<int, int> kFromErrno[] = {
    {ENOENT, kFileNotFound},     {ENOTDIR, kPathNotFound},    {ENAMETOOLONG, kPathNotFound},
#ifdef ELOOP
    {ELOOP, kPathNotFound},
#endif
    {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles}, {EACCES, kAccessDenied},
    {EPERM, kAccessDenied},      {EISDIR, kAccessDenied},
#ifdef ETXTBSY
    {ETXTBSY, kAccessDenied},
#endif
    {EBUSY, kAccessDenied},      {EEXIST, kAccessDenied},     {EBADF, kInvalidHandle},
    {ENOMEM, kNotEnoughMemory},  {ENOSPC, kDiskFull},
#ifdef EDQUOT
    {EDQUOT, kDiskFull},
#endif
    {EFBIG, kDiskFull},          {EROFS, kWriteProtected},    {EIO, kDeviceReadFault},
    {EPIPE, kDeviceWriteFault},  // the reader went away
};

}  // namespace

std::string_view ClassicErrorText(int number) {
  const ErrorNumber* entry = Find(number);
  return entry != nullptr ? entry->classic_text : "Unknown error - contact author.";
}

std::string_view UnixErrorText(int number) {
  const ErrorNumber* entry = Find(number);
  return entry != nullptr ? entry->unix_text : kUnixIoError;
}

int FromErrno(int error) {
  // Success has no row, so without this test it would come out as kUnknown.
  if (error == 0) return 0;
  // Several errno values share a number: ENOSPC and EFBIG both give 101, which UnixErrorText words
  // as "No space left on device".
  for (const auto& [from, number] : kFromErrno)
    if (from == error) return number;
  return kUnknown;
}

}  // namespace shared::dos
