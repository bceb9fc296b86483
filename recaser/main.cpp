#include <cstdint>
#include <span>

#include "recaser/command_line.h"
#include "recaser/driver.h"
#include "recaser/patch_area.h"
#include "recaser/unix_mode.h"
#include "shared/file_system.h"
#include "shared/platform.h"

int main(int argc, char** argv) {
  shared::OpenClosedStandardStreams();
  std::uint8_t* area = recaser::PatchArea;
#if defined(__GNUC__)
  // Read the table where it lies in the executable's data, never a copy the
  // compiler might have folded in: retable patches those bytes in the file.
  asm volatile("" : "+r"(area));
#endif
  // Until the run's reporter exists, a failed allocation is reported as
  // the run would report it.
  if (recaser::AsksForUnixMode(argc, argv)) shared::g_process.unix_program = "recaser";
  shared::Arguments arguments(argc, argv);
  shared::SystemFileSystem files;
  const int code =
      recaser::RunRecaser(arguments.argc(), arguments.argv(),
                          std::span<const std::uint8_t>(area, shared::kRecordSize), files);
  // Nobody reads the results any more: the end a Unix tool meets then.
  if (code == recaser::kExitBrokenPipe) shared::EndByBrokenPipe();
  return code;
}
