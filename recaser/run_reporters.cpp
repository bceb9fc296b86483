/*
 * Turns what happens to each source of a run into messages and, at the end, an exit code, in a
 * classic and a Unix style. The outcome calls set flags that End() reads, so End() has to come
 * after the last of them. The classic style holds a failure back until End(), while the Unix style
 * writes it at once through Diagnose() and lets the run continue.
 */
#include "recaser/run_reporters.h"

#include "recaser/unix_mode.h"
#include "shared/buffer_search.h"
#include "shared/error_numbers.h"
#include "shared/platform.h"

namespace recaser {

using shared::Status;

// Prints nothing. A second failure does not replace the first, so End() reports the one that came
// first.
void ClassicConsole::Failed(std::string_view, const Status& status) {
  if (stop_.ok()) stop_ = status;
}

void ClassicConsole::Skipped(const Job& job, const Turn& turn) {
  const std::string& name = job.shown;
  switch (turn.action) {
    case Turn::Action::AlreadyWritten:
      // An output written earlier in this run is never overwritten, with
      // or without -o: two sources of one name would lose the first.
      Line({"Output file \"", shared::PrintableName(job.output), "\" already written from \"",
            shared::PrintableName(*turn.earlier), "\" - \"", shared::PrintableName(name),
            "\" skipped."});
      // Of the skips, only this one turns the exit code into 1; the other two leave it as it is.
      missed_ = true;
      return;
    case Turn::Action::SkipOutputExtension:
      Line({"Input file \"", shared::PrintableName(name), "\" has output extension ",
            kOutputExtension, " - skipped."});
      return;
    case Turn::Action::SkipExisting:
      Line({"Output file \"", shared::PrintableName(job.output), "\" exists - skipped."});
      return;
    case Turn::Action::Convert:
      return;
  }
}

// Needs a `setup` with a settings file, since its shown path is printed. The exit code is not
// touched.
void ClassicConsole::Excluded(const Job& job, const SourceSetup& setup) {
  Line({"Input file \"", shared::PrintableName(job.shown), "\" is excluded by ",
        shared::PrintableName(setup.file->shown_path), " - skipped."});
}

void ClassicConsole::Missed(const std::string& argument, const SpecJobs& spec) {
  if (spec.miss == SpecJobs::Miss::IsDirectory) {
    Line({"\"", shared::PrintableName(run_settings_.FullRoot(argument)),
          "\" is a directory; use --recursive."});
  } else {
    Line({"Can not find \"", shared::PrintableName(spec.searched), "\" skipped."});
  }
  missed_ = true;
}

// A kept failure comes before everything else and suppresses "Nothing to do!". The flush follows
// that line so that a failed write of it still counts. A run whose only pattern matched nothing
// prints "Nothing to do!" and returns 1.
int ClassicConsole::End() {
  if (!stop_.ok()) return reporter_.Fail(stop_);
  if (!any_written_) reporter_.Line("Nothing to do!");
  if (reporter_.console().FlushAll() != 0) return reporter_.Fail(reporter_.ConsoleStatus());
  return missed_ ? 1 : 0;
}

// The pieces may view temporary strings that end with the caller's statement, so they are written
// here and not kept.
void ClassicConsole::Line(std::initializer_list<std::string_view> pieces) {
  shared::Console& out = reporter_.console();
  for (std::string_view piece : pieces) out.Write(piece);
  out.WriteLineEnd();
  out.Flush();
}

// An I/O error carries a DOS error number as its exit code, which is put into Unix words; other
// kinds bring their own text.
void UnixDiagnostics::Failed(std::string_view name, const Status& status) {
  Diagnose(name, status.kind() == Status::Kind::IoError
                     ? shared::dos::UnixErrorText(status.exit_code())
                     : std::string_view(status.text()));
  failed_ = true;
}

// `output_failed_` limits the report to the first call that sees the error; later calls just
// answer false.
bool UnixDiagnostics::ResultsOk() {
  const int error = out_.error();
  if (error == 0) return true;
  if (!output_failed_) {
    output_failed_ = true;
    // A reader that went away gives no message and leaves `failed_` alone; End() has a separate
    // exit code for it.
    if (error == shared::dos::kDeviceWriteFault && shared::BrokenPipeEndsQuietly()) {
      broken_pipe_ = true;
    } else {
      Diagnose("standard output", shared::dos::UnixErrorText(error));
      failed_ = true;
    }
  }
  return false;
}

void UnixDiagnostics::Skipped(const Job& job, const Turn& turn) {
  const std::string& name = job.shown;
  switch (turn.action) {
    case Turn::Action::SkipOutputExtension:
      // An output is never an input; a file named for conversion and left
      // as it is does not pass for one that is done.
      Diagnose(name, "skipped: it has the output extension " + std::string(kOutputExtension));
      missed_ = true;
      return;
    case Turn::Action::AlreadyWritten:
      // An output written earlier in this run is never overwritten.
      Diagnose(name, "skipped: its output " + OutputShown(name, job.output) + " was written from " +
                         *turn.earlier + " in this run");
      missed_ = true;
      return;
    case Turn::Action::SkipExisting:  // kept, silently
    case Turn::Action::Convert:
      return;
  }
}

void UnixDiagnostics::Missed(const std::string& argument, const SpecJobs& spec) {
  missed_ = true;
  Diagnose(argument, spec.miss == SpecJobs::Miss::IsDirectory
                         ? std::string_view("is a directory; use --recursive")
                         : shared::dos::UnixErrorText(shared::dos::kFileNotFound));
}

// The flush goes first because a write error may show up only then, and ResultsOk() has to see it.
// The gravest result wins: one failed file and one changed file give kExitFileFailed.
int UnixDiagnostics::End() {
  out_.FlushAll();
  ResultsOk();
  if (broken_pipe_) return kExitBrokenPipe;
  if (failed_) return kExitFileFailed;
  return changes_ || missed_ ? kExitChanges : kExitDone;
}

// The callback is optional, and calling an empty std::function would throw.
void UnixDiagnostics::Diagnose(std::string_view name, std::string_view reason) {
  // Messages come in the order of the files, those of outputs still held
  // included.
  if (before_message_) before_message_();
  err_.Write("recaser");
  err_.Write(": ");
  err_.Write(shared::PrintableName(name));
  err_.Write(": ");
  err_.Write(reason);
  err_.Write("\n");
  err_.Flush();
}

}  // namespace recaser
