/*
 * Sorts the command line into long options, switches and usage errors. One option table serves
 * both parsing and the help text, so a row added there takes effect in both. Switches are
 * collected as written, without checking what they mean; the caller has to look at the error field
 * before acting on the rest.
 */
#include "retable/options.h"

#include <array>

#include "shared/long_options.h"
#include "shared/platform.h"

namespace retable {
namespace {

using Option = shared::LongOption<RetableOptions>;

// New options are new rows; the help text is made from this table.
constexpr std::array kLongOptions = {
    Option{"output", "PATH", "write a configured copy of recaser to PATH; recaser is unchanged",
           [](RetableOptions& o, std::string_view v) { o.output = std::string(v); }},
    Option{"words", "FILE", "read the word list FILE (or fpc, tp7) instead of RECASER.TXT",
           [](RetableOptions& o, std::string_view v) { o.words = std::string(v); }},
    Option{"help", "", "this help; nothing is changed",
           [](RetableOptions& o, std::string_view) { o.help = true; }},
    Option{"version", "", "the version number; nothing is changed",
           [](RetableOptions& o, std::string_view) { o.version = true; }},
};

// An empty argument is no switch, so it ends as a usage error. A leading '-' settles the matter at
// once, while a leading '/' may also begin a path, which is why the probe for existing names is
// passed on.
bool IsSwitch(std::string_view argument, const PathProbe& names_existing) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  return argument[0] == '/' && shared::SlashArgumentIsSwitch(argument, names_existing);
}

}  // namespace

RetableCommandLine ParseRetableCommandLine(std::span<const std::string> args,
                                           const PathProbe& names_existing) {
  RetableCommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string error;
    // Long options are tested first because IsSwitch accepts whatever begins with '-', so
    // "--words" would otherwise be stored as a switch for recaser.
    if (shared::IsLongOption(args[i])) {
      error = shared::ApplyLongOption<RetableOptions>(kLongOptions, args, i, line.options);
    } else if (IsSwitch(args[i], names_existing)) {
      line.switches.push_back(args[i]);
    } else {
      // Read as a switch it would be ignored and the default list and
      // settings stored over the user's: nothing is done at all.
      error = "\"" + args[i] + "\" is not a switch; a word list is given with --words FILE";
    }
    // The first error is kept and parsing goes on, so with two stray file names the message names
    // the first, and options after it are still recorded.
    if (line.error.empty()) line.error = error;
  }
  return line;
}

std::string RetableHelpText() {
  std::string text =
      "Usage: retable [switch...]\n"
      "\n"
      "Configures recaser. Reads the word list RECASER.TXT (from the current directory,\n"
      "retable's directory, PATH, then ../share/recaser beside retable's directory), lays\n"
      "it out as recaser's identifier table and writes it, with the switches as recaser's\n"
      "default settings, into the recaser executable (current directory, retable's\n"
      "directory, then PATH). It takes switches, not file names: the switches are\n"
      "recaser's (see recaser --help). It prints the settings it stores as switches.\n"
      "\n"
      "Long options:\n";
  // The option rows come from the parsing table; the text above them is fixed and has to be kept
  // in step by hand.
  text += shared::LongOptionsHelp<RetableOptions>(kLongOptions);
  return text;
}

}  // namespace retable
