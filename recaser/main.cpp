#include <cstdint>
#include <span>

#include "recaser/driver.h"
#include "recaser/patch_area.h"
#include "shared/platform.h"

int main(int argc, char** argv) {
  shared::OpenClosedStandardStreams();
  std::uint8_t* area = recaser::PatchArea;
#if defined(__GNUC__)
  // Read the table where it lies in the executable's data, never a copy the
  // compiler might have folded in: retable patches those bytes in the file.
  asm volatile("" : "+r"(area));
#endif
  shared::Arguments arguments(argc, argv);
  return recaser::RunRecaser(arguments.argc(), arguments.argv(),
                             std::span<const std::uint8_t>(area, shared::kRecordSize));
}
