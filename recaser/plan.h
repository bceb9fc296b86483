// Which files a run converts and where each result goes: a file
// specification expanded into jobs (directory walks, wildcards, a name that
// names one file), the output each job gets, and the rules that skip a job.
// Every way of running walks the command line through this unit; it decides
// and reports nothing itself, and looks at the file system only through the
// view it is given.
#ifndef RECASER_RECASER_PLAN_H_
#define RECASER_RECASER_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/source_tree.h"
#include "shared/identifier_table.h"

namespace recaser {

/// Given to a file specification without an extension.
inline constexpr std::string_view kDefaultInputExtension = ".PAS";
/// The extension of every output, and its form for a lower-case input
/// extension.
inline constexpr std::string_view kOutputExtension = ".FMT";
inline constexpr std::string_view kLowerOutputExtension = ".fmt";

/// The input of a job that reads standard input.
inline constexpr std::string_view kStandardInput = "-";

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

/// True when `argument`, which holds no wildcard, names an existing regular
/// file: a Unix mode takes it as that file alone, hidden or not.
bool NamesOneFile(std::string_view argument);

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

/// Where a job's result goes.
enum class OutputKind : std::uint8_t {
  FmtFile,         ///< NAME.FMT beside the source
  InPlace,         ///< the source itself
  None,            ///< nowhere on disk (--check, --diff)
  StandardOutput,  ///< standard output (the filter)
};

/// Why a job is not converted, as far as its expansion tells.
enum class SkipReason : std::uint8_t {
  None,
  OutputExtension,  ///< the input has the output extension
  WalkFailed,       ///< a directory of a walk could not be read (`error`)
};

/// One source of a run.
struct Job {
  /// The path the run reads; kStandardInput for standard input.
  std::string input;
  /// The name messages give it.
  std::string shown;
  /// Its output: the .FMT path, the input itself, or empty.
  std::string output;
  OutputKind output_kind = OutputKind::FmtFile;
  SkipReason skip = SkipReason::None;
  /// WalkFailed: the error number.
  int error = 0;
  /// The index of the argument it comes from.
  std::size_t argument = 0;
  /// The command line's settings in force there: what the source is
  /// converted with unless a settings file governs it (SetUpSource).
  shared::ConversionSettings settings;
};

/// The jobs of one file specification, or why it has none.
struct SpecJobs {
  enum class Miss : std::uint8_t {
    None,
    NoMatch,       ///< nothing matched `searched`
    IsDirectory,   ///< a directory named without --recursive
    SearchFailed,  ///< `searched`'s directory could not be searched (`error`)
  };
  std::vector<Job> jobs;
  Miss miss = Miss::None;
  std::string searched;
  int error = 0;
};

/// What the plan may ask of the file system.
struct PlanFileSystem {
  std::function<bool(const std::string&)> is_directory;
  /// A directory's Pascal sources, below it too.
  std::function<std::vector<FoundSource>(const std::string& root)> walk;
  /// Matches of a pattern; sets the error number when the directory could
  /// not be searched.
  std::function<std::vector<std::string>(const std::string& directory, std::string_view pattern,
                                         int* error)>
      search;
  /// NamesOneFile.
  std::function<bool(std::string_view)> names_one_file;
};

/// The file system itself; `walk` as given.
PlanFileSystem RealFileSystem(
    std::function<std::vector<FoundSource>(const std::string& root)> walk);

/// How a run names its sources.
enum class Naming : std::uint8_t {
  /// Full paths, in messages too (classic runs); a walk's root made full
  /// as RunSettings::FullRoot makes it.
  Full,
  /// As written (the Unix modes): a walk's sources from the root as given,
  /// a match from the directory as written; a name that names an existing
  /// file is that file.
  AsWritten,
};

class Plan {
 public:
  /// `line_settings` holds the settings in force at each argument
  /// (RunSettings::LineSettings), and must outlive the plan; without it
  /// jobs get the default settings.
  Plan(Naming naming, OutputKind output_kind, bool recursive, std::string current_directory,
       PlanFileSystem file_system, std::span<const shared::ConversionSettings> line_settings = {});

  /// The jobs of the file specification `argument`, which stands at
  /// `index` on the command line, in the order they are converted.
  SpecJobs Expand(const std::string& argument, std::size_t index) const;
  /// The job of the source `input`, shown as `shown`.
  Job JobFor(std::string input, std::string shown, std::size_t index) const;
  /// The job of standard input ("-" at `index`), shown as `shown`: its
  /// result goes to standard output, unless nothing is written (--check,
  /// --diff).
  Job StandardInputJob(std::string shown, std::size_t index) const;

 private:
  std::string FullRoot(const std::string& argument) const;
  shared::ConversionSettings SettingsAt(std::size_t index) const;

  Naming naming_;
  OutputKind output_kind_;
  bool recursive_;
  std::string current_directory_;
  PlanFileSystem fs_;
  std::span<const shared::ConversionSettings> line_settings_;
};

/// What a job's turn decides, once its settings are known.
struct Turn {
  enum class Action : std::uint8_t {
    Convert,
    SkipOutputExtension,
    AlreadyWritten,  ///< its output was written from `earlier` in this run
    SkipExisting,    ///< its output exists, and existing outputs are skipped
  };
  Action action = Action::Convert;
  const std::string* earlier = nullptr;
};

/// The skip rules, in the order they apply: an input with the output
/// extension; for .FMT outputs, an output written earlier in the run (never
/// overwritten), then an existing output when `skip_existing` is set.
/// `output_exists` is asked only then, and before `written` is looked at:
/// the look at the output is where earlier outputs are put in place.
Turn DecideTurn(const Job& job, bool skip_existing, WrittenOutputs& written,
                const std::function<bool(const std::string&)>& output_exists);

}  // namespace recaser

#endif  // RECASER_RECASER_PLAN_H_
