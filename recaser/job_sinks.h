// Where a job's converted text goes: its .FMT file, the source itself, a
// check against the source, a diff, or standard output. Each is a sink
// behind one interface, and one function (JobConverter::Convert) reads a
// job, converts it and hands the bytes to the sink its run picked; what an
// outcome means (a message, an exit code) is left to the run's
// JobOutcomes. A new way of running picks a sink instead of copying a mode.
#ifndef RECASER_RECASER_JOB_SINKS_H_
#define RECASER_RECASER_JOB_SINKS_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recaser/convert.h"
#include "recaser/fmt_output.h"
#include "recaser/plan.h"
#include "recaser/source_setup.h"
#include "shared/console.h"
#include "shared/file_system.h"
#include "shared/platform.h"
#include "shared/reporter.h"
#include "shared/status.h"
#include "shared/text_file.h"

namespace recaser {

/// The bytes of a source or a result in one block, which grows in place
/// where the system can: a failed allocation is an answer, not a stop, so
/// that a file too large for the memory left is reported and the run goes
/// on.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes();

  bool Reserve(std::size_t capacity);
  bool Append(const void* bytes, std::size_t size);
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Reads what is left of `input` into `bytes`, in one allocation when the
/// size is known.
shared::Status ReadAll(shared::TextInput& input, Bytes& bytes);

/// What the sinks tell their run; the run's style of reporting decides
/// what each outcome shows and what exit code it leads to.
class JobOutcomes {
 public:
  virtual ~JobOutcomes() = default;
  /// `name` could not be read, converted or written.
  virtual void Failed(std::string_view name, const shared::Status& status) = 0;
  /// A source would change (--check, --diff).
  virtual void Changed() = 0;
  /// After a write to standard output: false once one has failed (the
  /// failure is reported once).
  virtual bool ResultsOk() = 0;
};

/// What becomes of one job's converted text.
class JobSink {
 public:
  virtual ~JobSink() = default;
  /// True when the text is converted as it is read from its file;
  /// otherwise the source is read whole first.
  virtual bool Streams() const { return false; }
  /// What the skip rules (DecideTurn) make of `job`.
  virtual Turn TurnOf(const Job& job, bool skip_existing, WrittenOutputs& written);
  /// Whether a read of the file `identity` made earlier in the run still
  /// shows it as it is now.
  virtual bool ReadIsCurrent(const shared::FileIdentity& /*identity*/) const { return true; }
  /// Before the source at `path` is read by the run itself.
  virtual void BeforeReading(const std::string& /*path*/) {}
  /// The name a failed write of the result gives.
  virtual std::string_view SinkName(const Job& job) const = 0;
  /// Where the converted text of `job` goes; nullptr (reported) when it
  /// cannot go anywhere. `source` is the whole source unless Streams().
  virtual shared::ByteSink* Begin(const Job& job, std::string_view source) = 0;
  /// The conversion into Begin's sink ended with `result`.
  virtual void End(const Job& job, std::string_view source, const ConversionResult& result) = 0;
  /// Puts what the sink holds in place: before any message about a later
  /// file, and at the end of the run.
  virtual void Finish() {}
};

/// The one per-file path: reads a job as its sink needs, converts it with
/// its setup and hands the bytes to the sink.
class JobConverter {
 public:
  JobConverter(shared::FileSystem& files, shared::Reporter& reporter, JobOutcomes& outcomes)
      : files_(files), reporter_(reporter), outcomes_(outcomes) {}

  /// Converts `job`, set up as `setup`, into `sink`. `text`, when given,
  /// is its whole source as the run already holds it; otherwise the source
  /// is read from the job's input.
  void Convert(const Job& job, const SourceSetup& setup, const std::string_view* text,
               JobSink& sink);

 private:
  shared::FileSystem& files_;
  shared::Reporter& reporter_;
  JobOutcomes& outcomes_;
};

/// An output as messages name it: in the directory its source was named
/// in.
std::string OutputShown(const std::string& name, const std::string& output);

/// NAME.FMT beside the source, written quietly as the text is converted.
class FmtFileSink final : public JobSink {
 public:
  FmtFileSink(shared::FileSystem& files, JobOutcomes& outcomes, WrittenOutputs& written)
      : files_(files), outcomes_(outcomes), written_(written) {}
  bool Streams() const override { return true; }
  /// Looks at the output, when the rules ask, for writing it too.
  Turn TurnOf(const Job& job, bool skip_existing, WrittenOutputs& written) override;
  std::string_view SinkName(const Job& job) const override { return job.output; }
  shared::ByteSink* Begin(const Job& job, std::string_view source) override;
  void End(const Job& job, std::string_view source, const ConversionResult& result) override;

