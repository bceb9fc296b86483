// DOS error numbers in the words of the system's own messages, as the Unix
// modes of both programs report them.
#ifndef RECASER_SHARED_ERROR_TEXT_H_
#define RECASER_SHARED_ERROR_TEXT_H_

#include <string_view>

namespace shared {

/// The reason a Unix tool gives for a DOS error number ("Permission
/// denied"); "Input/output error" for a number without words of its own.
std::string_view ErrorNumberText(int error_number);

}  // namespace shared

#endif  // RECASER_SHARED_ERROR_TEXT_H_
