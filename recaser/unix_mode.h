// Recaser as a Unix tool: filter, in place, check, diff and quiet runs.
// Results go to standard output, diagnostics to standard error, and the
// exit code tells a CI job what happened.
#ifndef RECASER_RECASER_UNIX_MODE_H_
#define RECASER_RECASER_UNIX_MODE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "recaser/command_line.h"
#include "shared/console.h"

namespace shared {
class FileSystem;
}

namespace recaser {

/// Exit codes of the Unix modes.
enum UnixExitCode : int {
  kExitDone = 0,        ///< all done, and nothing would change
  kExitChanges = 1,     ///< a file would change, or a file pattern matched nothing
  kExitUsage = 2,       ///< an unknown option or a bad switch; nothing converted
  kExitFileFailed = 3,  ///< a file could not be read or written; the others were done
  /// The reader of standard output went away: RunRecaser ends the program
  /// as that ends a Unix tool.
  kExitBrokenPipe = -1,
};

/// Writes "recaser: ERROR" and a hint to standard error; answers kExitUsage.
/// Applies the command line's switches to the stored settings without
/// converting: the help text for a help switch, a usage error for a bad one
/// (each answered with its exit code), or -1 when every switch applies.
int AnswerSwitches(const CommandLine& line, std::span<const std::uint8_t> patch_area);
int ReportUsageError(std::string_view error);

/// A console on standard output for results: where standard output was
/// closed at start-up, writing to it fails.
void OpenForResults(shared::Console& out);

/// The exit code for standard output's DOS error `error` (0 for none),
/// reported on standard error.
int OutputFailure(int error);

/// Writes `text` to standard output; answers kExitDone, or kExitFileFailed
/// when it could not be written.
int WriteResult(std::string_view text);

/// The help screen of the switches followed by the long options, with LF
/// line ends.
std::string FullHelpText();

/// Runs `line` (no usage error in it) as a Unix tool with the identifier
/// table record `patch_area`, writing outputs, results and diagnostics
/// through `files`; answers the exit code.
int RunUnixMode(const CommandLine& line, std::span<const std::uint8_t> patch_area,
                shared::FileSystem& files);

}  // namespace recaser

#endif  // RECASER_RECASER_UNIX_MODE_H_
