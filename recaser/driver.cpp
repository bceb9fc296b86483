#include "recaser/driver.h"

#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/command_line.h"
#include "recaser/convert.h"
#include "recaser/declaration_pass.h"
#include "recaser/file_pipeline.h"
#include "recaser/file_queue.h"
#include "recaser/fmt_output.h"
#include "recaser/lsp_server.h"
#include "recaser/pipelined_outputs.h"
#include "recaser/run_reporters.h"
#include "recaser/run_settings.h"
#include "recaser/source_setup.h"
#include "recaser/source_tree.h"
#include "recaser/unix_mode.h"
#include "recaser/word_list.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/file_system.h"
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

// Carries the plan out, argument by argument and file by file.
class Run {
 public:
  Run(shared::Reporter& reporter, ClassicConsole& report, RunSettings& run_settings, bool recursive,
      shared::FileSystem& files)
      : reporter_(reporter),
        report_(report),
        out_(reporter.console()),
        files_(files),
        run_settings_(run_settings),
        plan_(Naming::Full, OutputKind::FmtFile, recursive, shared::CurrentDirectory(),
              RealFileSystem(
                  [&run_settings](const std::string& root) { return run_settings.Walk(root); }),
              run_settings.LineSettings()),
        pipeline_(files) {}

  Status Start(std::span<const std::uint8_t> patch_area) {
    Status status = ReportQueueError(queue_.QueueInit(kQueueElementSize), reporter_);
    if (!status.ok()) return status;
    return table_.Load(patch_area);
  }

  WorkingTable& table() { return table_; }
  // The first pass of a run that reads its sources twice.
  void ReadDeclarations(const CommandLine& line) {
    if (run_settings_.files().empty()) {
      if (!line.options.declarations) return;
      declarations_.Run(line, run_settings_.LineSettings(), true, table_,
                        StartPipeline() ? &pipeline_ : nullptr);
      declarations_read_ = true;
      return;
    }
    declarations_read_ = ReadGroupDeclarations(line, run_settings_, groups_, true, declarations_,
                                               table_, StartPipeline() ? &pipeline_ : nullptr);
  }
  TableGroups& groups() { return groups_; }
  void SetArgument(std::size_t index) { argument_ = index; }

  // Sets `help` when the help screen was asked for.
  Status HandleSwitch(std::string_view text, bool& help) {
    // Applied to the settings in force here only for what it says: each
    // job carries the settings in force at its argument.
    shared::ConversionSettings settings = run_settings_.LineSettings()[argument_];
    const shared::SwitchOutcome outcome = shared::ApplySwitch(text, settings);
    shared::ReportBadSwitch(outcome, out_);
    help = outcome.result == shared::SwitchResult::Help;
    return reporter_.ConsoleStatus();
  }

  Status HandleFileSpec(const std::string& argument) {
    const SpecJobs spec = plan_.Expand(argument, argument_);
    if (spec.miss == SpecJobs::Miss::SearchFailed)
      return Status::IoError(spec.error, "searching " + spec.searched);
    if (spec.miss != SpecJobs::Miss::None) report_.Missed(argument, spec);
    // Every match is queued before the first conversion, so outputs written
    // now are never picked up by the same argument.
    for (const Job& job : spec.jobs) {
      if (job.skip == SkipReason::WalkFailed)
        return Status::IoError(job.error, "reading directory " + job.input);
      const Status status = ReportQueueError(queue_.QueueAdd(job.input), reporter_);
      if (!status.ok()) return status;
    }
    return ConvertQueuedFiles();
  }

 private:
  Status ConvertQueuedFiles() {
    // Each source is taken with the next few known, so that the helper can
    // read them while this one is converted.
    std::string name;
    while (queued_.size() <= kReadAhead && TakeQueued(name)) queued_.push_back({std::move(name)});
    while (!queued_.empty()) {
      Status status = ConvertQueued();
      if (status.ok() && !writer_.held()) status = reporter_.ConsoleStatus();
      if (!status.ok()) return writer_.Fail(std::move(status));
      if (!queued_.empty()) queued_.pop_front();
      while (queued_.size() <= kReadAhead && TakeQueued(name)) queued_.push_back({std::move(name)});
    }
    return writer_.Settle();
  }

  bool TakeQueued(std::string& name) {
    // Taking from a queue that is not empty cannot fail.
    return queue_.QueueStatus() == QueueResult::NotEmpty &&
           queue_.QueueTake(name) == QueueResult::Ok;
  }

