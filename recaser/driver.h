// Recaser's start-up, command line and classic per-file driver, which
// carries out the plan (recaser/plan.h) argument by argument.
#ifndef RECASER_RECASER_DRIVER_H_
#define RECASER_RECASER_DRIVER_H_

#include <cstdint>
#include <span>

#include "recaser/plan.h"

namespace shared {
class FileSystem;
}

namespace recaser {

/// Runs the converter over the command line with the identifier table record
/// `patch_area` (61467 bytes) and answers the exit code. Outputs and the
/// console are written through `files`.
int RunRecaser(int argc, char** argv, std::span<const std::uint8_t> patch_area,
               shared::FileSystem& files);

}  // namespace recaser

#endif  // RECASER_RECASER_DRIVER_H_
