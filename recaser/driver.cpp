#include "recaser/driver.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/command_line.h"
#include "recaser/convert.h"
#include "recaser/declaration_pass.h"
#include "recaser/file_queue.h"
#include "recaser/source_tree.h"
#include "recaser/unix_mode.h"
#include "recaser/word_list.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/platform.h"
#include "shared/reporter.h"
#include "shared/settings.h"
#include "shared/status.h"
#include "shared/text_file.h"
#include "shared/version.h"

namespace recaser {
namespace {

using shared::Status;

// The element size the queue is set up with; names of any length fit.
constexpr std::uint16_t kQueueElementSize = 80;

void WriteBanner(shared::Console& out) {
  out.WriteLineEnd();
  out.Write("Recaser version ");
  out.Write(shared::kVersion);
  out.Write(" - Pascal source case converter, ");
  out.Write(shared::kMakersNotice);
  out.WriteLineEnd();
  out.Write(shared::kBannerRule);
  out.Write("\r\n\n");
  out.Flush();
}

// An extension counts as lower case when it has letters and none upper case.
bool IsLowerCaseExtension(std::string_view extension) {
  bool lower = false;
  for (unsigned char c : extension) {
    if (c >= 'A' && c <= 'Z') return false;
    if (c >= 'a' && c <= 'z') lower = true;
  }
  return lower;
}

// Carries the plan out, argument by argument and file by file.
class Run {
 public:
  Run(shared::Reporter& reporter, std::span<const std::uint8_t> patch_area)
      : reporter_(reporter),
        out_(reporter.console()),
        settings_(shared::ReadSettings(patch_area)) {}

  Status Start(std::span<const std::uint8_t> patch_area) {
    Status status = ReportQueueError(queue_.QueueInit(kQueueElementSize), reporter_);
    if (!status.ok()) return status;
    return table_.Load(patch_area);
  }

  WorkingTable& table() { return table_; }
  const shared::ConversionSettings& settings() const { return settings_; }
  // The first pass of a run that reads its sources twice.
  void ReadDeclarations(const CommandLine& line) {
    declarations_.Run(line, settings_, true, table_);
    declarations_read_ = true;
  }

  // Sets `help` when the help screen was asked for.
  Status HandleSwitch(std::string_view text, bool& help) {
    help = shared::ApplySwitch(text, settings_, out_) == shared::SwitchResult::Help;
    return reporter_.ConsoleStatus();
  }

  Status HandleFileSpec(const std::string& argument, bool recursive) {
    if (recursive && !argument.empty() && shared::IsDirectory(argument)) {
      for (const FoundSource& found : FindPascalSources(FullDirectoryName(argument))) {
        if (found.error != 0)
          return Status::IoError(found.error, "reading directory " + found.path);
        const Status status = ReportQueueError(queue_.QueueAdd(found.path), reporter_);
        if (!status.ok()) return status;
      }
      return ConvertQueuedFiles();
    }
    int search_error = 0;
    const SpecPlan plan =
        PlanFileSpec(argument, argument.empty() ? "" : shared::CurrentDirectory(),
                     [&](const std::string& directory, std::string_view pattern) {
                       return shared::SearchMatchingFiles(directory, pattern, &search_error);
                     });
    // A directory that exists but may not be listed or searched hides what
    // is in it: an access error, not a file that is not there.
    if (search_error != 0) return Status::IoError(search_error, "searching " + plan.searched);
    if (plan.inputs.empty()) {
      if (!argument.empty() && shared::IsDirectory(argument)) {
        IsADirectory(FullDirectoryName(argument));
      } else {
        CannotFind(plan.searched);
      }
    }
    // Every match is queued before the first conversion, so outputs written
    // now are never picked up by the same argument.
    for (const std::string& name : plan.inputs) {
      const Status status = ReportQueueError(queue_.QueueAdd(name), reporter_);
      if (!status.ok()) return status;
    }
    return ConvertQueuedFiles();
  }

  bool AnyFileConverted() const { return any_file_converted_; }
  /// True when a file pattern matched nothing or a source was skipped
  /// because its output had been written from another in this run.
  bool AnySpecMissed() const { return any_spec_missed_; }

 private:
  static std::string FullDirectoryName(const std::string& argument) {
    std::string full = shared::ExpandPath(argument, shared::CurrentDirectory());
    if (full.size() > 1 && full.back() == '/') full.pop_back();
    return full;
  }