  // Converts the first of queued_, and has the helper read the ones after.
  Status ConvertQueued() {
    if (queued_.size() > 1 && StartPipeline()) {
      for (Queued& later : queued_)
        if (!later.posted) ReadAhead(later);
    }
    // Copied: a failure met on the way drops the queue.
    Queued& current = queued_.front();
    const std::string name = current.name;
    // What the helper read is used unless an output written meanwhile may
    // have changed what it saw.
    FilePipeline::Job* read = current.job;
    current.job = nullptr;
    bool fresh = false;
    if (read != nullptr) {
      pipeline_.Wait(read);
      fresh = writer_.ReadIsFresh(*read, name, current.first);
    }
    const Status status = TakeTurn(name, read, fresh);
    if (read != nullptr) pipeline_.Recycle(read);
    return status;
  }

  // The turn of source `name`; `read` is what the helper read of it, taken
  // over (and set to nullptr) when the conversion uses it.
  Status TakeTurn(const std::string& name, FilePipeline::Job*& read, bool fresh) {
    const Job job = plan_.JobFor(name, name, argument_);
    current_ = SetUp(job);
    if (current_.excluded) {
      report_.Excluded(job, current_);
      return {};
    }
    // The output's path is looked at once, for the skip rule and for
    // writing the output.
    shared::OutputTarget target;
    Status status;
    // A read looked at the same output path as planned here.
    const Turn turn = DecideTurn(job, current_.settings.SkipExisting != 0, written_,
                                 [&](const std::string& output) {
                                   if (fresh) {
                                     target = read->target;
                                   } else {
                                     // Earlier outputs are put in place first, as they would be.
                                     status = writer_.Settle();
                                     target = files_.LookAtOutput(output);
                                   }
                                   return target.exists;
                                 });
    if (!status.ok()) return status;
    if (turn.action != Turn::Action::Convert) {
      report_.Skipped(job, turn);
      return {};
    }
    if (fresh && read->read) {
      FilePipeline::Job* taken = read;
      read = nullptr;
      return ConvertRead(job, taken);
    }
    if (fresh) target = read->target;
    if (read != nullptr) pipeline_.Recycle(read);
    read = nullptr;
    status = writer_.Settle();
    if (!status.ok()) return status;
    if (target.path != job.output) target = files_.LookAtOutput(job.output);
    writer_.BeginOutput(target);
    status = ConvertFile(name, job.output, target);
    if (status.ok()) {
      written_.Add(job.output, name);
      report_.Written(job);
      writer_.ConfirmAll();
    }
    return status;
  }

  // A queued source, and the helper's read of it once posted.
  struct Queued {
    std::string name;
    bool posted = false;
    FilePipeline::Job* job = nullptr;
    // The outputs from this one on (in the order they were begun) were not
    // yet in place when the read was posted.
    std::uint64_t first = 0;
  };
  // How many sources after the one being converted are read ahead.
  static constexpr std::size_t kReadAhead = 4;

  bool StartPipeline() {
    if (!pipeline_tried_) {
      pipeline_tried_ = true;
      if (pipeline_.Start()) pipeline_.SetBeforeStop(&Run::BeforeHeapStop, this);
    }
    return pipeline_.started();
  }

  // Has the helper read `queued` and look at its output.
  void ReadAhead(Queued& queued) {
    queued.posted = true;
    const Job planned = plan_.JobFor(queued.name, queued.name, argument_);
    // A source that will be skipped is not read.
    if (planned.skip != SkipReason::None || written_.Find(planned.output) != nullptr) return;
    const SourceSetup setup = SetUp(planned);
    if (setup.excluded) return;
    FilePipeline::Job* job = pipeline_.NewJob(FilePipeline::Job::Kind::Read);
    job->input = queued.name;
    job->target = {};
    job->target.path = planned.output;
    job->skip_existing = setup.settings.SkipExisting != 0;
    queued.job = job;
    queued.first = writer_.confirmed();
    pipeline_.Post(job);
  }

  // Takes what the helper's output job holds as the conversion's output.
  class HelperOutput final : public shared::ByteSink {
   public:
    explicit HelperOutput(FilePipeline::Job& job) : job_(job) {}
    int Write(const std::uint8_t* data, std::size_t size) override {
      // The output is as long as the source, which fits with room to spare.
      if (size > FilePipeline::kBufferSize - job_.size) return shared::dos::kDiskFull;
      std::memcpy(job_.bytes.get() + job_.size, data, size);
      job_.size += size;
      return 0;
    }

   private:
    FilePipeline::Job& job_;
  };

