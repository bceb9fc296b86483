#include "recaser/unix_mode.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recaser/convert.h"
#include "recaser/declaration_pass.h"
#include "recaser/file_pipeline.h"
#include "recaser/job_sinks.h"
#include "recaser/plan.h"
#include "recaser/run_reporters.h"
#include "recaser/source_setup.h"
#include "recaser/source_tree.h"
#include "recaser/word_list.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/error_numbers.h"
#include "shared/file_system.h"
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
constexpr std::string_view kProgram = "recaser";
// What a failed allocation outside any file names.
const std::string kNoFile;

OutputKind OutputKindOf(const RunOptions& options) {
  if (options.in_place) return OutputKind::InPlace;
  return options.check || options.diff ? OutputKind::None : OutputKind::FmtFile;
}

// One run over the command line, file by file; a file that fails is
// reported and the run goes on with the next.
class UnixRun {
 public:
  UnixRun(const RunOptions& options, shared::Console& out, shared::Console& err,
          shared::Reporter& reporter, RunSettings& run_settings, shared::FileSystem& files)
      : options_(options),
        run_settings_(run_settings),
        plan_(Naming::AsWritten, OutputKindOf(options), options.recursive,
              shared::CurrentDirectory(), RealFileSystem([&run_settings](const std::string& root) {
                return run_settings.Walk(root);
              }),
              run_settings.LineSettings()),
        stdin_name_(run_settings.StandardInputName()),
        out_(out),
        report_(out, err),
        reporter_(reporter),
        sink_(MakeSink(options, files, out, report_, written_)),
        filter_sink_(out, report_),
        converter_(files, reporter, report_),
        pipeline_(files) {
    report_.SetBeforeMessage([this] { sink_->Finish(); });
    reporter_.ReportHeapFailureAsUnix(kProgram, &current_);
  }
  ~UnixRun() { reporter_.ReportHeapFailureAsUnix(kProgram, &kNoFile); }

  Status Start(std::span<const std::uint8_t> patch_area) { return table_.Load(patch_area); }

  WorkingTable& table() { return table_; }
  // The first pass of a run that reads its sources twice.
  void ReadDeclarations(const CommandLine& line) {
    if (run_settings_.files().empty()) {
      if (line.options.declarations)
        declarations_.Run(line, run_settings_.LineSettings(), WritesFmt(), table_,
                          StartPipeline() ? &pipeline_ : nullptr);
      return;
    }
    ReadGroupDeclarations(line, run_settings_, groups_, WritesFmt(), declarations_, table_,
                          StartPipeline() ? &pipeline_ : nullptr);
  }
  TableGroups& groups() { return groups_; }

