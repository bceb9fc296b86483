// The version and the banner both programs show.
#ifndef RECASER_SHARED_VERSION_H_
#define RECASER_SHARED_VERSION_H_

#include <string_view>

namespace shared {

// The build passes the project version.
#ifndef RECASER_VERSION
#error "RECASER_VERSION is defined by the build, from the version in CMakeLists.txt"
#endif
inline constexpr std::string_view kVersion = RECASER_VERSION;
inline constexpr std::string_view kMakersNotice = "(c) 2026 The Recaser authors";
/// The rule under the title line of the banners.
inline constexpr std::string_view kBannerRule =
    "-------------------------------------------------------------------------------";
static_assert(kBannerRule.size() == 79);

}  // namespace shared

#endif  // RECASER_SHARED_VERSION_H_
