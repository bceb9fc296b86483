/*
 * Sorts the arguments into switches, file specifications and filter marks, kept in their order,
 * while long options go through a table of setters into one RunOptions for the whole run.
 * Conflicts between options are looked for only after the last argument, and the first error found
 * is the one kept. The other functions either work on the parsed result, or, like the early look
 * at argv and the file system probe, stand apart from it.
 */
#include "recaser/command_line.h"

#include <algorithm>
#include <array>

#include "shared/console.h"
#include "shared/long_options.h"
#include "shared/platform.h"
#include "shared/settings.h"

namespace recaser {
namespace {

using Option = shared::LongOption<RunOptions>;

// New options are new rows; the help section is made from this table.
constexpr std::array kLongOptions = {
    Option{"in-place", "", "convert each file over itself; no .FMT is written",
           [](RunOptions& o, std::string_view) { o.in_place = true; }},
    Option{"check", "", "write nothing; list the files that would change (exit 1 if any)",
           [](RunOptions& o, std::string_view) { o.check = true; }},
    Option{"diff", "", "write nothing; print a unified diff of the changes (exit 1 if any)",
           [](RunOptions& o, std::string_view) { o.diff = true; }},
    Option{"recursive", "", "convert the Pascal sources below each directory given",
           [](RunOptions& o, std::string_view) { o.recursive = true; }},
    Option{"words", "FILE", "use the word list FILE, or a shipped one: fpc, tp7",
           [](RunOptions& o, std::string_view v) { o.words = std::string(v); }},
    Option{"show-settings", "", "print the settings for each file named (or here); convert nothing",
           [](RunOptions& o, std::string_view) { o.show_settings = true; }},
    Option{"dump-config", "", "print a recaser.toml of the settings in force; convert nothing",
           [](RunOptions& o, std::string_view) { o.dump_config = true; }},
    Option{"config", "FILE", "use the settings file FILE for every source",
           [](RunOptions& o, std::string_view v) {
             // The flag records that the option was given at all, so that an empty value can be
             // told from no option and reported as an error.
             o.config = std::string(v);
             o.config_given = true;
           }},
    Option{"no-config", "", "use no settings file (recaser.toml)",
           [](RunOptions& o, std::string_view) { o.no_config = true; }},
    Option{"stdin-filepath", "PATH",
           "name standard input PATH: its settings file is found from there",
           [](RunOptions& o, std::string_view v) { o.stdin_filepath = std::string(v); }},
    Option{"declarations", "",
           "read every source twice: each name is spelled as its declaration spells it",
           [](RunOptions& o, std::string_view) { o.declarations = true; }},
    Option{"lsp", "", "serve the Language Server Protocol on standard input and output",
           [](RunOptions& o, std::string_view) { o.lsp = true; }},
    Option{"existing-files", "",
           "an argument naming an existing file is that file, even one starting with -",
           [](RunOptions& o, std::string_view) { o.existing_files = true; }},
    Option{"quiet", "", "no banner, no progress, no per-file lines",
           [](RunOptions& o, std::string_view) { o.quiet = true; }},
    Option{"help", "", "this help screen", [](RunOptions& o, std::string_view) { o.help = true; }},
    Option{"version", "", "the version number",
           [](RunOptions& o, std::string_view) { o.version = true; }},
};

}  // namespace

// A filter argument counts as much as the options do, so the arguments are searched too; one "-"
// among ordinary file names is enough.
bool CommandLine::UnixMode() const {
  if (options.quiet || options.in_place || options.check || options.diff) return true;
  for (const Argument& argument : arguments)
    if (argument.kind == ArgumentKind::Filter) return true;
  return false;
}

bool AsksForUnixMode(int argc, const char* const* argv) {
  // "-" is filter mode wherever it stands, the options only before "--".
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-") return true;
    // Once set this stays set, so in "-- --check -" the option is passed over but the "-" still
    // answers true.
    options_ended = options_ended || arg == "--";
    for (const std::string_view option : {"--in-place", "--check", "--diff", "--quiet"})
      if (!options_ended && arg == option) return true;
  }
  return false;
}

