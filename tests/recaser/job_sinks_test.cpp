// Each sink takes a job's conversion through the one per-file path: what it
// writes, what it tells the run, and what it leaves when a step fails.
#include "recaser/job_sinks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "builtin_record.h"
#include "convert_text.h"
#include "faulty_file_system.h"
#include "recaser/unified_diff.h"
#include "shared/error_numbers.h"
#include "test_util.h"

namespace recaser {
namespace {

using Fault = test_util::FaultyFileSystem::Fault;
using Step = test_util::FaultyFileSystem::Step;

// What the sinks told the run.
class Outcomes final : public JobOutcomes {
 public:
  explicit Outcomes(shared::Console& out) : out_(out) {}
  void Failed(std::string_view name, const shared::Status& status) override {
    // Failures are strung together in the order they arrive, so one comparison checks the name,
    // the exit code and that nothing was reported twice: a refused create gives exactly "A.FMT:
    // 5;".
    failed += std::string(name) + ": " + std::to_string(status.exit_code()) + ";";
  }
  void Changed() override { ++changed; }
  // A console failure is read back from the console itself and needs no call to Failed; the row
  // whose standard output fails therefore expects no failure text at all.
  bool ResultsOk() override { return out_.error() == 0; }

  std::string failed;
  int changed = 0;