  void HandleAll(const std::vector<Argument>& arguments) {
    std::vector<SpecJobs> specs;
    std::vector<std::string> inputs;
    // These modes add no name and take none away (a replacement stands
    // under a hidden name only while it is put in place), so every file
    // specification may be expanded first and the helper read across them.
    if (ReadsAhead()) {
      specs.resize(arguments.size());
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].kind != ArgumentKind::FileSpec) continue;
        specs[i] = plan_.Expand(arguments[i].text, i);
        for (const Job& job : specs[i].jobs) inputs.push_back(SourceToRead(job));
      }
    }
    ReadAhead ahead(specs.empty() ? nullptr : &pipeline_, std::move(inputs));
    for (std::size_t i = 0; i < arguments.size(); ++i)
      Handle(arguments[i], i, specs.empty() ? nullptr : &specs[i], ahead);
  }

 private:
  // `spec` is the argument's expansion when it was made ahead.
  void Handle(const Argument& argument, std::size_t index, const SpecJobs* spec, ReadAhead& ahead) {
    // Nobody reads the results any more: the run ends as a Unix tool's does.
    if (report_.broken_pipe()) return;
    switch (argument.kind) {
      case ArgumentKind::Switch:
        // Bad switches were refused before the run; the settings in force
        // at each argument are in its jobs.
        break;
      case ArgumentKind::Filter:
        current_ = shared::PrintableName(stdin_name_);
        HandleFilter(plan_.StandardInputJob(stdin_name_, index));
        break;
      case ArgumentKind::FileSpec:
        HandleSpec(argument.text, spec != nullptr ? *spec : plan_.Expand(argument.text, index),
                   ahead);
        break;
    }
    current_.clear();
  }

 public:
  int ExitCode() {
    sink_->Finish();
    return report_.End();
  }

 private:
  bool WritesFmt() const { return !options_.in_place && !options_.check && !options_.diff; }

  void PutResult(std::string_view text) {
    out_.Write(text);
    out_.Flush();
    report_.ResultsOk();
  }

  void HandleSpec(const std::string& argument, const SpecJobs& spec, ReadAhead& ahead) {
    if (spec.miss == SpecJobs::Miss::SearchFailed)
      return report_.Failed(argument, Status::IoError(spec.error, argument));
    if (spec.miss != SpecJobs::Miss::None) return report_.Missed(argument, spec);
    for (const Job& job : spec.jobs) {
      if (report_.broken_pipe()) return;
      FilePipeline::Job* read = ahead.Next();
      if (job.skip == SkipReason::WalkFailed) {
        report_.Failed(job.shown, Status::IoError(job.error, job.input));
      } else {
        HandleFile(job, read);
      }
      ahead.Recycle(read);
    }
  }

  // The runs that write no .FMT file have the helper read the next sources
  // while one is converted.
  bool ReadsAhead() { return !WritesFmt() && StartPipeline(); }

  bool StartPipeline() {
    if (!pipeline_tried_) {
      pipeline_tried_ = true;
      pipeline_.Start();
    }
    return pipeline_.started();
  }

  // The input of `job` when it will be read, "" otherwise.
  std::string SourceToRead(const Job& job) {
    if (job.skip != SkipReason::None) return {};
    if (!run_settings_.files().empty() && SetUp(job).excluded) return {};
    return job.input;
  }

  SourceSetup SetUp(const Job& job) {
    return SetUpSource(job, run_settings_, groups_, table_, declarations_);
  }

  // `read` is the helper's read of the source, if any.
  void HandleFile(const Job& job, const FilePipeline::Job* read) {
    current_ = shared::PrintableName(job.shown);
    const SourceSetup setup = SetUp(job);
    if (setup.excluded) return report_.Excluded(job, setup);
    const Turn turn = sink_->TurnOf(job, setup.settings.SkipExisting != 0, written_);
    if (turn.action != Turn::Action::Convert) return report_.Skipped(job, turn);
    if (read != nullptr && read->read && !sink_->Streams() &&
        sink_->ReadIsCurrent(read->identity)) {
      const std::string_view text(reinterpret_cast<const char*>(read->bytes.get()), read->size);
      return converter_.Convert(job, setup, &text, *sink_);
    }
    converter_.Convert(job, setup, nullptr, *sink_);
  }

  void HandleFilter(const Job& job) {
    const SourceSetup setup = SetUp(job);
    Bytes read;
    std::string_view source;
    // Read by the first pass: the first "-" takes what it read, a later one
    // finds standard input at its end, as it would have anyway.
    const std::string* first_pass = stdin_taken_ ? nullptr : setup.declarations->StandardInput();
    if (first_pass != nullptr) {
      source = *first_pass;
      stdin_taken_ = true;
    } else {
      shared::TextInput input;
      input.OpenDescriptor(kStdin, "standard input");
      const Status status = ReadAll(input, read);
      if (!status.ok()) return report_.Failed(job.shown, status);
      source = read.view();
    }
    const bool to_output = job.output_kind == OutputKind::StandardOutput;
    if (setup.excluded) {
      // An excluded source passes through as it is.
      if (to_output) PutResult(source);
      return;
    }
    converter_.Convert(job, setup, &source, to_output ? filter_sink_ : *sink_);
  }

  // The sink of the files the mode converts.
  static std::unique_ptr<JobSink> MakeSink(const RunOptions& options, shared::FileSystem& files,
                                           shared::Console& out, JobOutcomes& outcomes,
                                           WrittenOutputs& written) {
    if (options.in_place) return std::make_unique<InPlaceSink>(files, outcomes);
    if (options.check) return std::make_unique<CheckSink>(out, outcomes);
    if (options.diff) return std::make_unique<DiffSink>(out, outcomes);
    return std::make_unique<FmtFileSink>(files, outcomes, written);
  }

  const RunOptions& options_;
  RunSettings& run_settings_;
  // Which sources each argument names, and their outputs.
  const Plan plan_;
  const std::string stdin_name_;
  TableGroups groups_;
  shared::Console& out_;
  UnixDiagnostics report_;
  shared::Reporter& reporter_;
  WorkingTable table_;
  DeclarationPass declarations_;
  // Outputs written in this run, with the source each was written from.
  WrittenOutputs written_;
  // Where the mode's results go, and the filter's.
  std::unique_ptr<JobSink> sink_;
  StandardOutputSink filter_sink_;
  JobConverter converter_;
  // The helper that reads ahead.
  FilePipeline pipeline_;
  bool pipeline_tried_ = false;
  // The name of the file at hand, for a failed allocation's report.
  std::string current_;
  bool stdin_taken_ = false;
};

}  // namespace

