// The plan: which files an argument names, which output each gets, and
// whether it is converted or skipped.
#include "recaser/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recaser/command_line.h"
#include "recaser/run_settings.h"
#include "shared/settings.h"

namespace recaser {
namespace {

TEST(PlanFileSpec, PatternsDirectoriesAndTheDefaultExtension) {
  struct Row {
    const char* argument;
    const char* directory;  // what the finder is asked
    const char* pattern;
    const char* searched;
  } rows[] = {
      {"main", "/work/", "main.PAS", "/work/main.PAS"},
      {"src/*.pas", "/work/src/", "*.pas", "/work/src/*.pas"},
      {"../x/NAME.", "/x/", "NAME.", "/x/NAME."},
      {"/abs/*.*", "/abs/", "*.*", "/abs/*.*"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    std::string asked_directory, asked_pattern;
    // A relative argument is resolved against /work, ".." included. A name without a dot gets the
    // default extension, so "main" is searched as main.PAS, but the trailing dot of "NAME." counts
    // as an extension given and nothing is added.
    const SpecPlan plan = PlanFileSpec(row.argument, "/work",
                                       [&](const std::string& directory, std::string_view pattern) {
                                         asked_directory = directory;
                                         asked_pattern = pattern;
                                         // A sort that ignores case would reverse these two; the
                                         // plan has to keep them as the finder returned them.
                                         return std::vector<std::string>{"B.PAS", "a.pas"};
                                       });
    EXPECT_EQ(asked_directory, row.directory);
    EXPECT_EQ(asked_pattern, row.pattern);
    EXPECT_EQ(plan.searched, row.searched);
    EXPECT_EQ(plan.inputs, (std::vector<std::string>{std::string(row.directory) + "B.PAS",
                                                     std::string(row.directory) + "a.pas"}));
  }
  bool asked = false;
  const SpecPlan empty = PlanFileSpec("", "/work", [&](const std::string&, std::string_view) {
    asked = true;
    return std::vector<std::string>{};
  });
  EXPECT_FALSE(asked);
  EXPECT_EQ(empty.searched, "");
  EXPECT_TRUE(empty.inputs.empty());
}

TEST(PlanFile, OutputNamesAndReasonsToSkip) {
  struct Row {
    const char* input;
    bool skip_existing;
    bool exists;
    const char* output;
    FileAction action;
  } rows[] = {
      {"/d/A.PAS", true, false, "/d/A.FMT", FileAction::Convert},
      {"/d/a.pas", true, false, "/d/a.fmt", FileAction::Convert},
      {"/d/a.Pas", true, false, "/d/a.FMT", FileAction::Convert},
      {"/d/NOEXT", true, false, "/d/NOEXT.FMT", FileAction::Convert},
      {"/d/x.1", false, false, "/d/x.FMT", FileAction::Convert},
      {"/d/A.PAS", true, true, "/d/A.FMT", FileAction::SkipExisting},
      {"/d/A.PAS", false, true, "/d/A.FMT", FileAction::Convert},
      {"/d/A.FMT", false, false, "", FileAction::SkipOutputExtension},
      {"/d/a.fMt", true, true, "", FileAction::SkipOutputExtension},
  };
  // The new extension is lower case just when the old one is all lower-case letters: .pas gives
  // .fmt, but .Pas, .1 and no extension give .FMT. An input with the output extension, in any mix
  // of case, gets no output name, so a run does not convert its own results.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    // Stays empty when the callback is not used; "/d/a.fMt" shows that even with skip_existing set
    // there is nothing to ask about once the extension rules the input out.
    std::string asked;
    const FilePlan plan = PlanFile(row.input, row.skip_existing, [&](const std::string& output) {
      asked = output;
      return row.exists;
    });
    EXPECT_EQ(plan.output, row.output);
    EXPECT_EQ(plan.action, row.action);
    // Existence is asked only when it decides something.
    EXPECT_EQ(asked, row.skip_existing && *row.output != 0 ? row.output : "");
  }
}

// A small file system: /w is the current directory.
PlanFileSystem FakeFileSystem() {
  PlanFileSystem fs;
  fs.is_directory = [](const std::string& path) {
    // "lib/" is known only as typed, so a plan has to ask about the argument before making it
    // full; "src" is known both ways.
    return path == "src" || path == "/w/src" || path == "lib/" || path == "locked";
  };
  fs.walk = [](const std::string& root) {
    // The root is joined with a slash of its own, so a walk of "lib/" gives /w/lib/A.PAS only if
    // the trailing slash was dropped first. The entry with error 13 is a directory that could not
    // be read, placed between files so that a change of order would show.
    return std::vector<FoundSource>{
        {root + "/A.PAS", 0}, {root + "/deep", 13}, {root + "/deep/b.pp", 0}};
  };
  // The error is set on each call, 0 included, so a plan can tell an unreadable directory from a
  // pattern without matches. N.FMT does not fit *.PAS; it is there to meet the rule that skips the
  // output extension.
  fs.search = [](const std::string& directory, std::string_view pattern, int* error) {
    *error = directory == "/w/locked/" ? 5 : 0;
    if (directory == "/w/" && pattern == "*.PAS") return std::vector<std::string>{"M.PAS", "N.FMT"};
    if (directory == "/w/lib/" && pattern == "*.*") return std::vector<std::string>{"u.pas"};
    return std::vector<std::string>{};
  };
  fs.names_one_file = [](std::string_view argument) {
    return argument == "one.fmt" || argument == ".hid";
  };
  return fs;
}

std::string Describe(const SpecJobs& spec) {
  // Indexed by the numeric value of SpecJobs::Miss, so the texts must stay in the order of that
  // enum.
  static const char* const kMiss[] = {"", "no match ", "directory ", "search failed "};
  std::string text = kMiss[static_cast<int>(spec.miss)];
  if (spec.miss != SpecJobs::Miss::None) text += spec.searched + (spec.error != 0 ? " 5" : "");
  for (const Job& job : spec.jobs) {
    if (!text.empty()) text += "; ";
    text += job.input + "|" + job.shown + "|" + job.output;
    if (job.skip == SkipReason::OutputExtension) text += "|output extension";
    if (job.skip == SkipReason::WalkFailed) text += "|walk error " + std::to_string(job.error);
    // Expand is called with 3 below, and each job, skipped or failed ones included, must carry
    // that argument number.
    EXPECT_EQ(job.argument, 3u);
  }
  return text;
}

TEST(Plan, ExpandsEachKindOfFileSpecification) {
  struct Row {
    Naming naming;
    OutputKind output;
    bool recursive;
    const char* argument;
    const char* jobs;
  } rows[] = {
      // Patterns: the default extension, names full or as written, and the
      // output each mode gives.
      {Naming::Full, OutputKind::FmtFile, false, "*",
       "/w/M.PAS|/w/M.PAS|/w/M.FMT; /w/N.FMT|/w/N.FMT||output extension"},
      {Naming::AsWritten, OutputKind::InPlace, false, "*",
       "/w/M.PAS|M.PAS|/w/M.PAS; /w/N.FMT|N.FMT||output extension"},
      {Naming::AsWritten, OutputKind::None, false, "lib/*.*", "/w/lib/u.pas|lib/u.pas|"},
      {Naming::Full, OutputKind::FmtFile, false, "lib/*.*",
       "/w/lib/u.pas|/w/lib/u.pas|/w/lib/u.fmt"},
      // What matches nothing, and why.
      {Naming::Full, OutputKind::FmtFile, false, "x", "no match /w/x.PAS"},
      {Naming::Full, OutputKind::FmtFile, false, "", "no match "},
      {Naming::AsWritten, OutputKind::FmtFile, false, "src", "directory /w/src.PAS"},
      {Naming::Full, OutputKind::FmtFile, true, "locked/*", "search failed /w/locked/*.PAS 5"},
      // Walks: from the root made full, or as given; a directory that could
      // not be read stays in its place.
      {Naming::Full, OutputKind::FmtFile, true, "src",
       "/w/src/A.PAS|/w/src/A.PAS|/w/src/A.FMT; /w/src/deep|/w/src/deep||walk error 13; "
       "/w/src/deep/b.pp|/w/src/deep/b.pp|/w/src/deep/b.fmt"},
      {Naming::Full, OutputKind::FmtFile, true, "lib/",
       "/w/lib/A.PAS|/w/lib/A.PAS|/w/lib/A.FMT; "
       "/w/lib/deep|/w/lib/deep||walk error 13; "
       "/w/lib/deep/b.pp|/w/lib/deep/b.pp|/w/lib/deep/b.fmt"},
      {Naming::AsWritten, OutputKind::InPlace, true, "src",
       "src/A.PAS|src/A.PAS|src/A.PAS; src/deep|src/deep||walk error 13; "
       "src/deep/b.pp|src/deep/b.pp|src/deep/b.pp"},
      // A name that names a file is that file in the Unix modes, hidden or
      // not; a classic run searches for it.
      {Naming::AsWritten, OutputKind::InPlace, false, ".hid", "/w/.hid|.hid|/w/.hid"},
      {Naming::AsWritten, OutputKind::InPlace, false, "one.fmt",
       "/w/one.fmt|one.fmt||output extension"},
      {Naming::Full, OutputKind::FmtFile, false, ".hid", "no match /w/.hid"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    // For "*" with full names the pattern becomes *.PAS in /w/, the fake returns two names, M.PAS
    // gets M.FMT and N.FMT is listed without an output. "src" without recursion is searched as
    // /w/src.PAS and, finding nothing, is reported as a directory rather than as no match.
    const Plan plan(row.naming, row.output, row.recursive, "/w", FakeFileSystem());
    EXPECT_EQ(Describe(plan.Expand(row.argument, 3)), row.jobs);
  }
}

TEST(Plan, SkipRulesApplyInOrder) {
  const Plan fmt(Naming::Full, OutputKind::FmtFile, false, "/w", FakeFileSystem());
  const Plan in_place(Naming::AsWritten, OutputKind::InPlace, false, "/w", FakeFileSystem());
  WrittenOutputs written;
  // W.pp and W.PAS share the output W.FMT, so once the first is recorded, a job for the second
  // would overwrite its result.
  written.Add("/nowhere/W.FMT", "/nowhere/W.pp");
  struct Row {
    const Plan* plan;
    const char* input;
    bool skip_existing;
    bool exists;
    Turn::Action action;
    bool asked;  // whether the output's existence was asked
  } rows[] = {
      {&fmt, "/w/A.PAS", true, false, Turn::Action::Convert, true},
      {&fmt, "/w/A.PAS", true, true, Turn::Action::SkipExisting, true},
      {&fmt, "/w/A.PAS", false, true, Turn::Action::Convert, false},
      {&fmt, "/w/A.FMT", true, true, Turn::Action::SkipOutputExtension, false},
      // Written before wins over existing, yet the output is looked at first.
      {&fmt, "/nowhere/W.PAS", true, true, Turn::Action::AlreadyWritten, true},
      {&fmt, "/nowhere/W.PAS", false, false, Turn::Action::AlreadyWritten, false},
      // A source replaced in place has no output to skip for.
      {&in_place, "/w/A.PAS", true, true, Turn::Action::Convert, false},
      {&in_place, "/w/a.fmt", true, true, Turn::Action::SkipOutputExtension, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    bool asked = false;
    // The rules run in this order: output extension, then the look at the output if skip_existing
    // asks for it, then outputs already written, then existing ones. A.FMT is not looked up even
    // with both flags set, and an in-place job skips the question because its output is its own
    // source, which exists anyway.
    const Turn turn = DecideTurn(row.plan->JobFor(row.input, row.input, 0), row.skip_existing,
                                 written, [&](const std::string&) {
                                   asked = true;
                                   return row.exists;
                                 });
    EXPECT_EQ(turn.action, row.action);
    EXPECT_EQ(asked, row.asked);
    if (turn.action == Turn::Action::AlreadyWritten) {
      EXPECT_EQ(*turn.earlier, "/nowhere/W.pp");
    }
  }
}

// Each job carries the command line's settings in force at its argument:
// every switch before it, none after, whatever kind of job it is.
TEST(Plan, JobsCarryTheSettingsInForceAtTheirArgument) {
  CommandLine line;
  for (const char* text : {"-u", "*", "-lr", "-o", "src", "-", "-e"}) {
    // A lone "-" is the filter argument and not a switch, which is why the second character is
    // tested as well.
    const bool is_switch = text[0] == '-' && text[1] != '\0';
    line.arguments.push_back({is_switch        ? ArgumentKind::Switch
                              : text[0] == '-' ? ArgumentKind::Filter
                                               : ArgumentKind::FileSpec,
                              text});
  }
  shared::ConversionSettings stored;
  // Starts at 1 so that a switch has something to clear: after -u, -lr and -o it is 0, which the
  // last line checks.
  stored.SkipExisting = 1;
  const RunSettings run(line, stored, "/w");
  const Plan plan(Naming::Full, OutputKind::FmtFile, true, "/w", FakeFileSystem(),
                  run.LineSettings());
  // Goes one past the end: with 7 arguments, 7 means after them all and 8 lies beyond, where the
  // settings must still be the final ones.
  for (std::size_t index = 0; index <= line.arguments.size() + 1; ++index) {
    SCOPED_TRACE(index);
    shared::ConversionSettings expected = stored;
    // Builds the expected settings from the stored ones by replaying the switches before index.
    // For index 4 these are -u, -lr and -o; a switch at index itself does not count yet.
    for (std::size_t i = 0; i < index && i < line.arguments.size(); ++i) {
      if (line.arguments[i].kind == ArgumentKind::Switch)
        shared::ApplySwitch(line.arguments[i].text, expected);
    }
    // Index 4 walks src and the others search with "*", so found, skipped and unreadable entries
    // are all compared, along with a single file and standard input.
    std::vector<Job> jobs = plan.Expand(index == 4 ? "src" : "*", index).jobs;
    jobs.push_back(plan.JobFor("/w/X.PAS", "X.PAS", index));
    jobs.push_back(plan.StandardInputJob("-", index));
    for (const Job& job : jobs) EXPECT_TRUE(job.settings == expected) << job.input;
  }
  // What the switches did, so that the comparison above is not between
  // settings no switch changed.
  EXPECT_FALSE(run.LineSettings()[4] == stored);
  EXPECT_EQ(run.LineSettings()[4].SkipExisting, 0);
}

TEST(Plan, StandardInputGoesToStandardOutputUnlessNothingIsWritten) {
  for (const OutputKind kind : {OutputKind::FmtFile, OutputKind::InPlace, OutputKind::None}) {
    const Plan plan(Naming::AsWritten, kind, false, "/w", FakeFileSystem());
    const Job job = plan.StandardInputJob("<stdin>", 2);
    EXPECT_EQ(job.input, kStandardInput);
    EXPECT_EQ(job.shown, "<stdin>");
    EXPECT_EQ(job.argument, 2u);
    // Text from standard input has no file to write beside or to replace, so both of those kinds
    // turn into StandardOutput, while None stays None because such a run writes no converted text.
    EXPECT_EQ(job.output_kind,
              kind == OutputKind::None ? OutputKind::None : OutputKind::StandardOutput);
  }
}

}  // namespace
}  // namespace recaser
