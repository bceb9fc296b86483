#include "recaser/unix_mode.h"

#include <map>
#include <string>
#include <vector>

#include "recaser/convert.h"
#include "recaser/declaration_pass.h"
#include "recaser/driver.h"
#include "recaser/source_setup.h"
#include "recaser/source_tree.h"
#include "recaser/unified_diff.h"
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

namespace recaser {
namespace {

using shared::Status;

constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr int kStderr = 2;

// One run over the command line, file by file; a file that fails is
// reported and the run goes on with the next.
class UnixRun {
 public:
  UnixRun(const RunOptions& options, std::span<const std::uint8_t> patch_area, shared::Console& out,
          shared::Console& err, shared::Reporter& reporter, RunSettings& run_settings)
      : options_(options),
        run_settings_(run_settings),
        stdin_name_(run_settings.StandardInputName()),
        out_(out),
        err_(err),
        reporter_(reporter),
        settings_(shared::ReadSettings(patch_area)),
        quiet_switches_(&ignored_) {}

  Status Start(std::span<const std::uint8_t> patch_area) { return table_.Load(patch_area); }

  WorkingTable& table() { return table_; }
  const shared::ConversionSettings& settings() const { return settings_; }
  // The first pass of a run that reads its sources twice.
  void ReadDeclarations(const CommandLine& line, std::span<const std::uint8_t> patch_area) {
    if (run_settings_.files().empty()) {
      if (line.options.declarations) declarations_.Run(line, settings_, WritesFmt(), table_);
      return;
    }
    ReadGroupDeclarations(line, run_settings_, groups_, shared::ReadSettings(patch_area),
                          WritesFmt(), declarations_, table_, nullptr);
  }
  TableGroups& groups() { return groups_; }

  void Handle(const Argument& argument, std::size_t index) {
    argument_ = index;
    switch (argument.kind) {
      case ArgumentKind::Switch:
        // Bad switches were refused before the run; nothing is printed.
        shared::ApplySwitch(argument.text, settings_, quiet_switches_);
        ignored_.clear();
        break;
      case ArgumentKind::Filter:
        HandleFilter();
        break;
      case ArgumentKind::FileSpec:
        HandleSpec(argument.text);
        break;
    }
  }

  int ExitCode() {
    if (out_.FlushAll() != 0) Diagnose("standard output", ErrorNumberText(out_.error()));
    if (failed_) return kExitFileFailed;
    return changes_ || missed_ ? kExitChanges : kExitDone;
  }

 private:
  bool WritesFmt() const { return !options_.in_place && !options_.check && !options_.diff; }

  void Diagnose(std::string_view name, std::string_view reason) {
    err_.Write("recaser: ");
    err_.Write(shared::PrintableName(name));
    err_.Write(": ");
    err_.Write(reason);
    err_.Write("\n");
    err_.Flush();
  }

  void Failed(std::string_view name, const Status& status) {
    Diagnose(name, status.kind() == Status::Kind::IoError ? ErrorNumberText(status.exit_code())
                                                          : std::string_view(status.text()));
    failed_ = true;
  }

  void HandleSpec(const std::string& argument) {
    if (options_.recursive && !argument.empty() && shared::IsDirectory(argument)) {
      for (const FoundSource& found : run_settings_.Walk(argument)) {
        if (found.error != 0) {
          Failed(found.path, Status::IoError(found.error, found.path));
        } else {
          HandleFile(found.path, found.path);
        }
      }
      return;
    }
    int search_error = 0;
    const SpecPlan plan =
        PlanFileSpec(argument, argument.empty() ? "" : shared::CurrentDirectory(),
                     [&](const std::string& directory, std::string_view pattern) {
                       return shared::SearchMatchingFiles(directory, pattern, &search_error);
                     });
    // A directory that may not be listed or searched hides its files.
    if (search_error != 0) return Failed(argument, Status::IoError(search_error, argument));
    if (plan.inputs.empty()) {
      missed_ = true;
      if (!argument.empty() && shared::IsDirectory(argument)) {
        Diagnose(argument, "is a directory; use --recursive");
      } else {
        Diagnose(argument, "No such file or directory");
      }
      return;
    }
    // Named as given: the directory as written, then the name found.
    const std::string written_directory = argument.substr(0, shared::NameStart(argument));
    for (const std::string& input : plan.inputs)
      HandleFile(written_directory + input.substr(shared::NameStart(input)), input);
  }

  SourceSetup SetUp(const std::string& path) {
    return SetUpSource(path, argument_, run_settings_, groups_, settings_, table_, declarations_);
  }

