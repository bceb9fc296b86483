// The unified diff of a file and its converted text, as `diff -u` writes it
// and `patch -p1` applies it.
#ifndef RECASER_RECASER_UNIFIED_DIFF_H_
#define RECASER_RECASER_UNIFIED_DIFF_H_

#include <functional>
#include <string>
#include <string_view>

namespace recaser {

/// The name a diff shows for `name`, as git shows it: leading "/" and every
/// "." or empty component dropped (the path separator of the platform
/// written as "/"), and a name holding a control character, a quote or a
/// backslash quoted in C style ("\"ta\\tb.pas\"" for a tab).
std::string DiffPathName(std::string_view prefix, std::string_view name);

/// Writes the diff from `before` to `after` under the names "a/NAME" and
/// "b/NAME" with three lines of context, in pieces of about 64 KiB, to
/// `write`; nothing when the two are equal. Lines end at LF, as `diff` and
/// `patch` see them. Conversion changes only letters, so the lines of the
/// two texts correspond one to one; texts with different line counts are
/// shown as one hunk that replaces every line. Needs no memory in
/// proportion to the texts.
void WriteUnifiedDiff(std::string_view name, std::string_view before, std::string_view after,
                      const std::function<void(std::string_view piece)>& write);

/// The whole diff as one string.
std::string UnifiedDiff(std::string_view name, std::string_view before, std::string_view after);

}  // namespace recaser

#endif  // RECASER_RECASER_UNIFIED_DIFF_H_
