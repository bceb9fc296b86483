// The retable run: banner, switches, locating the two files, reading the
// identifier file and patching the recaser executable.
#ifndef RECASER_RETABLE_CONFIGURATOR_H_
#define RECASER_RETABLE_CONFIGURATOR_H_

#include <string_view>

namespace retable {

/// The banner, up to and including the empty line below it.
extern const std::string_view kBanner;

/// Runs retable with the program's arguments (argv[0] is the program) and
/// answers the exit code of a successful run; every failure stops the
/// program with its own code.
int RunRetable(int argc, char** argv);

}  // namespace retable

#endif  // RECASER_RETABLE_CONFIGURATOR_H_
