// Writes the run's identifier table record into the patch area of the
// recaser executable.
#ifndef RECASER_RETABLE_PATCHER_H_
#define RECASER_RETABLE_PATCHER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "shared/identifier_table.h"
#include "shared/platform.h"
#include "shared/status.h"

namespace shared {
class FileSystem;
class Reporter;
}  // namespace shared

namespace retable {

/// The platform name of the executable that retable configures.
inline constexpr const char* kExecutableName = shared::kConverterFileName;

/// Executables above this size are refused as too large.
inline constexpr std::size_t kMaxExecutableSize = std::size_t{64} << 20;

enum class PatchResult {
  Patched,
  NoPatchArea,   // no signature, or the record would not fit in the image
  AreaTooSmall,  // the patch area's Capacity is below the record's
};

/// Offset in `image` of the record whose signature occurs first: one byte
/// before that occurrence. Empty when there is no occurrence, or when the
/// record would not lie wholly inside the image.
std::optional<std::size_t> FindPatchArea(std::span<const std::uint8_t> image);

/// Copies `record` whole over the first patch area in `image` when that
/// area's capacity is at least the record's. `image` is left untouched
/// unless the answer is Patched.
PatchResult PatchImage(std::span<std::uint8_t> image,
                       std::span<const std::uint8_t, shared::kRecordSize> record);

/// Loads the executable open for reading on `fd` and closes it, patches it with `record`,
/// writes the result as a new file beside it (beside the file a link names)
/// and puts that in its place once complete. With an `output` path the
/// configured copy goes there instead, with the executable's permissions,
/// and the executable is only read. Every refusal and failure leaves the
/// executable, and a file at `output`, as they were. The new file is
/// written through `files`.
shared::Status PatchExecutable(int fd, const std::string& file_name,
                               std::span<const std::uint8_t, shared::kRecordSize> record,
                               shared::Reporter& reporter, shared::FileSystem& files,
                               const std::string& output = {});

}  // namespace retable

#endif  // RECASER_RETABLE_PATCHER_H_
