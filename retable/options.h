// Retable's long options. Every other argument is a switch that becomes
// recaser's default.
#ifndef RECASER_RETABLE_OPTIONS_H_
#define RECASER_RETABLE_OPTIONS_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace retable {

struct RetableOptions {
  bool help = false;
  bool version = false;
  /// Where to write a configured copy of recaser; the located executable is
  /// then left as it is. Empty: recaser is configured in place.
  std::string output;
  /// The word list to read instead of locating RECASER.TXT: a path, or the
  /// name of a shipped list ("fpc", "tp7").
  std::string words;
};

struct RetableCommandLine {
  RetableOptions options;
  /// The arguments that are not long options, in order.
  std::vector<std::string> switches;
  /// A usage error; when set nothing is changed (exit code 2).
  std::string error;
};

/// Answers whether a file or directory of that name exists.
using PathProbe = std::function<bool(std::string_view argument)>;

/// Takes the long options out of `args` (without the program name). Every
/// other argument must be a switch: one that cannot be (a file name, given
/// by a user who meant a word list) is a usage error.
RetableCommandLine ParseRetableCommandLine(std::span<const std::string> args,
                                           const PathProbe& names_existing);

/// What `retable --help` prints, with LF line ends.
std::string RetableHelpText();

}  // namespace retable

#endif  // RECASER_RETABLE_OPTIONS_H_