CommandLine ParseCommandLine(std::span<const std::string> args, const PathProbe& names_existing,
                             const PathProbe& names_file) {
  CommandLine line;
  // Known before the first argument is looked at: it governs them all.
  const auto end_of_options = std::find(args.begin(), args.end(), "--");
  // Only an exact match before the first "--" counts; without a "--" the whole line is searched.
  // An empty names_file makes this false, which also keeps the empty function from being called in
  // the loop below.
  const bool existing_files =
      names_file && std::find(args.begin(), end_of_options, "--existing-files") != end_of_options;
  bool switches_ended = false;
  // The order of the tests decides what an argument is. The filter mark comes first because it
  // holds even after "--", and the test for an existing file comes before those for options, so
  // that a file called "--check" can win over the option.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-") {
      line.arguments.push_back({ArgumentKind::Filter, arg});
    } else if (switches_ended) {
      line.arguments.push_back({ArgumentKind::FileSpec, arg});
    } else if (arg == "--") {
      // The first "--" is dropped; a second one meets the branch above and becomes a file
      // specification.
      switches_ended = true;
    } else if (existing_files && arg[0] == '-' && names_file(arg)) {
      line.arguments.push_back({ArgumentKind::FileSpec, arg});
    } else if (shared::IsLongOption(arg)) {
      // The first usage error is the one reported; the rest are still read
      // so that the whole command line is looked at before anything runs.
      const std::string error =
          shared::ApplyLongOption<RunOptions>(kLongOptions, args, i, line.options);
      if (line.error.empty()) line.error = error;
    } else if (!arg.empty() && arg[0] == '-') {
      line.arguments.push_back({ArgumentKind::Switch, arg});
    } else if (!arg.empty() && arg[0] == '/' &&
               shared::SlashArgumentIsSwitch(arg, names_existing)) {
      line.arguments.push_back({ArgumentKind::Switch, arg});
    } else {
      line.arguments.push_back({ArgumentKind::FileSpec, arg});
    }
  }
  const RunOptions& o = line.options;
  // Each flag counts as 0 or 1, so --check with --diff gives 2 and is refused, while one option
  // given twice still counts once. This and the checks after it leave an earlier error in place.
  if (line.error.empty() && int{o.in_place} + int{o.check} + int{o.diff} > 1)
    line.error = "--in-place, --check and --diff exclude one another";
  if (line.error.empty() && o.no_config && o.config_given)
    line.error = "--config and --no-config exclude one another";
  if (line.error.empty() && o.config_given && o.config.empty())
    line.error = "option --config needs a file name";
  return line;
}

// Works on its own copy of the settings and applies the switches from left to right, so a later
// one can override an earlier one. File names do not end the search: switches after the last of
// them count too.
shared::ConversionSettings SettingsInForce(const CommandLine& line,
                                           shared::ConversionSettings start) {
  for (const Argument& argument : line.arguments)
    if (argument.kind == ArgumentKind::Switch) shared::ApplySwitch(argument.text, start);
  return start;
}

// Tries the path as it stands, and only then as a pattern to be matched in its directory.
bool NamesExistingPath(std::string_view argument) {
  const std::string path(argument);
  if (shared::FileExists(path) || shared::IsDirectory(path)) return true;
  const std::size_t name_start = shared::NameStart(path);
  const std::string directory = path.substr(0, name_start);
  std::string pattern = path.substr(name_start);
  // With no name part there is nothing to match, and going on would turn the empty pattern into
  // ".PAS".
  if (pattern.empty()) return false;
  // A dot anywhere in the name keeps it as typed: "unit" becomes "unit.PAS", but "unit.*" is left
  // alone.
  if (pattern.find('.') == std::string::npos) pattern += ".PAS";
  return !shared::FindMatchingFiles(directory, pattern).empty();
}

// The last two rows are written by hand because "--" and "-" are handled by ParseCommandLine
// itself and have no row in the table.
std::string LongOptionsHelpText() {
  std::string text = "Long options (for the whole run, wherever they stand):\n";
  text += shared::LongOptionsHelp<RunOptions>(kLongOptions);
  text +=
      "  --                  end of switches: every later argument is a file\n"
      "  -                   filter: read standard input, write standard output\n";
  return text;
}

}  // namespace recaser
