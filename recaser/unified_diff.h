// The unified diff of a file and its converted text, as `diff -u` writes it
// and `patch -p1` applies it.
#ifndef RECASER_RECASER_UNIFIED_DIFF_H_
#define RECASER_RECASER_UNIFIED_DIFF_H_

#include <string>
#include <string_view>

namespace recaser {

/// The diff from `before` to `after` under the names "a/NAME" and "b/NAME"
/// (leading "/" of `name` dropped, as git writes names), with three lines of
/// context; empty when the two are equal. Lines end at LF, as `diff` and
/// `patch` see them. Conversion changes only letters, so the lines of the
/// two texts correspond one to one; texts with different line counts are
/// shown as one hunk that replaces every line.
std::string UnifiedDiff(std::string_view name, std::string_view before, std::string_view after);

}  // namespace recaser

#endif  // RECASER_RECASER_UNIFIED_DIFF_H_
