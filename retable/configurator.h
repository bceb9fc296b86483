// The retable run: banner, switches, locating the two files, reading the
// identifier file and patching the recaser executable.
#ifndef RECASER_RETABLE_CONFIGURATOR_H_
#define RECASER_RETABLE_CONFIGURATOR_H_

#include <string>

namespace shared {
class FileSystem;
}

namespace retable {

/// The banner, up to and including the empty line below it.
std::string Banner();

/// Runs retable with the program's arguments (argv[0] is the program) and
/// answers the exit code. The executable and the console are written
/// through `files`.
int RunRetable(int argc, char** argv, shared::FileSystem& files);

}  // namespace retable

#endif  // RECASER_RETABLE_CONFIGURATOR_H_