 private:
  shared::Console& out_;
};

enum class Kind { Fmt, Check, Diff, InPlace, StandardOutput };

struct Case {
  const char* what;
  Kind kind;
  bool converted_already;  // the source is as the conversion leaves it
  std::vector<Fault> faults;
  // Expected, with CONVERTED and DIFF standing for the converted text and
  // its diff against the source.
  std::string out;
  std::string fmt_file;  // "" for none
  std::string source_after;
  std::string failed;
  // Only the check and diff rows with a source still to convert expect 1; writing a .FMT file or
  // replacing the source in place is not counted here.
  int changed;
};

TEST(JobSinks, EachSinkTakesAJob) {
  const std::string raw = "PROGRAM demo; BEGIN WRITELN('x') END.\r\n";
  const auto record = testing::BuiltinRecord();
  WorkingTable table;
  ASSERT_TRUE(table.Load(record).ok());
  const shared::ConversionSettings settings = shared::ReadSettings(record);
  std::string scratch;
  shared::Console quiet(&scratch);
  // The expected text comes from a table of its own, because a conversion can learn spellings from
  // what it reads and those must not carry over into the cases.
  WorkingTable reference;
  ASSERT_TRUE(reference.Load(record).ok());
  const std::string converted = testing::ConvertText(raw, reference, settings, quiet);
  // If the conversion left the sample alone, the changed and unchanged rows would look the same
  // and the test would prove nothing.
  ASSERT_NE(converted, raw);
  const std::string diff = UnifiedDiff("A.PAS", raw, converted);
  const int not_found = shared::dos::kFileNotFound;
  const int denied = shared::dos::kAccessDenied;

  const std::vector<Case> cases = {
      {"fmt", Kind::Fmt, false, {}, "", "CONVERTED", "SOURCE", "", 0},
      {"fmt, unchanged", Kind::Fmt, true, {}, "", "CONVERTED", "CONVERTED", "", 0},
      {"fmt, create refused",
       Kind::Fmt,
       false,
       {{Step::Create, "A.FMT", denied}},
       "",
       "",
       "SOURCE",
       "A.FMT: 5;",
       0},
      {"fmt, write fails",
       Kind::Fmt,
       false,
       {{Step::Write, "A.FMT", denied, 3}},
       "",
       "",
       "SOURCE",
       "A.FMT: 5;",
       0},
      {"fmt, source unreadable",
       Kind::Fmt,
       false,
       {{Step::Open, "A.PAS", not_found}},
       "",
       "",
       "SOURCE",
       "A.PAS: 2;",
       0},
      {"check", Kind::Check, false, {}, "A.PAS\n", "", "SOURCE", "", 1},
      {"check, unchanged", Kind::Check, true, {}, "", "", "CONVERTED", "", 0},
      {"check, source unreadable",
       Kind::Check,
       false,
       {{Step::Open, "A.PAS", not_found}},
       "",
       "",
       "SOURCE",
       "A.PAS: 2;",
       0},
      {"diff", Kind::Diff, false, {}, "DIFF", "", "SOURCE", "", 1},
      {"diff, unchanged", Kind::Diff, true, {}, "", "", "CONVERTED", "", 0},
      {"in place", Kind::InPlace, false, {}, "", "", "CONVERTED", "", 0},
      {"in place, unchanged", Kind::InPlace, true, {}, "", "", "CONVERTED", "", 0},
      {"in place, rename refused",
       Kind::InPlace,
       false,
       {{Step::Rename, "A.PAS", denied}},
       "",
       "",
       "SOURCE",
       "A.PAS: 5;",
       0},
      {"standard output", Kind::StandardOutput, false, {}, "CONVERTED", "", "SOURCE", "", 0},
      {"standard output fails",
       Kind::StandardOutput,
       false,
       {{Step::Console, "", denied, 1}},
       "",
       "",
       "SOURCE",
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto expand = [&](const std::string& text) {
      if (text == "CONVERTED") return converted;
      if (text == "SOURCE") return raw;
      return text == "DIFF" ? diff : text;
    };
    test_util::ScopedTempDir dir;
    const std::string source = c.converted_already ? converted : raw;
    test_util::WriteFile(dir.Join("A.PAS"), source);
    test_util::FaultyFileSystem files(c.faults);
    shared::Console out(1, files);
    // Reporter messages go to the scratch console, which keeps them out of the text compared with
    // files.out().
    shared::Reporter reporter(quiet);
    Outcomes outcomes(out);
    WrittenOutputs written;
    std::unique_ptr<JobSink> sink;
    Job job;
    job.input = dir.Join("A.PAS");
    job.shown = "A.PAS";
    job.output = dir.Join("A.FMT");
    switch (c.kind) {
      case Kind::Fmt:
        sink = std::make_unique<FmtFileSink>(files, outcomes, written);
        break;
      case Kind::Check:
        sink = std::make_unique<CheckSink>(out, outcomes);
        break;
      case Kind::Diff:
        sink = std::make_unique<DiffSink>(out, outcomes);
        break;
      case Kind::InPlace:
        sink = std::make_unique<InPlaceSink>(files, outcomes);
        job.output = job.input;
        break;
      case Kind::StandardOutput:
        sink = std::make_unique<StandardOutputSink>(out, outcomes);
        break;
    }
    ASSERT_EQ(sink->TurnOf(job, false, written).action, Turn::Action::Convert);
    // Loaded anew for each case, since the converter gets a pointer it can learn through; a shared
    // table would make a case depend on the ones before it.
    WorkingTable fresh;
    ASSERT_TRUE(fresh.Load(record).ok());
    DeclarationPass none;
    const SourceSetup setup{settings, &fresh, &none};
    JobConverter converter(files, reporter, outcomes);
    // Standard output is given the text in memory, as a view of source that stays valid through
    // the call. The others pass null and the converter opens job.input itself, which is where the
    // Open faults strike.
    if (c.kind == Kind::StandardOutput) {
      const std::string_view text = source;
      converter.Convert(job, setup, &text, *sink);
    } else {
      converter.Convert(job, setup, nullptr, *sink);
    }
    // Finish comes before the flush so that anything the sink still holds can reach the console,
    // and the flush comes before files.out() is read, or buffered text would be missing from the
    // comparison.
    sink->Finish();
    out.FlushAll();
    EXPECT_EQ(files.out(), expand(c.out));
    EXPECT_EQ(outcomes.failed, c.failed);
    EXPECT_EQ(outcomes.changed, c.changed);
    EXPECT_EQ(test_util::ReadFile(dir.Join("A.PAS")), expand(c.source_after));
    const bool has_fmt = !c.fmt_file.empty();
    // Counting entries also catches leftovers: after a failed write or a refused rename only A.PAS
    // may remain, with no partial or temporary file beside it.
    EXPECT_EQ(test_util::ListDirectory(dir.path()).size(), has_fmt ? 2u : 1u);
    if (has_fmt) {
      EXPECT_EQ(test_util::ReadFile(dir.Join("A.FMT")), expand(c.fmt_file));
    }
    // An output is recorded when its .FMT file was made, even if the text did not change; after a
    // refused create or a failed write it must not be found, or a later job would take it for
    // written.
    EXPECT_EQ(written.Find(job.output) != nullptr, has_fmt && c.kind == Kind::Fmt);
  }
}

}  // namespace
}  // namespace recaser
