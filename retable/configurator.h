// The retable run: banner, switches, locating the two files, reading the
// identifier file and patching the recaser executable.
#ifndef RECASER_RETABLE_CONFIGURATOR_H_
#define RECASER_RETABLE_CONFIGURATOR_H_

#include <string>

namespace retable {

/// The banner, up to and including the empty line below it.
std::string Banner();

/// Runs retable with the program's arguments (argv[0] is the program) and
/// answers the exit code.
int RunRetable(int argc, char** argv);

}  // namespace retable

#endif  // RECASER_RETABLE_CONFIGURATOR_H_
