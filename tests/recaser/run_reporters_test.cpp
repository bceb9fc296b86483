// What each style of reporting makes of the same outcomes: the classic
// console's lines and DOS exit codes, the Unix diagnostics and theirs.
#include "recaser/run_reporters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "recaser/command_line.h"
#include "recaser/unix_mode.h"
#include "shared/error_numbers.h"

namespace recaser {
namespace {

using shared::Status;

// Outcomes of a run, kept free of reporter wording so that one list of events can be replayed
// against both styles. Report turns each into a single call.
enum class Event {
  OutputExtension,
  AlreadyWritten,
  Existing,
  NoMatch,
  Directory,
  WriteFailed,
  Changed,
  Written,
};

// Makes the one call an event stands for, always about the same job. Anything the two styles are
// handed differently is decided here, so the rows need only the expected text.
void Report(RunReporter& report, Event event) {
  Job job;
  job.input = "/w/A.PAS";
  job.output = "/w/A.FMT";
  // The classic reporter is handed full paths and the Unix one short names. The output stays
  // "/w/A.FMT" for both, though the Unix message shows just "A.FMT".
  const bool unix_names = dynamic_cast<UnixDiagnostics*>(&report) != nullptr;
  job.shown = unix_names ? "A.PAS" : job.input;
  const std::string earlier = unix_names ? "a.pas" : "/w/a.pas";
  SpecJobs spec;
  // Only the classic "Can not find" line shows this searched path; the Unix message repeats the
  // argument "x" as given.
  spec.searched = "/w/x.PAS";
  switch (event) {
    case Event::OutputExtension:
      return report.Skipped(job, {Turn::Action::SkipOutputExtension});
    case Event::AlreadyWritten:
      // The turn carries the address of a local string, so it is valid only during this call.
      return report.Skipped(job, {Turn::Action::AlreadyWritten, &earlier});
    case Event::Existing:
      return report.Skipped(job, {Turn::Action::SkipExisting});
    case Event::NoMatch:
      spec.miss = SpecJobs::Miss::NoMatch;
      return report.Missed("x", spec);
    case Event::Directory:
      spec.miss = SpecJobs::Miss::IsDirectory;
      return report.Missed("src", spec);
    case Event::WriteFailed:
      // The classic row expects no separate name: its line ends with the status's own "writing
      // /w/A.FMT". The Unix line starts with the name given here.
      return report.Failed(unix_names ? "A.FMT" : "",
                           Status::IoError(shared::dos::kAccessDenied, "writing /w/A.FMT"));
    case Event::Changed:
      return report.Changed();
    case Event::Written:
      return report.Written(job);
  }
}

TEST(RunReporters, EachStyleTurnsOutcomesIntoMessagesAndAnExitCode) {
  struct Row {
    const char* what;
    std::vector<Event> events;
    // "Nothing to do!" is expected when no file was written, even after a skip or a miss, but not
    // once a failure has ended the run.
    std::string classic;
    int classic_code;
    std::string unix_err;
    // An existing output is silent here and leaves kExitDone, while a skip for the output
    // extension already gives kExitChanges.
    int unix_code;
  } rows[] = {
      {"nothing", {}, "Nothing to do!\r\n", 0, "", kExitDone},
      {"written", {Event::Written}, "", 0, "", kExitDone},
      {"an output extension",
       {Event::OutputExtension, Event::Written},
       "Input file \"/w/A.PAS\" has output extension .FMT - skipped.\r\n",
       0,
       "recaser: A.PAS: skipped: it has the output extension .FMT\n",
       kExitChanges},
      {"an output written before",
       {Event::Written, Event::AlreadyWritten},
       "Output file \"/w/A.FMT\" already written from \"/w/a.pas\" - \"/w/A.PAS\" skipped.\r\n",
       1,
       "recaser: A.PAS: skipped: its output A.FMT was written from a.pas in this run\n",
       kExitChanges},
      {"an existing output",
       {Event::Existing},
       "Output file \"/w/A.FMT\" exists - skipped.\r\nNothing to do!\r\n",
       0,
       "",
       kExitDone},
      {"no match",
       {Event::NoMatch},
       "Can not find \"/w/x.PAS\" skipped.\r\nNothing to do!\r\n",
       1,
       "recaser: x: No such file or directory\n",
       kExitChanges},
      {"a directory",
       {Event::Directory, Event::Written},
       "\"/w/src\" is a directory; use --recursive.\r\n",
       1,
       "recaser: src: is a directory; use --recursive\n",
       kExitChanges},
      {"a change", {Event::Changed, Event::Written}, "", 0, "", kExitChanges},
      // A failure ends a classic run; the Unix modes go on, and it decides
      // their exit code over changes and misses.
      {"a failure after a miss and a change",
       {Event::NoMatch, Event::Changed, Event::WriteFailed},
       "Can not find \"/w/x.PAS\" skipped.\r\nRuntime error 005 at writing /w/A.FMT.\r\n",
       shared::dos::kAccessDenied,
       "recaser: x: No such file or directory\nrecaser: A.FMT: Permission denied\n",
       kExitFileFailed},
  };
  const CommandLine line;
  // The "/w" given here is the directory the classic message puts before "src" to show "/w/src".
  const RunSettings run_settings(line, {}, "/w");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // New strings, consoles and reporters for each row keep messages and exit codes from carrying
    // over to the next.
    std::string console_bytes;
    shared::Console console(&console_bytes);
    shared::Reporter reporter(console);
    ClassicConsole classic(reporter, run_settings);
    for (const Event event : row.events) Report(classic, event);
    // End has to run before the bytes are compared, because it adds the closing "Nothing to do!"
    // line.
    EXPECT_EQ(classic.End(), row.classic_code);
    EXPECT_EQ(console_bytes, row.classic);

    std::string out_bytes;
    std::string err_bytes;
    shared::Console out(&out_bytes);
    shared::Console err(&err_bytes);
    UnixDiagnostics diagnostics(out, err);
    // Counts the callbacks, to be matched with the expected message lines. The last row has three
    // events but needs two: the miss and the failure print, the change does not.
    int before = 0;
    diagnostics.SetBeforeMessage([&] { ++before; });
    for (const Event event : row.events) Report(diagnostics, event);
    EXPECT_EQ(diagnostics.End(), row.unix_code);
    err.FlushAll();
    EXPECT_EQ(err_bytes, row.unix_err);
    // Messages belong on the error console alone; standard output is kept for results.
    EXPECT_EQ(out_bytes, "");
    // Held outputs are put in place before each message.
    EXPECT_EQ(before, std::count(row.unix_err.begin(), row.unix_err.end(), '\n'));
  }
}

// A failed write of the results is reported once, and a reader that went
// away ends the run as it ends a Unix tool.
TEST(RunReporters, StandardOutputFailsOnce) {
  // Runs the same steps with a broken pipe and with an ordinary write error, as only the first may
  // end the run without a message.
  for (const bool broken_pipe : {false, true}) {
    SCOPED_TRACE(broken_pipe);
    const int error = broken_pipe ? shared::dos::kDeviceWriteFault : shared::dos::kAccessDenied;
    test_util::FaultyFileSystem files({{test_util::FaultyFileSystem::Step::Console, "", error, 1}});
    shared::Console out(1, files);
    std::string err_bytes;
    shared::Console err(&err_bytes);
    UnixDiagnostics diagnostics(out, err);
    EXPECT_TRUE(diagnostics.ResultsOk());
    // The second round shows that the failure sticks and is not reported again: ResultsOk stays
    // false, yet the error text below holds one line at most. The flush pushes the bytes out
    // before ResultsOk is asked.
    for (int i = 0; i < 2; ++i) {
      out.Write("A.PAS\n");
      out.Flush();
      EXPECT_FALSE(diagnostics.ResultsOk());
    }
    // A broken pipe is quiet only where BrokenPipeEndsQuietly says so. Elsewhere it is reported
    // like access denied and ends with kExitFileFailed.
    const bool quietly = broken_pipe && shared::BrokenPipeEndsQuietly();
    EXPECT_EQ(diagnostics.broken_pipe(), quietly);
    EXPECT_EQ(diagnostics.End(), quietly ? kExitBrokenPipe : kExitFileFailed);
    err.FlushAll();
    EXPECT_EQ(err_bytes, quietly ? ""
                                 : "recaser: standard output: " +
                                       std::string(shared::dos::UnixErrorText(error)) + "\n");
  }
}

}  // namespace
}  // namespace recaser
