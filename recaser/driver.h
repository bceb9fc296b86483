// Recaser's start-up, command line and per-file driver: a pure planning step
// (which files an argument names, which output each gets, convert or skip and
// why) and the run that carries the plan out.
#ifndef RECASER_RECASER_DRIVER_H_
#define RECASER_RECASER_DRIVER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace recaser {

/// Given to a file specification without an extension.
inline constexpr std::string_view kDefaultInputExtension = ".PAS";
/// The extension of every output, and its form for a lower-case input
/// extension.
inline constexpr std::string_view kOutputExtension = ".FMT";
inline constexpr std::string_view kLowerOutputExtension = ".fmt";

/// Names (not paths) of the files in `directory` that match `pattern`, in
/// the order they are to be converted.
using FileFinder =
    std::function<std::vector<std::string>(const std::string& directory, std::string_view pattern)>;

/// What one file-pattern argument names.
struct SpecPlan {
  /// The file pattern as searched (directory and pattern), named in the
  /// message when nothing matches; the argument itself when it is empty.
  std::string searched;
  /// The paths of the matches, in order.
  std::vector<std::string> inputs;
};

/// Expands `argument` against `current_directory`: ".PAS" is added to a
/// pattern without an extension, and `find` lists the matches.
SpecPlan PlanFileSpec(std::string_view argument, std::string_view current_directory,
                      const FileFinder& find);

enum class FileAction : std::uint8_t {
  Convert,
  SkipOutputExtension,  // the input itself has the output extension
  SkipExisting,         // the output exists, and existing outputs are skipped
};

struct FilePlan {
  std::string output;  // empty for SkipOutputExtension
  FileAction action = FileAction::Convert;
};

/// The output of `input` and what to do with it. `output_exists` is asked
/// only when `skip_existing` is set, at the moment the file's turn comes.
FilePlan PlanFile(std::string_view input, bool skip_existing,
                  const std::function<bool(const std::string&)>& output_exists);

/// The outputs written in a run, each with the source it was written from,
/// so that none is overwritten by a later one. Two paths name the same
/// output when their directories are one directory, compared by device and
/// inode (a link to a directory, "sub -> .", is no way round), and their
/// last components are equal; where the platform does not tell a
/// directory's identity, when the paths are equal.
class WrittenOutputs {
 public:
  /// The source `output` was written from; nullptr when none was.
  const std::string* Find(const std::string& output);
  void Add(const std::string& output, const std::string& source);

 private:
  std::string Key(const std::string& output);

  std::map<std::string, std::string> sources_;
  // Each directory is looked at once.
  std::map<std::string, std::string> directory_keys_;
};

/// True when `argument`, which holds no wildcard, names an existing regular
/// file: a Unix mode takes it as that file alone, hidden or not.
bool NamesOneFile(std::string_view argument);

/// Runs the converter over the command line with the identifier table record
/// `patch_area` (61467 bytes) and answers the exit code.
int RunRecaser(int argc, char** argv, std::span<const std::uint8_t> patch_area);

}  // namespace recaser

#endif  // RECASER_RECASER_DRIVER_H_
