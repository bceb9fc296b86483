#include "recaser/unix_mode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recaser/convert.h"
#include "recaser/declaration_pass.h"
#include "recaser/file_pipeline.h"
#include "recaser/fmt_output.h"
#include "recaser/plan.h"
#include "recaser/source_setup.h"
#include "recaser/source_tree.h"
#include "recaser/unified_diff.h"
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

// The bytes of a source or a result in one block, which grows in place where
// the system can: a failed allocation is an answer, not a stop, so that a
// file too large for the memory left is reported and the run goes on.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { std::free(data_); }

  bool Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) return false;
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return true;
  }
  bool Append(const void* bytes, std::size_t size) {
    if (size > capacity_ - size_ && !Reserve(std::max(size_ + size, capacity_ + capacity_ / 2)) &&
        !Reserve(size_ + size))
      return false;
    if (size > 0) std::memcpy(data_ + size_, bytes, size);
    size_ += size;
    return true;
  }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Collects a converted text.
class BytesSink : public shared::ByteSink {
 public:
  explicit BytesSink(Bytes& bytes) : bytes_(bytes) {}
  int Write(const std::uint8_t* data, std::size_t size) override {
    return bytes_.Append(data, size) ? 0 : shared::dos::kNotEnoughMemory;
  }

 private:
  Bytes& bytes_;
};

// Tells whether a converted text differs from its source, keeping none of it.
class CompareSink : public shared::ByteSink {
 public:
  explicit CompareSink(std::string_view source) : source_(source) {}
  int Write(const std::uint8_t* data, std::size_t size) override {
    if (!differs_)
      differs_ = size > source_.size() - at_ || std::memcmp(source_.data() + at_, data, size) != 0;
    at_ += differs_ ? 0 : size;
    return 0;
  }
  bool differs() const { return differs_ || at_ != source_.size(); }

 private:
  std::string_view source_;
  std::size_t at_ = 0;
  bool differs_ = false;
};

// Writes a converted text to standard output as it comes.
class ConsoleSink : public shared::ByteSink {
 public:
  explicit ConsoleSink(shared::Console& out) : out_(out) {}
  int Write(const std::uint8_t* data, std::size_t size) override {
    out_.Write({reinterpret_cast<const char*>(data), size});
    out_.Flush();
    return out_.error();
  }

 private:
  shared::Console& out_;
};

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads what is left of `input` into `bytes`, in one allocation when the
// size is known.
Status ReadAll(shared::TextInput& input, Bytes& bytes) {
  const long long size = input.file_size();
  if (size > 0 && !bytes.Reserve(static_cast<std::size_t>(size)))
    return Status::IoError(shared::dos::kNotEnoughMemory, input.name());
  for (auto chunk = input.Peek(); !chunk.empty(); chunk = input.Peek()) {
    if (!bytes.Append(chunk.data(), chunk.size()))
      return Status::IoError(shared::dos::kNotEnoughMemory, input.name());
    input.Consume(chunk.size());
  }
  return input.status();
}

OutputKind OutputKindOf(const RunOptions& options) {
  if (options.in_place) return OutputKind::InPlace;
  return options.check || options.diff ? OutputKind::None : OutputKind::FmtFile;
}

// One run over the command line, file by file; a file that fails is
// reported and the run goes on with the next.
class UnixRun {
 public:
  UnixRun(const RunOptions& options, std::span<const std::uint8_t> patch_area, shared::Console& out,
          shared::Console& err, shared::Reporter& reporter, RunSettings& run_settings,
          shared::FileSystem& files)
      : files_(files),
        options_(options),
        run_settings_(run_settings),
        plan_(Naming::AsWritten, OutputKindOf(options), options.recursive,
              shared::CurrentDirectory(), RealFileSystem([&run_settings](const std::string& root) {
                return run_settings.Walk(root);
              })),
        stdin_name_(run_settings.StandardInputName()),
        out_(out),
        err_(err),
        reporter_(reporter),
        settings_(shared::ReadSettings(patch_area)),
        replacements_(files),
        pipeline_(files) {
    reporter_.ReportHeapFailureAsUnix(kProgram, &current_);
  }
  ~UnixRun() { reporter_.ReportHeapFailureAsUnix(kProgram, &kNoFile); }

  Status Start(std::span<const std::uint8_t> patch_area) { return table_.Load(patch_area); }