  void IsADirectory(std::string_view directory) {
    out_.Write("\"");
    out_.Write(shared::PrintableName(directory));
    out_.Write("\" is a directory; use --recursive.");
    out_.WriteLineEnd();
    out_.Flush();
    any_spec_missed_ = true;
  }

  void CannotFind(std::string_view spec) {
    out_.Write("Can not find \"");
    out_.Write(shared::PrintableName(spec));
    out_.Write("\" skipped.");
    out_.WriteLineEnd();
    out_.Flush();
    any_spec_missed_ = true;
  }

  Status ConvertQueuedFiles() {
    std::string name;
    while (queue_.QueueStatus() == QueueResult::NotEmpty) {
      Status status = ReportQueueError(queue_.QueueTake(name), reporter_);
      if (!status.ok()) return status;
      // The output's path is looked at once, for the skip rule and for
      // writing the output.
      shared::OutputTarget target;
      const FilePlan plan =
          PlanFile(name, settings_.SkipExisting != 0, [&target](const std::string& output) {
            target = shared::LookAtOutput(output);
            return target.exists;
          });
      // An output written earlier in this run is never overwritten, with or
      // without -o: two sources of one name would lose the first.
      const auto earlier = written_.find(plan.output);
      if (plan.action != FileAction::SkipOutputExtension && earlier != written_.end()) {
        out_.Write("Output file \"");
        out_.Write(shared::PrintableName(plan.output));
        out_.Write("\" already written from \"");
        out_.Write(shared::PrintableName(earlier->second));
        out_.Write("\" - \"");
        out_.Write(shared::PrintableName(name));
        out_.Write("\" skipped.");
        out_.WriteLineEnd();
        out_.Flush();
        any_spec_missed_ = true;
        continue;
      }
      switch (plan.action) {
        case FileAction::SkipOutputExtension:
          out_.Write("Input file \"");
          out_.Write(shared::PrintableName(name));
          out_.Write("\" has output extension ");
          out_.Write(kOutputExtension);
          out_.Write(" - skipped.");
          out_.WriteLineEnd();
          out_.Flush();
          break;
        case FileAction::SkipExisting:
          out_.Write("Output file \"");
          out_.Write(shared::PrintableName(plan.output));
          out_.Write("\" exists - skipped.");
          out_.WriteLineEnd();
          out_.Flush();
          break;
        case FileAction::Convert:
          status = ConvertFile(name, plan.output, target);
          if (status.ok()) written_.emplace(plan.output, name);
          break;
      }
      if (status.ok()) status = reporter_.ConsoleStatus();
      if (!status.ok()) return status;
    }
    return {};
  }

  // "Converting NAME (" COUNT TAIL
  void ShowProgress(long long count, std::string_view tail) {
    out_.Write(progress_text_);
    out_.Write("(");
    out_.WriteNumber(count);
    out_.Write(tail);
    out_.Flush();
  }

  // `target` is the output's path as the skip rule saw it, if it looked.
  Status ConvertFile(const std::string& name, const std::string& output_name,
                     shared::OutputTarget target) {
    any_file_converted_ = true;
    progress_text_ = "Converting " + shared::PrintableName(name) + " ";
    shared::TextInput input;
    Status status = input.OpenFile(name);
    if (!status.ok()) return status;
    shared::UnfinishedFile output;
    if (target.path != output_name) target = shared::LookAtOutput(output_name);
    int error = shared::CheckReplaceable(target);
    if (error == 0) error = output.Create(target);
    if (error != 0) return Status::IoError(error, "creating " + output_name);
    ShowProgress(0, ")\r");
    reporter_.set_progress_pending(true);
    status = reporter_.ConsoleStatus();
    if (!status.ok()) return status;
    const ConversionResult result = ConvertText(
        input, output, output_name, table_, settings_, reporter_,
        [this](std::uint64_t count) { ShowProgress(count, ")\r"); },
        declarations_read_ ? declarations_.OwnSpellingsOf(name) : nullptr);
    // Only a failure in writing out the last bytes comes after the count.
    if (!result.status.ok() && !result.failed_at_end) return result.status;
    ShowProgress(result.line_count, " lines)\r\n");
    reporter_.set_progress_pending(false);
    if (!result.status.ok()) return result.status;
    error = output.Close();
    if (error != 0) return Status::IoError(error, "closing " + output_name);
    error = output.Replace();
    if (error != 0) return Status::IoError(error, "replacing " + output_name);
    return {};
  }

