// The IdentifierTable record that recaser carries as initialised, writable
// data in its executable. Retable finds it in the file by its signature and
// overwrites it; recaser reads it at run time.
#ifndef RECASER_RECASER_PATCH_AREA_H_
#define RECASER_RECASER_PATCH_AREA_H_

#include <cstdint>

#include "shared/identifier_table.h"

namespace recaser {

/// Defined in the generated builtin_table.cpp; only recaser/main.cpp names it.
extern std::uint8_t PatchArea[shared::kRecordSize];

}  // namespace recaser

#endif  // RECASER_RECASER_PATCH_AREA_H_
