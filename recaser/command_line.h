// Recaser's command line taken apart before anything is converted: which
// arguments are switches, which are file specifications, and the long
// options that govern the whole run.
#ifndef RECASER_RECASER_COMMAND_LINE_H_
#define RECASER_RECASER_COMMAND_LINE_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/identifier_table.h"

namespace recaser {

/// Options for the whole run, wherever they stand on the command line.
struct RunOptions {
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool in_place = false;
  bool check = false;
  bool diff = false;
  bool recursive = false;
  /// A word list to use instead of the table inside the executable: a path,
  /// or the name of a shipped list ("fpc", "tp7").
  std::string words;
  bool show_settings = false;
  bool declarations = false;
  /// The settings file for every source (--config), or none (--no-config);
  /// otherwise each source's nearest recaser.toml.
  std::string config;
  bool config_given = false;
  bool no_config = false;
  /// The name standard input is given: where its settings file is looked
  /// for, and what messages call it.
  std::string stdin_filepath;
  bool dump_config = false;
  /// Serve the Language Server Protocol instead of converting files.
  bool lsp = false;
  /// An argument that names an existing file is that file, even one that
  /// starts with "-" (for hooks that put file names after the options).
  bool existing_files = false;
};

enum class ArgumentKind {
  Switch,    ///< applied to the settings of the file names after it
  FileSpec,  ///< a file specification, a path or a directory
  Filter,    ///< "-": standard input to standard output
};

struct Argument {
  ArgumentKind kind;
  std::string text;
};

struct CommandLine {
  RunOptions options;
  /// Switches and file names in the order they stand.
  std::vector<Argument> arguments;
  /// A usage error; when set nothing is to be converted (exit code 2).
  std::string error;

  /// True when the run behaves as a Unix tool: no banner or progress,
  /// results on standard output, diagnostics on standard error.
  bool UnixMode() const;
};

/// Answers whether an argument that starts with "/" names something that
/// exists: a file or directory as given, or a file that it matches as a file
/// file pattern (default extension added, wildcards and letter case as for
/// any file pattern).
using PathProbe = std::function<bool(std::string_view argument)>;

/// Takes the command line apart (`args` without the program name). An
/// argument starting with "-" is a switch; one starting with "/" is a switch
/// only when it holds no second "/" and `names_existing` says no, so every
/// absolute path is a path. "--" alone ends the switches and long options;
/// "-" alone is filter mode wherever it stands. With --existing-files
/// anywhere before "--", an argument for which `names_file` answers true
/// (it names an existing file as it stands) is a file, whatever it starts
/// with.
CommandLine ParseCommandLine(std::span<const std::string> args, const PathProbe& names_existing,
                             const PathProbe& names_file = {});

/// True when `argv` (argc entries, the program name first) asks for a Unix
/// mode, as ParseCommandLine would find; looked at without allocating, for
/// a failed allocation before then.
bool AsksForUnixMode(int argc, const char* const* argv);

/// `start` (the settings stored in the executable) with every switch of the
/// command line applied in order; bad switches change nothing.
shared::ConversionSettings SettingsInForce(const CommandLine& line,
                                           shared::ConversionSettings start);

/// The probe on the real file system.
bool NamesExistingPath(std::string_view argument);

/// The section on long options that follows the switches on the help screen,
/// with LF line ends.
std::string LongOptionsHelpText();

}  // namespace recaser

#endif  // RECASER_RECASER_COMMAND_LINE_H_