  shared::Reporter& reporter_;
  shared::Console& out_;
  shared::ConversionSettings settings_;
  FileQueue queue_;
  WorkingTable table_;
  DeclarationPass declarations_;
  std::string progress_text_;
  // Outputs written in this run, with the source each was written from.
  std::map<std::string, std::string> written_;
  bool any_file_converted_ = false;
  bool any_spec_missed_ = false;
  // Without a first pass no source has spellings of its own, and asking
  // for them would cost a look at the current directory per file.
  bool declarations_read_ = false;
};

// The help screen ends the run with exit code 0 unless the console failed
// before it was complete.
int ShowHelpAndEnd(shared::Reporter& reporter) {
  shared::ShowHelp(reporter.console());
  const int code = reporter.Fail(reporter.ConsoleStatus());
  reporter.console().FlushAll();
  return code;
}

}  // namespace

SpecPlan PlanFileSpec(std::string_view argument, std::string_view current_directory,
                      const FileFinder& find) {
  SpecPlan plan;
  if (argument.empty()) return plan;
  const std::string expanded = shared::ExpandPath(argument, current_directory);
  const shared::SplitPath split = shared::SplitFileName(expanded);
  const std::string& directory = split.directory;
  std::string pattern = split.name + split.extension;
  if (pattern.find('.') == std::string::npos) pattern += kDefaultInputExtension;
  plan.searched = directory + pattern;
  for (const std::string& name : find(directory, pattern)) plan.inputs.push_back(directory + name);
  return plan;
}

FilePlan PlanFile(std::string_view input, bool skip_existing,
                  const std::function<bool(const std::string&)>& output_exists) {
  const shared::SplitPath split = shared::SplitFileName(input);
  if (shared::LowerCopy(split.extension) == kLowerOutputExtension)
    return {{}, FileAction::SkipOutputExtension};
  FilePlan plan;
  plan.output = split.directory + split.name +
                std::string(shared::kOutputCaseFollowsInput && IsLowerCaseExtension(split.extension)
                                ? kLowerOutputExtension
                                : kOutputExtension);
  if (skip_existing && output_exists(plan.output)) plan.action = FileAction::SkipExisting;
  return plan;
}

int RunRecaser(int argc, char** argv, std::span<const std::uint8_t> patch_area) {
  // The whole command line is looked at before anything is converted.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine line = ParseCommandLine(args, NamesExistingPath);
  if (!line.error.empty()) return ReportUsageError(line.error);
  if (line.options.help) return WriteResult(FullHelpText());
  if (line.options.version) return WriteResult("recaser " + std::string(shared::kVersion) + "\n");
  if (line.UnixMode()) return RunUnixMode(line, patch_area);

  shared::Console console(1);
  shared::Reporter reporter(console);
  WriteBanner(console);
  if (argc <= 1) return ShowHelpAndEnd(reporter);
  // The table comes from the executable file, which anyone can edit: a
  // damaged one is refused rather than read out of bounds.
  const std::string damage = shared::CheckTableRecord(patch_area);
  if (!damage.empty()) {
    return reporter.Fail(Status::Fatal("The identifier table inside recaser is damaged (" + damage +
                                       "); configure recaser again with retable."));
  }
  Run run(reporter, patch_area);
  Status status = run.Start(patch_area);
  if (!status.ok()) return reporter.Fail(status);
  std::string words_path;
  if (!line.options.words.empty()) {
    const WordListLoad load = LoadWordList(line.options.words, run.table());
    for (const std::string& message : load.messages) reporter.Line(message);
    if (!load.status.ok()) return reporter.Fail(load.status);
    words_path = load.path;
  }
  if (line.options.show_settings) {
    console.Write(SettingsReport(SettingsInForce(line, run.settings()), words_path, "\r\n"));
    console.Flush();
  }
  if (line.options.declarations) run.ReadDeclarations(line);
  for (const Argument& argument : line.arguments) {
    bool help = false;
    status = argument.kind == ArgumentKind::Switch
                 ? run.HandleSwitch(argument.text, help)
                 : run.HandleFileSpec(argument.text, line.options.recursive);
    if (!status.ok()) return reporter.Fail(status);
    if (help) return ShowHelpAndEnd(reporter);
  }
  if (!run.AnyFileConverted() && !line.options.show_settings) reporter.Line("Nothing to do!");
  if (console.FlushAll() != 0) return reporter.Fail(reporter.ConsoleStatus());
  return run.AnySpecMissed() ? 1 : 0;
}

}  // namespace recaser