  void HandleFile(const std::string& name, const std::string& path) {
    const SourceSetup setup = SetUp(path);
    if (setup.excluded) return;  // silently, as the team asked
    // The output's path is looked at once, for the skip rule and for writing.
    shared::OutputTarget target;
    const FilePlan plan = PlanFile(path, WritesFmt() && setup.settings.SkipExisting != 0,
                                   [&target](const std::string& output) {
                                     target = shared::LookAtOutput(output);
                                     return target.exists;
                                   });
    // An output is never an input.
    if (plan.action == FileAction::SkipOutputExtension) return;
    if (WritesFmt()) {
      // An output written earlier in this run is never overwritten.
      const auto earlier = written_.find(plan.output);
      if (earlier != written_.end()) {
        const std::string output = name.substr(0, shared::NameStart(name)) +
                                   plan.output.substr(shared::NameStart(plan.output));
        Diagnose(name, "skipped: its output " + output + " was written from " + earlier->second +
                           " in this run");
        missed_ = true;
        return;
      }
      if (plan.action == FileAction::SkipExisting) return;  // kept, silently
      if (WriteFmt(name, path, plan.output, target, setup)) written_.emplace(plan.output, name);
      return;
    }
    std::string source;
    {
      // Closed before the file is replaced: Windows renames no open file.
      shared::TextInput input;
      Status status = input.OpenFile(path);
      if (status.ok()) status = ReadAll(input, &source);
      if (!status.ok()) return Failed(name, status);
    }
    std::string converted;
    if (!Convert(name, source, setup.declarations->OwnSpellingsOf(path), setup, &converted)) return;
    if (converted == source) return;
    if (options_.check) {
      changes_ = true;
      out_.Write(name);
      out_.Write("\n");
      out_.Flush();
    } else if (options_.diff) {
      changes_ = true;
      out_.Write(UnifiedDiff(name, source, converted));
      out_.Flush();
    } else {
      WriteInPlace(name, path, converted);
    }
  }

  void HandleFilter() {
    const SourceSetup setup = SetUp("-");
    std::string source;
    // Read by the first pass: the first "-" takes what it read, a later one
    // finds standard input at its end, as it would have anyway.
    const std::string* read = stdin_taken_ ? nullptr : setup.declarations->StandardInput();
    if (read != nullptr) {
      source = *read;
      stdin_taken_ = true;
    } else {
      shared::TextInput input;
      input.OpenDescriptor(kStdin, "standard input");
      Status status = ReadAll(input, &source);
      if (!status.ok()) return Failed(stdin_name_, status);
    }
    std::string converted;
    if (setup.excluded) {
      converted = source;  // an excluded source passes through as it is
    } else if (!Convert(stdin_name_, source, setup.declarations->OwnSpellingsOf("-"), setup,
                        &converted)) {
      return;
    }
    if (options_.check || options_.diff) {
      if (converted == source) return;
      changes_ = true;
      out_.Write(options_.check ? stdin_name_ + "\n" : UnifiedDiff(stdin_name_, source, converted));
    } else {
      out_.Write(converted);
    }
    out_.Flush();
  }

  static Status ReadAll(shared::TextInput& input, std::string* bytes) {
    for (auto chunk = input.Peek(); !chunk.empty(); chunk = input.Peek()) {
      bytes->append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
      input.Consume(chunk.size());
    }
    return input.status();
  }

  bool Convert(std::string_view name, const std::string& source, const OwnSpellings* own,
               const SourceSetup& setup, std::string* converted) {
    shared::TextInput input;
    input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
    shared::StringSink sink(converted);
    const ConversionResult result = ConvertText(input, sink, name, *setup.table, setup.settings,
                                                reporter_, {}, own, setup.keep);
    if (!result.status.ok()) {
      Failed(name, result.status);
      return false;
    }
    return true;
  }

  // True when the output has been written.
  bool WriteFmt(const std::string& name, const std::string& path, const std::string& output_name,
                shared::OutputTarget target, const SourceSetup& setup) {
    shared::TextInput input;
    Status status = input.OpenFile(path);
    if (!status.ok()) {
      Failed(name, status);
      return false;
    }
    shared::UnfinishedFile output;
    if (target.path != output_name) target = shared::LookAtOutput(output_name);
    int error = shared::CheckReplaceable(target);
    if (error == 0) error = output.Create(target);
    if (error != 0) {
      Failed(output_name, Status::IoError(error, output_name));
      return false;
    }
    const ConversionResult result =
        ConvertText(input, output, output_name, *setup.table, setup.settings, reporter_, {},
                    setup.declarations->OwnSpellingsOf(path), setup.keep);
    if (!result.status.ok()) {
      Failed(name, result.status);
      return false;
    }
    error = output.Close();
    if (error == 0) error = output.Replace();
    if (error != 0) {
      Failed(output_name, Status::IoError(error, output_name));
      return false;
    }
    return true;
  }

  void WriteInPlace(const std::string& name, const std::string& path, const std::string& text) {
    // Through a link, the file it names is converted and the link stays.
    const std::string target = shared::ResolveLinks(path);
    shared::UnfinishedFile output;
    int error = shared::CheckReplaceable(target);
    // The new file gets the owner, group and mode of the one it replaces.
    if (error == 0) error = output.Create(target);
    if (error == 0)
      error = output.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (error == 0) error = output.Close();
    if (error == 0) error = output.Replace();
    if (error != 0) Failed(name, Status::IoError(error, name));
  }