  // Converts a source the helper has read; the helper writes the output
  // while the next one is converted. Its messages are held until the
  // output is written, and dropped if it cannot be created.
  Status ConvertRead(const Job& job, FilePipeline::Job* read) {
    const std::string& name = job.input;
    const std::string& output_name = job.output;
    writer_.Hold();
    PipelinedOutputs::Messages messages;
    messages.start = writer_.Position();
    progress_text_ = "Converting " + shared::PrintableName(name) + " (";
    ShowProgress(0, ")\r");
    reporter_.set_progress_pending(true);
    messages.checked = writer_.Position();
    FilePipeline::Job* write = pipeline_.NewJob(FilePipeline::Job::Kind::Write);
    write->target = read->target;
    HelperOutput sink(*write);
    shared::TextInput input;
    input.OpenMemory({read->bytes.get(), read->size});
    const ConversionResult result =
        ConvertWithProgress(name, input, sink, output_name, &messages.checked);
    const shared::OutputTarget target = read->target;
    pipeline_.Recycle(read);
    if (!result.status.ok()) {
      pipeline_.Recycle(write);
      return result.status;
    }
    ShowProgress(result.line_count, " lines)\r\n");
    reporter_.set_progress_pending(false);
    messages.end = writer_.Position();
    written_.Add(output_name, name);
    report_.Written(job);
    return writer_.Add(output_name, target, messages, write);
  }

  void DropAhead() {
    for (Queued& queued : queued_) {
      if (queued.job == nullptr) continue;
      pipeline_.Wait(queued.job);
      pipeline_.Recycle(queued.job);
      queued.job = nullptr;
    }
    queued_.clear();
  }

  // On a failed allocation: the messages of outputs not yet on their way to
  // their place are not shown, as those outputs are removed.
  static void BeforeHeapStop(void* run) { static_cast<Run*>(run)->writer_.BeforeHeapStop(); }

  // "Converting NAME (" COUNT TAIL. A long text shows a line every 16 of
  // its lines, so the count and the tail go in as one piece.
  void ShowProgress(long long count, std::string_view tail) {
    out_.Write(progress_text_);
    char piece[48];
    char* const digits_end = std::to_chars(piece, piece + 24, count).ptr;
    if (tail.size() <= sizeof piece - 24) {
      std::memcpy(digits_end, tail.data(), tail.size());
      out_.Write({piece, static_cast<std::size_t>(digits_end - piece) + tail.size()});
    } else {
      out_.Write({piece, static_cast<std::size_t>(digits_end - piece)});
      out_.Write(tail);
    }
    out_.Flush();
  }

  // Converts source `name` with a progress line every so many lines; the
  // console position after the last one goes to `checked`, when given.
  ConversionResult ConvertWithProgress(const std::string& name, shared::TextInput& input,
                                       shared::ByteSink& sink, const std::string& output_name,
                                       std::uint64_t* checked) {
    const OwnSpellings* own = nullptr;
    if (current_.declarations != &declarations_ || declarations_read_)
      own = current_.declarations->OwnSpellingsOf(name);
    return ConvertText(
        input, sink, output_name, *current_.table, current_.settings, reporter_,
        [this, checked](std::uint64_t count) {
          ShowProgress(count, ")\r");
          if (checked != nullptr) *checked = writer_.Position();
        },
        own, current_.keep);
  }

  // `target` is the output's path as the skip rule saw it, if it looked.
  Status ConvertFile(const std::string& name, const std::string& output_name,
                     shared::OutputTarget target) {
    progress_text_ = "Converting " + shared::PrintableName(name) + " (";
    // The progress lines: the count from 0 as the output is begun, the
    // lines as it is complete.
    class Steps final : public FmtSteps {
     public:
      Steps(Run& run, const std::string& name, const std::string& output_name)
          : run_(run), name_(name), output_name_(output_name) {}
      Status Started() override {
        run_.ShowProgress(0, ")\r");
        run_.reporter_.set_progress_pending(true);
        return run_.reporter_.ConsoleStatus();
      }
      ConversionResult Convert(shared::TextInput& input, shared::ByteSink& output) override {
        return run_.ConvertWithProgress(name_, input, output, output_name_, nullptr);
      }
      void Converted(const ConversionResult& result) override {
        run_.ShowProgress(result.line_count, " lines)\r\n");
        run_.reporter_.set_progress_pending(false);
      }

     private:
      Run& run_;
      const std::string& name_;
      const std::string& output_name_;
    } steps(*this, name, output_name);
    const FmtOutcome outcome = WriteFmtOutput(files_, name, output_name, std::move(target), steps);
    using Step = FmtOutcome::Step;
    switch (outcome.step) {
      case Step::Create:
        return Status::IoError(outcome.error, "creating " + output_name);
      case Step::Close:
        return Status::IoError(outcome.error, "closing " + output_name);
      case Step::Replace:
        return Status::IoError(outcome.error, "replacing " + output_name);
      default:
        return outcome.status;
    }
  }

  SourceSetup SetUp(const Job& job) {
    return SetUpSource(job, run_settings_, groups_, table_, declarations_);
  }

