// What a run's outcomes show and the exit code they lead to, one object per
// style: the classic console (messages on standard output, a failure ends
// the run with its DOS error) and the Unix diagnostics (results on standard
// output, a line on standard error per file that could not be done, and the
// run goes on). The runs decide and convert; these only report.
#ifndef RECASER_RECASER_RUN_REPORTERS_H_
#define RECASER_RECASER_RUN_REPORTERS_H_

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "recaser/job_sinks.h"
#include "recaser/plan.h"
#include "recaser/run_settings.h"
#include "recaser/source_setup.h"
#include "shared/console.h"
#include "shared/reporter.h"
#include "shared/status.h"

namespace recaser {

class RunReporter : public JobOutcomes {
 public:
  /// The skip rules passed `job` over: `turn` says why.
  virtual void Skipped(const Job& job, const Turn& turn) = 0;
  /// The settings file of `setup` excludes `job`.
  virtual void Excluded(const Job& job, const SourceSetup& setup) = 0;
  /// The file specification `argument` names no source: `spec.miss` is
  /// NoMatch or IsDirectory (a search that failed is a failure).
  virtual void Missed(const std::string& argument, const SpecJobs& spec) = 0;
  /// The output of `job` is written, or on its way.
  virtual void Written(const Job& job) = 0;
  /// The run is over: its last messages, and its exit code.
  virtual int End() = 0;
};

/// The classic console. A failure is the end of the run: the first one is
/// kept, and End() reports it.
class ClassicConsole final : public RunReporter {
 public:
  ClassicConsole(shared::Reporter& reporter, const RunSettings& run_settings)
      : reporter_(reporter), run_settings_(run_settings) {}

  void Failed(std::string_view name, const shared::Status& status) override;
  void Changed() override {}
  bool ResultsOk() override { return true; }
  void Skipped(const Job& job, const Turn& turn) override;
  void Excluded(const Job& job, const SourceSetup& setup) override;
  void Missed(const std::string& argument, const SpecJobs& spec) override;
  void Written(const Job&) override { any_written_ = true; }
  int End() override;

  bool AnyWritten() const { return any_written_; }

 private:
  // One console line of `pieces`.
  void Line(std::initializer_list<std::string_view> pieces);

  shared::Reporter& reporter_;
  const RunSettings& run_settings_;
  shared::Status stop_;
  bool any_written_ = false;
  // A file pattern matched nothing, or a source was skipped because its
  // output had been written from another in this run.
  bool missed_ = false;
};

/// The Unix diagnostics: "recaser: NAME: REASON" on standard error, results
/// on standard output, exit codes a CI job can trust (UnixExitCode).
class UnixDiagnostics final : public RunReporter {
 public:
  UnixDiagnostics(shared::Console& out, shared::Console& err) : out_(out), err_(err) {}

  /// Called before each message, so that messages keep the order of the
  /// files: outputs still held are put in place first.
  void SetBeforeMessage(std::function<void()> before) { before_message_ = std::move(before); }

  void Failed(std::string_view name, const shared::Status& status) override;
  void Changed() override { changes_ = true; }
  /// False once a write to standard output has failed; the failure is
  /// reported once, a reader that went away as a Unix tool takes it.
  bool ResultsOk() override;
  void Skipped(const Job& job, const Turn& turn) override;
  void Excluded(const Job&, const SourceSetup&) override {}  // silently, as the team asked
  void Missed(const std::string& argument, const SpecJobs& spec) override;
  void Written(const Job&) override {}
  int End() override;

  /// Nobody reads the results any more: the run ends as a Unix tool's does.
  bool broken_pipe() const { return broken_pipe_; }

 private:
  void Diagnose(std::string_view name, std::string_view reason);

  shared::Console& out_;
  shared::Console& err_;
  std::function<void()> before_message_;
  bool output_failed_ = false;
  bool broken_pipe_ = false;
  bool failed_ = false;
  bool changes_ = false;
  bool missed_ = false;
};

}  // namespace recaser

#endif  // RECASER_RECASER_RUN_REPORTERS_H_