  const RunOptions& options_;
  RunSettings& run_settings_;
  const std::string stdin_name_;
  TableGroups groups_;
  std::size_t argument_ = 0;
  shared::Console& out_;
  shared::Console& err_;
  shared::Reporter& reporter_;
  shared::ConversionSettings settings_;
  WorkingTable table_;
  DeclarationPass declarations_;
  std::string ignored_;
  shared::Console quiet_switches_;
  // Outputs written in this run, with the source each was written from.
  std::map<std::string, std::string> written_;
  bool stdin_taken_ = false;
  bool failed_ = false;
  bool changes_ = false;
  bool missed_ = false;
};

}  // namespace

std::string_view ErrorNumberText(int error_number) {
  switch (error_number) {
    case 2:
    case 3:
      return "No such file or directory";
    case 4:
      return "Too many open files";
    case 5:
      return "Permission denied";
    case 8:
      return "Cannot allocate memory";
    case 101:
      return "No space left on device";
    case 150:
      return "Read-only file system";
    case 160:
      return "Broken pipe";
    case 161:
      return "Input/output error";
    default:
      return "Input/output error";
  }
}

int ReportUsageError(std::string_view error) {
  shared::Console err(kStderr);
  err.Write("recaser: ");
  err.Write(error);
  err.Write("\nTry 'recaser --help'.\n");
  err.FlushAll();
  return kExitUsage;
}

int WriteResult(std::string_view text) {
  shared::Console out(kStdout);
  out.Write(text);
  if (out.FlushAll() == 0) return kExitDone;
  shared::Console err(kStderr);
  err.Write("recaser: standard output: ");
  err.Write(ErrorNumberText(out.error()));
  err.Write("\n");
  err.FlushAll();
  return kExitFileFailed;
}

std::string FullHelpText() {
  std::string text;
  for (std::string_view piece : shared::kHelpText) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == '\r' && i + 1 < piece.size() && piece[i + 1] == '\n') continue;
      text += piece[i];
    }
  }
  text += LongOptionsHelpText();
  return text;
}

int RunUnixMode(const CommandLine& line, std::span<const std::uint8_t> patch_area) {
  // Bad switches are refused, and a help switch answered, before anything
  // is converted.
  {
    shared::ConversionSettings scratch = shared::ReadSettings(patch_area);
    std::string ignored;
    shared::Console quiet(&ignored);
    for (const Argument& argument : line.arguments) {
      if (argument.kind != ArgumentKind::Switch) continue;
      const shared::SwitchResult result = shared::ApplySwitch(argument.text, scratch, quiet);
      if (result == shared::SwitchResult::Help) return WriteResult(FullHelpText());
      if (result == shared::SwitchResult::Bad)
        return ReportUsageError("bad switch \"" + shared::UpperCopy(argument.text) + "\"");
    }
  }
  // Every settings file is read before anything is converted.
  RunSettings run_settings(line, shared::ReadSettings(patch_area), shared::CurrentDirectory());
  const std::string settings_error = run_settings.Prepare();
  if (!settings_error.empty()) return ReportSettingsError(settings_error);
  shared::Console out(kStdout);
  shared::Console err(kStderr);
  shared::Reporter reporter(err);
  const std::string damage = shared::CheckTableRecord(patch_area);
  if (!damage.empty()) {
    err.Write("recaser: the identifier table inside recaser is damaged (" + damage +
              "); configure recaser again with retable\n");
    err.FlushAll();
    return kExitFileFailed;
  }
  UnixRun run(line.options, patch_area, out, err, reporter, run_settings);
  const Status status = run.Start(patch_area);
  if (!status.ok()) return reporter.Fail(status);
  std::string words_path;
  if (!line.options.words.empty()) {
    const WordListLoad load = LoadWordList(line.options.words, run.table());
    for (const std::string& message : load.messages)
      err.Write("recaser: " + load.path + ": " + message + "\n");
    if (!load.status.ok()) {
      err.Write("recaser: ");
      err.Write(load.status.kind() == Status::Kind::IoError
                    ? load.path + ": " + std::string(ErrorNumberText(load.status.exit_code()))
                    : load.status.text());
      err.Write("\n");
      err.FlushAll();
      return load.status.kind() == Status::Kind::IoError ? kExitFileFailed : kExitChanges;
    }
    words_path = load.path;
  }
  const std::string groups_error = run.groups().Load(run_settings, line.options.words, patch_area);
  if (!groups_error.empty()) return ReportSettingsError(groups_error);
  if (line.options.show_settings) {
    // The settings are shown, and nothing converted.
    out.Write(ShowSettingsText(line, run_settings, words_path, "\n"));
    return run.ExitCode();
  }
  run.ReadDeclarations(line, patch_area);
  for (std::size_t i = 0; i < line.arguments.size(); ++i) run.Handle(line.arguments[i], i);
  const int code = run.ExitCode();
  err.FlushAll();
  return code;
}

}  // namespace recaser