  WorkingTable& table() { return table_; }
  const shared::ConversionSettings& settings() const { return settings_; }
  // The first pass of a run that reads its sources twice.
  void ReadDeclarations(const CommandLine& line, std::span<const std::uint8_t> patch_area) {
    if (run_settings_.files().empty()) {
      if (line.options.declarations)
        declarations_.Run(line, settings_, WritesFmt(), table_,
                          StartPipeline() ? &pipeline_ : nullptr);
      return;
    }
    ReadGroupDeclarations(line, run_settings_, groups_, shared::ReadSettings(patch_area),
                          WritesFmt(), declarations_, table_,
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
    argument_ = index;
    // Nobody reads the results any more: the run ends as a Unix tool's does.
    if (broken_pipe_) return;
    switch (argument.kind) {
      case ArgumentKind::Switch:
        // Bad switches were refused before the run; nothing is printed.
        shared::ApplySwitch(argument.text, settings_);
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
    FinishReplacements();
    out_.FlushAll();
    OutputOk();
    if (broken_pipe_) return kExitBrokenPipe;
    if (failed_) return kExitFileFailed;
    return changes_ || missed_ ? kExitChanges : kExitDone;
  }

 private:
  bool WritesFmt() const { return !options_.in_place && !options_.check && !options_.diff; }

  void Diagnose(std::string_view name, std::string_view reason) {
    // Messages come in the order of the files, those of replacements
    // still held included.
    FinishReplacements();
    err_.Write(kProgram);
    err_.Write(": ");
    err_.Write(shared::PrintableName(name));
    err_.Write(": ");
    err_.Write(reason);
    err_.Write("\n");
    err_.Flush();
  }

  void Failed(std::string_view name, const Status& status) {
    Diagnose(name, status.kind() == Status::Kind::IoError
                       ? shared::dos::UnixErrorText(status.exit_code())
                       : std::string_view(status.text()));
    failed_ = true;
  }

  // False once a write to standard output has failed; the failure is
  // reported once, a reader that went away as a Unix tool takes it.
  bool OutputOk() {
    const int error = out_.error();
    if (error == 0) return true;
    if (!output_failed_) {
      output_failed_ = true;
      if (error == shared::dos::kDeviceWriteFault && shared::BrokenPipeEndsQuietly()) {
        broken_pipe_ = true;
      } else {
        Diagnose("standard output", shared::dos::UnixErrorText(error));
        failed_ = true;
      }
    }
    return false;
  }

  void PutResult(std::string_view text) {
    out_.Write(text);
    out_.Flush();
    OutputOk();
  }

  void HandleSpec(const std::string& argument, const SpecJobs& spec, ReadAhead& ahead) {
    switch (spec.miss) {
      case SpecJobs::Miss::None:
        break;
      case SpecJobs::Miss::SearchFailed:
        return Failed(argument, Status::IoError(spec.error, argument));
      case SpecJobs::Miss::IsDirectory:
        missed_ = true;
        return Diagnose(argument, "is a directory; use --recursive");
      case SpecJobs::Miss::NoMatch:
        missed_ = true;
        return Diagnose(argument, shared::dos::UnixErrorText(shared::dos::kFileNotFound));
    }
    for (const Job& job : spec.jobs) {
      if (broken_pipe_) return;
      FilePipeline::Job* read = ahead.Next();
      if (job.skip == SkipReason::WalkFailed) {
        Failed(job.shown, Status::IoError(job.error, job.input));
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
    if (!run_settings_.files().empty() && SetUpSource(job.input, job.argument, run_settings_,
                                                      groups_, settings_, table_, declarations_)
                                              .excluded)
      return {};
    return job.input;
  }

  // Whether the file `identity` was replaced in this run: a read of it made
  // ahead may show it as it was.
  bool Replaced(const shared::FileIdentity& identity) const {
    return replaced_.contains({identity.device, identity.inode});
  }

  SourceSetup SetUp(const std::string& path) {
    return SetUpSource(path, argument_, run_settings_, groups_, settings_, table_, declarations_);
  }

  // `read` is the helper's read of the source, if any.
  void HandleFile(const Job& job, const FilePipeline::Job* read) {
    const std::string& name = job.shown;
    const std::string& path = job.input;
    current_ = shared::PrintableName(name);
    const SourceSetup setup = SetUp(path);
    if (setup.excluded) return;  // silently, as the team asked
    // The output's path is looked at once, for the skip rule and for writing.
    shared::OutputTarget target;
    const Turn turn = DecideTurn(job, setup.settings.SkipExisting != 0, written_,
                                 [this, &target](const std::string& output) {
                                   target = files_.LookAtOutput(output);
                                   return target.exists;
                                 });
    switch (turn.action) {
      case Turn::Action::SkipOutputExtension:
        // An output is never an input; a file named for conversion and left
        // as it is does not pass for one that is done.
        Diagnose(name, "skipped: it has the output extension " + std::string(kOutputExtension));
        missed_ = true;
        return;
      case Turn::Action::AlreadyWritten:
        // An output written earlier in this run is never overwritten.
        Diagnose(name, "skipped: its output " + OutputShown(name, job.output) +
                           " was written from " + *turn.earlier + " in this run");
        missed_ = true;
        return;
      case Turn::Action::SkipExisting:
        return;  // kept, silently
      case Turn::Action::Convert:
        break;
    }
    if (WritesFmt()) {
      if (WriteFmt(name, path, job.output, target, setup)) written_.Add(job.output, name);
      return;
    }
    if (read != nullptr && read->read && !Replaced(read->identity)) {
      return HandleText(name, path, {reinterpret_cast<const char*>(read->bytes.get()), read->size},
                        setup);
    }
    // A file read again is read as replaced.
    if (!replacements_.empty() && replacements_.Holds(shared::IdentityOf(path)))
      FinishReplacements();
    Bytes source;
    {
      // Closed before the file is replaced: Windows renames no open file.
      shared::TextInput input;
      Status status = input.OpenFile(path, files_);
      if (status.ok()) status = ReadAll(input, source);
      if (!status.ok()) return Failed(name, status);
    }
    HandleText(name, path, source.view(), setup);
  }

  // --check, --diff and --in-place on a source read whole.
  void HandleText(const std::string& name, const std::string& path, std::string_view source,
                  const SourceSetup& setup) {
    const OwnSpellings* own = setup.declarations->OwnSpellingsOf(path);
    if (options_.check) {
      CompareSink compare(source);
      if (!Convert(name, source, compare, own, setup) || !compare.differs()) return;
      changes_ = true;
      PutResult(name);
      PutResult("\n");
      return;
    }
    Bytes converted;
    if (!converted.Reserve(source.size()))
      return Failed(name, Status::IoError(shared::dos::kNotEnoughMemory, name));
    BytesSink sink(converted);
    if (!Convert(name, source, sink, own, setup) || converted.view() == source) return;
    if (options_.diff) {
      changes_ = true;
      WriteUnifiedDiff(name, source, converted.view(), [this](std::string_view piece) {
        out_.Write(piece);
        out_.Flush();
      });
      OutputOk();
    } else {
      WriteInPlace(name, path, converted.view());
    }
  }

  void HandleFilter(const Job& job) {
    const SourceSetup setup = SetUp(job.input);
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
      if (!status.ok()) return Failed(job.shown, status);
      source = read.view();
    }
    const bool to_output = job.output_kind == OutputKind::StandardOutput;
    if (setup.excluded) {
      // An excluded source passes through as it is.
      if (to_output) PutResult(source);
      return;
    }
    if (!to_output) return HandleText(job.shown, job.input, source, setup);
    // Written as it is converted: the text is never held twice.
    ConsoleSink sink(out_);
    if (Convert(job.shown, source, sink, setup.declarations->OwnSpellingsOf(job.input), setup,
                false))
      OutputOk();
  }

  // Converts `source` into `sink`; false, with the failure reported, when
  // that failed. A failed write to standard output is reported as such.
  bool Convert(std::string_view name, std::string_view source, shared::ByteSink& sink,
               const OwnSpellings* own, const SourceSetup& setup, bool held = true) {
    shared::TextInput input;
    input.OpenMemory(AsBytes(source));
    const ConversionResult result =
        ConvertText(input, sink, held ? name : "standard output", *setup.table, setup.settings,
                    reporter_, {}, own, setup.keep);
    if (!held && !OutputOk()) return false;
    if (!result.status.ok()) {
      Failed(name, result.status);
      return false;
    }
    return true;
  }
  // True when the output has been written.
  // An output as messages name it: in the directory its source was named in.
  static std::string OutputShown(const std::string& name, const std::string& output) {
    return name.substr(0, shared::NameStart(name)) + output.substr(shared::NameStart(output));
  }

  bool WriteFmt(const std::string& name, const std::string& path, const std::string& output_name,
                shared::OutputTarget target, const SourceSetup& setup) {
    // Quiet: no progress lines.
    class Steps final : public FmtSteps {
     public:
      Steps(UnixRun& run, const std::string& path, const std::string& output_name,
            const SourceSetup& setup)
          : run_(run), path_(path), output_name_(output_name), setup_(setup) {}
      ConversionResult Convert(shared::TextInput& input, shared::ByteSink& output) override {
        return ConvertText(input, output, output_name_, *setup_.table, setup_.settings,
                           run_.reporter_, {}, setup_.declarations->OwnSpellingsOf(path_),
                           setup_.keep);
      }

     private:
      UnixRun& run_;
      const std::string& path_;
      const std::string& output_name_;
      const SourceSetup& setup_;
    } steps(*this, path, output_name, setup);
    const FmtOutcome outcome = WriteFmtOutput(files_, path, output_name, std::move(target), steps);
    using Step = FmtOutcome::Step;
    switch (outcome.step) {
      case Step::Done:
        return true;
      case Step::Open:
        Failed(name, outcome.status);
        return false;
      case Step::Convert: {
        // Named for the file that could not be written, or read.
        const bool writing = outcome.status.text().starts_with("writing ");
        Failed(writing ? OutputShown(name, output_name) : name, outcome.status);
        return false;
      }
      default:
        Failed(OutputShown(name, output_name), Status::IoError(outcome.error, output_name));
        return false;
    }
  }

  void WriteInPlace(const std::string& name, const std::string& path, std::string_view text) {
    // Through a link, the file it names is converted and the link stays.
    shared::OutputTarget target = files_.LookAtOutput(path);
    if (target.kind == shared::OutputTarget::Kind::Link)
      target = files_.LookAtOutput(files_.ResolveLinks(path));
    int error = files_.CheckReplaceable(target);
    replaced_.insert({target.identity.device, target.identity.inode});
    // Flushed to the disk with the batch, and put in place after that.
    if (error == 0 && AddReplacement(target, text)) {
      replacement_names_.push_back(name);
      if (replacements_.full()) FinishReplacements();
      return;
    }
    shared::UnfinishedFile output(files_);
    // The new file gets the owner, group and mode of the one it replaces.
    if (error == 0) error = output.Create(target);
    if (error == 0)
      error = output.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (error == 0) error = output.Close();
    if (error == 0) error = output.Replace();
    if (error != 0) Failed(name, Status::IoError(error, name));
  }

  // True when the replacement joined the batch. A batch that cannot take
  // one more (descriptors or disk space short) is finished first.
  bool AddReplacement(const shared::OutputTarget& target, std::string_view text) {
    if (replacements_.Add(target, AsBytes(text))) return true;
    if (replacements_.empty()) return false;
    FinishReplacements();
    return replacements_.Add(target, AsBytes(text));
  }

  // Puts the replacements held in place, reporting those that fail.
  void FinishReplacements() {
    if (replacements_.empty()) return;
    const std::vector<int> errors = replacements_.Finish();
    std::vector<std::string> names;
    names.swap(replacement_names_);
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (errors[i] != 0) Failed(names[i], Status::IoError(errors[i], names[i]));
    }
  }

  shared::FileSystem& files_;
  const RunOptions& options_;
  RunSettings& run_settings_;
  // Which sources each argument names, and their outputs.
  const Plan plan_;
  const std::string stdin_name_;
  TableGroups groups_;
  std::size_t argument_ = 0;
  shared::Console& out_;
  shared::Console& err_;
  shared::Reporter& reporter_;
  shared::ConversionSettings settings_;
  WorkingTable table_;
  DeclarationPass declarations_;
  // Outputs written in this run, with the source each was written from.
  WrittenOutputs written_;
  // --in-place: replacements written and not yet in place, and their names.
  shared::ReplacementBatch replacements_;
  std::vector<std::string> replacement_names_;
  // The files replaced so far, by device and inode.
  std::set<std::pair<std::uint64_t, std::uint64_t>> replaced_;
  // The helper that reads ahead.
  FilePipeline pipeline_;
  bool pipeline_tried_ = false;
  // The name of the file at hand, for a failed allocation's report.
  std::string current_;
  bool stdin_taken_ = false;
  bool output_failed_ = false;
  bool broken_pipe_ = false;
  bool failed_ = false;
  bool changes_ = false;
  bool missed_ = false;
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
  UnixRun run(line.options, patch_area, out, err, reporter, run_settings, files);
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
  run.ReadDeclarations(line, patch_area);
  run.HandleAll(line.arguments);
  const int code = run.ExitCode();
  err.FlushAll();
  return code;
}

}  // namespace recaser
