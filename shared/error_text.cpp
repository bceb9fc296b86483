/*
 * Maps a DOS error number to fixed Unix-style wording through one switch; each answer views a
 * string literal, so it stays valid for the whole run and the caller owns nothing.
 */
#include "shared/error_text.h"

namespace shared {

std::string_view ErrorNumberText(int error_number) {
  switch (error_number) {
    case 2:
    case 3:
      return "No such file or directory";
    case 4:
      return "Too many open files";
    case 5:
      return "Permission denied";
    case 6:
      return "Bad file descriptor";
    case 8:
      return "Cannot allocate memory";
    case 101:
      return "No space left on device";
    case 150:
      return "Read-only file system";
    case 160:
      return "Broken pipe";
    case 161:
      return "Input/output error";
    default:
      return "Input/output error";
  }
}

}  // namespace shared