  shared::Reporter& reporter_;
  ClassicConsole& report_;
  shared::Console& out_;
  shared::FileSystem& files_;
  RunSettings& run_settings_;
  // Which sources each argument names, and their outputs.
  const Plan plan_;
  TableGroups groups_;
  std::size_t argument_ = 0;
  // What the source being converted is converted with.
  SourceSetup current_;
  FileQueue queue_;
  WorkingTable table_;
  DeclarationPass declarations_;
  std::string progress_text_;
  // Outputs written in this run, with the source each was written from.
  WrittenOutputs written_;
  // Many sources in a row are read and written by a helper thread.
  FilePipeline pipeline_;
  bool pipeline_tried_ = false;
  std::deque<Queued> queued_;
  // The outputs the helper writes, and the messages held for them.
  PipelinedOutputs writer_{pipeline_, reporter_, [this] { DropAhead(); }};
  // Without a first pass no source has spellings of its own, and asking
  // for them would cost a look at the current directory per file.
  bool declarations_read_ = false;
};

// --dump-config: a settings file for the settings in force, on standard
// output; nothing is converted.
int DumpConfig(const CommandLine& line, std::span<const std::uint8_t> patch_area) {
  // Bad switches are refused, as in the Unix modes.
  if (const int answered = AnswerSwitches(line, patch_area); answered >= 0) return answered;
  RunSettings run_settings(line, shared::ReadSettings(patch_area), shared::CurrentDirectory());
  const std::string error = run_settings.Prepare();
  if (!error.empty()) return ReportSettingsError(error);
  return WriteResult(DumpConfigText(line, run_settings));
}

// The help screen ends the run with exit code 0 unless it could not be
// written whole, which is reported as the help screen of the long options
// reports it.
int ShowHelpAndEnd(shared::Reporter& reporter) {
  shared::ShowHelp(reporter.console());
  reporter.set_progress_pending(false);
  return OutputFailure(reporter.console().FlushAll());
}

}  // namespace

int RunRecaser(int argc, char** argv, std::span<const std::uint8_t> patch_area,
               shared::FileSystem& files) {
  // The whole command line is looked at before anything is converted.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine line = ParseCommandLine(args, NamesExistingPath, [](std::string_view arg) {
    return shared::IsRegularFile(std::string(arg));
  });
  if (!line.error.empty()) return ReportUsageError(line.error);
  if (line.options.help) return WriteResult(FullHelpText());
  if (line.options.version) return WriteResult("recaser " + std::string(shared::kVersion) + "\n");
  if (line.options.dump_config) return DumpConfig(line, patch_area);
  if (line.options.lsp) return RunLanguageServer(line, patch_area);
  if (line.UnixMode()) return RunUnixMode(line, patch_area, files);
  // Every settings file is read before anything is converted.
  RunSettings run_settings(line, shared::ReadSettings(patch_area), shared::CurrentDirectory());
  const std::string settings_error = run_settings.Prepare(true);
  if (!settings_error.empty()) return ReportSettingsError(settings_error);

  shared::Console console(1, files);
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
  ClassicConsole report(reporter, run_settings);
  Run run(reporter, report, run_settings, line.options.recursive, files);
  Status status = run.Start(patch_area);
  if (!status.ok()) return reporter.Fail(status);
  std::string words_path;
  if (!line.options.words.empty()) {
    const WordListLoad load = LoadWordList(line.options.words, run.table());
    for (const std::string& message : load.messages) reporter.Line(message);
    if (!load.status.ok()) return reporter.Fail(load.status);
    words_path = load.path;
  }
  const std::string groups_error = run.groups().Load(run_settings, line.options.words, patch_area);
  if (!groups_error.empty()) {
    console.FlushAll();
    return ReportSettingsError(groups_error);
  }
  if (line.options.show_settings) {
    // The settings are shown, and nothing converted; bad switches are
    // reported as a run reports them.
    console.Write(ShowSettingsText(line, run_settings, words_path, "\r\n"));
    shared::ConversionSettings scratch = shared::ReadSettings(patch_area);
    for (const Argument& argument : line.arguments) {
      if (argument.kind != ArgumentKind::Switch) continue;
      const shared::SwitchOutcome outcome = shared::ApplySwitch(argument.text, scratch);
      shared::ReportBadSwitch(outcome, console);
      if (outcome.result == shared::SwitchResult::Help) return ShowHelpAndEnd(reporter);
    }
    if (console.FlushAll() != 0) return reporter.Fail(reporter.ConsoleStatus());
    return 0;
  }
  run.ReadDeclarations(line);
  for (std::size_t i = 0; i < line.arguments.size(); ++i) {
    const Argument& argument = line.arguments[i];
    run.SetArgument(i);
    bool help = false;
    status = argument.kind == ArgumentKind::Switch ? run.HandleSwitch(argument.text, help)
                                                   : run.HandleFileSpec(argument.text);
    if (!status.ok()) {
      report.Failed({}, status);
      break;
    }
    if (help) return ShowHelpAndEnd(reporter);
  }
  return report.End();
}

}  // namespace recaser