int AnswerSwitches(const CommandLine& line, std::span<const std::uint8_t> patch_area) {
  shared::ConversionSettings scratch = shared::ReadSettings(patch_area);
  for (const Argument& argument : line.arguments) {
    if (argument.kind != ArgumentKind::Switch) continue;
    const shared::SwitchResult result = shared::ApplySwitch(argument.text, scratch).result;
    if (result == shared::SwitchResult::Help) return WriteResult(FullHelpText());
    if (result == shared::SwitchResult::Bad)
      return ReportUsageError("bad switch \"" + shared::UpperCopy(argument.text) + "\"");
  }
  return -1;
}

int ReportUsageError(std::string_view error) {
  shared::Console err(kStderr);
  err.Write("recaser: ");
  err.Write(error);
  err.Write("\nTry 'recaser --help'.\n");
  err.FlushAll();
  return kExitUsage;
}

void OpenForResults(shared::Console& out) {
  if (shared::g_process.output_closed_at_start) out.TreatAsClosed();
}

int OutputFailure(int error) {
  if (error == 0) return kExitDone;
  if (error == shared::dos::kDeviceWriteFault && shared::BrokenPipeEndsQuietly())
    return kExitBrokenPipe;
  shared::Console err(kStderr);
  err.Write("recaser: standard output: ");
  err.Write(shared::dos::UnixErrorText(error));
  err.Write("\n");
  err.FlushAll();
  return kExitFileFailed;
}

int WriteResult(std::string_view text) {
  shared::Console out(kStdout);
  OpenForResults(out);
  out.Write(text);
  return OutputFailure(out.FlushAll());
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

int RunUnixMode(const CommandLine& line, std::span<const std::uint8_t> patch_area,
                shared::FileSystem& files) {
  shared::Console out(kStdout, files);
  OpenForResults(out);
  shared::Console err(kStderr, files);
  shared::Reporter reporter(err);
  reporter.ReportHeapFailureAsUnix(kProgram, &kNoFile);
  // Bad switches are refused, and a help switch answered, before anything
  // is converted.
  if (const int answered = AnswerSwitches(line, patch_area); answered >= 0) return answered;
  // Every settings file is read before anything is converted.
  RunSettings run_settings(line, shared::ReadSettings(patch_area), shared::CurrentDirectory());
  const std::string settings_error = run_settings.Prepare();
  if (!settings_error.empty()) return ReportSettingsError(settings_error);
  const std::string damage = shared::CheckTableRecord(patch_area);
  if (!damage.empty()) {
    err.Write("recaser: the identifier table inside recaser is damaged (" + damage +
              "); configure recaser again with retable\n");
    err.FlushAll();
    return kExitFileFailed;
  }
  UnixRun run(line.options, out, err, reporter, run_settings, files);
  // The working table fails to load only for want of memory.
  if (!run.Start(patch_area).ok()) {
    err.Write("recaser: " + std::string(shared::dos::UnixErrorText(shared::dos::kNotEnoughMemory)) +
              "\n");
    err.FlushAll();
    return kExitFileFailed;
  }
  std::string words_path;
  if (!line.options.words.empty()) {
    const WordListLoad load = LoadWordList(line.options.words, run.table());
    for (const std::string& message : load.messages)
      err.Write("recaser: " + load.path + ": " + message + "\n");
    if (!load.status.ok()) {
      err.Write("recaser: ");
      err.Write(load.status.kind() == Status::Kind::IoError
                    ? load.path + ": " +
                          std::string(shared::dos::UnixErrorText(load.status.exit_code()))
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
    const int code = run.ExitCode();
    err.FlushAll();
    return code;
  }
  run.ReadDeclarations(line);
  run.HandleAll(line.arguments);
  const int code = run.ExitCode();
  err.FlushAll();
  return code;
}

}  // namespace recaser
