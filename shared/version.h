// The version and the banner both programs show.
#ifndef RECASER_SHARED_VERSION_H_
#define RECASER_SHARED_VERSION_H_

#include <string_view>

namespace shared {

inline constexpr std::string_view kVersion = "2.2";
inline constexpr std::string_view kMakersNotice = "(c) 2026 The Recaser authors";
/// The rule under the title line of the banners.
inline constexpr std::string_view kBannerRule =
    "-------------------------------------------------------------------------------";
static_assert(kBannerRule.size() == 79);

}  // namespace shared

#endif  // RECASER_SHARED_VERSION_H_