 private:
  shared::FileSystem& files_;
  JobOutcomes& outcomes_;
  WrittenOutputs& written_;
  // The output's path as the skip rules saw it on this job's turn, if they
  // looked: it is looked at once, for the rules and for writing.
  shared::OutputTarget target_;
  std::optional<FmtFile> output_;
};

/// --check: the name of each source that would change, on standard output.
class CheckSink final : public JobSink {
 public:
  CheckSink(shared::Console& out, JobOutcomes& outcomes) : out_(out), outcomes_(outcomes) {}
  std::string_view SinkName(const Job& job) const override { return job.shown; }
  shared::ByteSink* Begin(const Job& job, std::string_view source) override;
  void End(const Job& job, std::string_view source, const ConversionResult& result) override;

 private:
  // Tells whether a converted text differs from its source, keeping none
  // of it.
  class Compare final : public shared::ByteSink {
   public:
    explicit Compare(std::string_view source) : source_(source) {}
    int Write(const std::uint8_t* data, std::size_t size) override;
    bool differs() const { return differs_ || at_ != source_.size(); }

   private:
    std::string_view source_;
    std::size_t at_ = 0;
    bool differs_ = false;
  };

  void PutResult(std::string_view text);

  shared::Console& out_;
  JobOutcomes& outcomes_;
  std::optional<Compare> compare_;
};

/// A sink that holds the whole converted text, and does something with it
/// when it differs from the source.
class WholeTextSink : public JobSink {
 public:
  explicit WholeTextSink(JobOutcomes& outcomes) : outcomes_(outcomes) {}
  std::string_view SinkName(const Job& job) const override { return job.shown; }
  shared::ByteSink* Begin(const Job& job, std::string_view source) override;
  void End(const Job& job, std::string_view source, const ConversionResult& result) final;

 protected:
  /// `converted`, the text of `job`, differs from its `source`.
  virtual void TakeChanged(const Job& job, std::string_view source, std::string_view converted) = 0;

  JobOutcomes& outcomes_;

 private:
  // Collects the converted text.
  class Collect final : public shared::ByteSink {
   public:
    explicit Collect(Bytes& bytes) : bytes_(bytes) {}
    int Write(const std::uint8_t* data, std::size_t size) override;

   private:
    Bytes& bytes_;
  };

  std::optional<Bytes> converted_;
  std::optional<Collect> collect_;
};

/// --diff: a unified diff of each source that would change, on standard
/// output.
class DiffSink final : public WholeTextSink {
 public:
  DiffSink(shared::Console& out, JobOutcomes& outcomes) : WholeTextSink(outcomes), out_(out) {}

 private:
  void TakeChanged(const Job& job, std::string_view source, std::string_view converted) override;

  shared::Console& out_;
};

/// --in-place: the source itself, when its text changed. Replacements are
/// gathered in a batch, flushed to the disk together and only then put in
/// place.
class InPlaceSink final : public WholeTextSink {
 public:
  InPlaceSink(shared::FileSystem& files, JobOutcomes& outcomes)
      : WholeTextSink(outcomes), files_(files), replacements_(files) {}
  bool ReadIsCurrent(const shared::FileIdentity& identity) const override;
  void BeforeReading(const std::string& path) override;
  void Finish() override;

 private:
  void TakeChanged(const Job& job, std::string_view source, std::string_view converted) override;
  bool AddReplacement(const shared::OutputTarget& target, std::string_view text);

  shared::FileSystem& files_;
  // Replacements written and not yet in place, and their names.
  shared::ReplacementBatch replacements_;
  std::vector<std::string> replacement_names_;
  // The files replaced so far, by device and inode.
  std::set<std::pair<std::uint64_t, std::uint64_t>> replaced_;
};

/// The filter's standard output, written as the text is converted: the
/// text is never held twice.
class StandardOutputSink final : public JobSink {
 public:
  StandardOutputSink(shared::Console& out, JobOutcomes& outcomes)
      : outcomes_(outcomes), sink_(out) {}
  std::string_view SinkName(const Job&) const override { return "standard output"; }
  shared::ByteSink* Begin(const Job&, std::string_view) override { return &sink_; }
  void End(const Job& job, std::string_view source, const ConversionResult& result) override;

 private:
  class ToConsole final : public shared::ByteSink {
   public:
    explicit ToConsole(shared::Console& out) : out_(out) {}
    int Write(const std::uint8_t* data, std::size_t size) override;

   private:
    shared::Console& out_;
  };

  JobOutcomes& outcomes_;
  ToConsole sink_;
};

}  // namespace recaser

#endif  // RECASER_RECASER_JOB_SINKS_H_
