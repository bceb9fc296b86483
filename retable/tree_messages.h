// The console messages for the identifier tree's result codes, shared by the
// reader and the table builder.
#ifndef RECASER_RETABLE_TREE_MESSAGES_H_
#define RECASER_RETABLE_TREE_MESSAGES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "retable/ordered_tree.h"
#include "shared/status.h"

namespace shared {
class Reporter;
}

namespace retable {

/// The message line for a non-zero TreeResult; `line_number` and
/// `collected_word` fill the messages that name them.
std::string TreeResultMessage(TreeResult code, std::size_t line_number,
                              std::string_view collected_word);

/// True for the codes after which the program cannot go on.
bool TreeResultStops(TreeResult code);

/// Nothing for TreeOk. Otherwise ends an open progress line and writes the
/// code's message line; the codes that TreeResultStops names answer a
/// failure (exit code 1), the others success.
shared::Status ReportTreeResult(TreeResult code, std::size_t line_number,
                                std::string_view collected_word, shared::Reporter& reporter);

}  // namespace retable

#endif  // RECASER_RETABLE_TREE_MESSAGES_H_
