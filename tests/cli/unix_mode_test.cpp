// Recaser on today's command line: paths, filter, in place, check, diff,
// recursion, quiet, version. Each case runs the built program in a
// temporary directory and looks at its streams, exit code and files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using test_util::ReadFile;
using test_util::RunOptions;
using test_util::RunResult;
using test_util::ScopedTempDir;
using test_util::WriteFile;

const std::string kBannerStart = "\r\nRecaser version " RECASER_VERSION;

RunResult Recaser(const ScopedTempDir& dir, std::vector<std::string> args,
                  std::string stdin_data = "") {
  return test_util::RunIn(dir.path(), RECASER_EXE, std::move(args), std::move(stdin_data));
}

// A file that needs converting and what it becomes with the defaults.
const std::string kBefore = "PROGRAM Demo;\r\nBEGIN\r\n  WRITELN('Hi')\r\nEND.\r\n";
const std::string kAfter = "program Demo;\r\nbegin\r\n  WriteLn('Hi')\r\nend.\r\n";

TEST(RecaserPaths, AbsolutePathsAndSwitches) {
  ScopedTempDir dir;
  WriteFile(dir.Join("A.PAS"), kBefore);
  WriteFile(dir.Join("B.PAS"), kBefore);
  WriteFile(dir.Join("-x.pas"), kBefore);
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // written, with the converted text
    int exit_code;
  } rows[] = {
      {{dir.Join("A.PAS")}, {"A.FMT"}, 0},
      {{dir.path() + "/*.PAS"}, {"A.FMT", "B.FMT"}, 0},  // as $PWD/*.PAS expands
      {{"/u", dir.Join("A.PAS")}, {"A.FMT"}, 0},
      {{"--", "-x.pas"}, {"-x.fmt"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    for (const char* name : {"A.FMT", "B.FMT", "-x.fmt"}) fs::remove(dir.Join(name));
    const RunResult r = Recaser(dir, row.args);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.out;
    EXPECT_EQ(r.out.substr(0, kBannerStart.size()), kBannerStart);
    for (const std::string& output : row.outputs) {
      const std::string text = ReadFile(dir.Join(output));
      EXPECT_EQ(text, row.args.front() == "/u"
                          ? "PROGRAM DEMO;\r\nBEGIN\r\n  WRITELN('Hi')\r\nEND.\r\n"
                          : kAfter)
          << output;
    }
  }
  // /? is still the help switch.
  const RunResult help = Recaser(dir, {"/?"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Syntax :   Recaser"), std::string::npos);
}

TEST(RecaserPaths, DirectoriesNeedRecursive) {
  ScopedTempDir dir;
  fs::create_directory(dir.Join("src"));
  WriteFile(dir.Join("src/A.PAS"), kBefore);
  RunResult r = Recaser(dir, {"src"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find(std::string("\"")
                           .append(dir.Join("src"))
                           .append("\" is a directory; use --recursive.\r\n")),
            std::string::npos)
      << r.out;
  r = Recaser(dir, {"--check", "src"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "recaser: src: is a directory; use --recursive\n");
  // "/" alone is the root directory, not a switch.
  r = Recaser(dir, {"--check", "/"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "recaser: /: is a directory; use --recursive\n");
}

TEST(RecaserUnixModes, FilterGivesWhatClassicWrites) {
  ScopedTempDir dir;
  const std::string examples = std::string(RECASER_SOURCE_DIR) + "/examples";
  for (const auto& entry : fs::directory_iterator(examples)) {
    if (entry.path().extension() != ".PAS") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    fs::copy_file(entry.path(), dir.Join(name), fs::copy_options::overwrite_existing);
    ASSERT_EQ(Recaser(dir, {"-o", "-ur", name}).exit_code, 0);
    const std::string fmt = ReadFile(dir.Join(name.substr(0, name.size() - 4) + ".FMT"));
    const RunResult r = Recaser(dir, {"-ur", "-"}, ReadFile(entry.path()));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == fmt);
  }
  // Among other file names; nothing else is printed.
  WriteFile(dir.Join("Z.PAS"), kBefore);
  const RunResult r = Recaser(dir, {"-", "-o", "z"}, "BEGIN");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "begin");
  EXPECT_EQ(ReadFile(dir.Join("Z.FMT")), kAfter);
}

TEST(RecaserUnixModes, InPlaceKeepsModeAndLeavesUnchangedFiles) {
  ScopedTempDir dir;
  WriteFile(dir.Join("a.pas"), kBefore);
  WriteFile(dir.Join("b.pas"), kAfter);
  fs::permissions(dir.Join("a.pas"), fs::perms(0640));
  fs::last_write_time(dir.Join("b.pas"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto b_time = fs::last_write_time(dir.Join("b.pas"));
  const RunResult r = Recaser(dir, {"--in-place", "a.pas", "b.pas"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadFile(dir.Join("a.pas")), kAfter);
  EXPECT_EQ(fs::status(dir.Join("a.pas")).permissions(), fs::perms(0640));
  EXPECT_EQ(fs::last_write_time(dir.Join("b.pas")), b_time);
  EXPECT_EQ(test_util::ListDirectory(dir.path()), (std::vector<std::string>{"a.pas", "b.pas"}));
}

TEST(RecaserUnixModes, CheckListsWhatWouldChange) {
  ScopedTempDir dir;
  fs::create_directory(dir.Join("src"));
  WriteFile(dir.Join("src/a.pas"), kBefore);
  WriteFile(dir.Join("src/b.pas"), kAfter);
  WriteFile(dir.Join("src/C.PAS"), kBefore);
  RunResult r = Recaser(dir, {"--check", "src/*.pas"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "src/C.PAS\nsrc/a.pas\n");
  EXPECT_EQ(r.err, "");
  r = Recaser(dir, {"--check", "src/b.pas"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  r = Recaser(dir, {"--check", "src/b.pas", "missing.pas"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "recaser: missing.pas: No such file or directory\n");
  EXPECT_EQ(test_util::ListDirectory(dir.Join("src")),
            (std::vector<std::string>{"C.PAS", "a.pas", "b.pas"}));
  EXPECT_EQ(ReadFile(dir.Join("src/a.pas")), kBefore);
}

TEST(RecaserUnixModes, DiffAppliedWithPatchGivesTheConvertedFiles) {
  if (access("/usr/bin/patch", X_OK) != 0) GTEST_SKIP() << "patch is not installed";
  ScopedTempDir dir;
  fs::create_directories(dir.Join("src/sub"));
  WriteFile(dir.Join("src/a.pas"), kBefore + "x\r\ny\r\nz\r\nw\r\nv\r\nu\r\nt\r\nbegin");
  WriteFile(dir.Join("src/sub/b.inc"), kAfter);
  WriteFile(dir.Join("src/sub/c.pp"), "Unit U;\nInterface\nImplementation\nEnd.\n");
  RunResult r = Recaser(dir, {"--diff", "--recursive", "src"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out.substr(0, 32), "--- a/src/a.pas\n+++ b/src/a.pas\n");
  WriteFile(dir.Join("changes.diff"), r.out);
  // The converted files, for comparison, and a copy to patch.
  fs::create_directory(dir.Join("converted"));
  fs::copy(dir.Join("src"), dir.Join("converted/src"), fs::copy_options::recursive);
  ASSERT_EQ(Recaser(dir, {"--in-place", "--recursive", "converted"}).exit_code, 0);
  fs::create_directory(dir.Join("copy"));
  fs::copy(dir.Join("src"), dir.Join("copy/src"), fs::copy_options::recursive);
  RunOptions options;
  options.cwd = dir.Join("copy");
  const RunResult patched =
      test_util::Run({"/usr/bin/patch", "-p1", "--batch", "-i", dir.Join("changes.diff")}, options);
  ASSERT_EQ(patched.exit_code, 0) << patched.out << patched.err;
  for (const char* name : {"src/a.pas", "src/sub/b.inc", "src/sub/c.pp"})
    EXPECT_EQ(ReadFile(dir.Join(std::string("copy/") + name)),
              ReadFile(dir.Join(std::string("converted/") + name)))
        << name;
  EXPECT_EQ(ReadFile(dir.Join("src/sub/c.pp")), "Unit U;\nInterface\nImplementation\nEnd.\n");
}

TEST(RecaserUnixModes, RecursiveOrderAndExtensions) {
  ScopedTempDir dir;
  fs::create_directories(dir.Join("t/b"));
  fs::create_directories(dir.Join("t/.git"));
  for (const char* name : {"t/b.pas", "t/b/x.INC", "t/a.DPR", "t/c.lpr", "t/d.p", "t/e.dpk",
                           "t/f.pp", "t/g.txt", "t/.h.pas", "t/.git/i.pas", "t/B.Pas"})
    WriteFile(dir.Join(name), "BEGIN");
  const RunResult r = Recaser(dir, {"--check", "--recursive", "t"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "t/B.Pas\nt/a.DPR\nt/b/x.INC\nt/b.pas\nt/c.lpr\nt/d.p\nt/e.dpk\nt/f.pp\n");
}

TEST(RecaserUnixModes, LearningRunsAcrossFilesInOrder) {
  ScopedTempDir dir;
  fs::create_directories(dir.Join("t/a"));
  WriteFile(dir.Join("t/a/first.pas"), "MyName");
  WriteFile(dir.Join("t/b.pas"), "MYNAME");
  ASSERT_EQ(Recaser(dir, {"--in-place", "--recursive", "t"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir.Join("t/b.pas")), "MyName");
}

TEST(RecaserUnixModes, QuietPrintsNothing) {
  ScopedTempDir dir;
  WriteFile(dir.Join("A.PAS"), kBefore);
  const RunResult r = Recaser(dir, {"--quiet", "a"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadFile(dir.Join("A.FMT")), kAfter);
}

TEST(RecaserUnixModes, UsageErrorsConvertNothing) {
  ScopedTempDir dir;
  WriteFile(dir.Join("A.PAS"), kBefore);
  struct Row {
    std::vector<std::string> args;
    const char* err;
  } rows[] = {
      {{"a", "--frobnicate"}, "recaser: unknown option --frobnicate\n"},
      {{"--in-place", "a", "-q"}, "recaser: bad switch \"-Q\"\n"},
      {{"--check", "--diff", "a"}, "recaser: --in-place, --check and --diff exclude one another\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    const RunResult r = Recaser(dir, row.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(row.err) + "Try 'recaser --help'.\n");
    EXPECT_EQ(test_util::ListDirectory(dir.path()), std::vector<std::string>{"A.PAS"});
    EXPECT_EQ(ReadFile(dir.Join("A.PAS")), kBefore);
  }
}

TEST(RecaserUnixModes, HelpAndVersion) {
  ScopedTempDir dir;
  RunResult r = Recaser(dir, {"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "recaser " RECASER_VERSION "\n");
  r = Recaser(dir, {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.substr(0, 18), "Syntax :   Recaser");
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_NE(r.out.find("\n  --in-place"), std::string::npos);
}

TEST(RecaserUnixModes, UnreadableFileAmongThree) {
  ScopedTempDir dir;
  for (const char* name : {"a.pas", "b.pas", "c.pas"}) WriteFile(dir.Join(name), kBefore);
  fs::permissions(dir.Join("b.pas"), fs::perms::none);
  std::vector<std::string> args = {RECASER_EXE, "--in-place", "a.pas", "b.pas", "c.pas"};
  if (geteuid() == 0) {
    // Root reads anything: run as an unprivileged user instead.
    const std::vector<std::string> drop = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
    std::vector<std::string> probe = drop;
    probe.push_back("/bin/true");
    if (access(drop[0].c_str(), X_OK) != 0 || test_util::Run(probe).exit_code != 0)
      GTEST_SKIP() << "cannot drop root's rights with setpriv here";
    fs::permissions(dir.path(), fs::perms::all);
    for (const char* name : {"a.pas", "c.pas"}) fs::permissions(dir.Join(name), fs::perms::all);
    args.insert(args.begin(), drop.begin(), drop.end());
  }
  RunOptions options;
  options.cwd = dir.path();
  const RunResult r = test_util::Run(args, options);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "recaser: b.pas: Permission denied\n");
  EXPECT_EQ(ReadFile(dir.Join("a.pas")), kAfter);
  EXPECT_EQ(ReadFile(dir.Join("c.pas")), kAfter);
  fs::permissions(dir.Join("b.pas"), fs::perms::owner_all);
  EXPECT_EQ(ReadFile(dir.Join("b.pas")), kBefore);
}

// ---- Results that cannot be written, and what a run meets on the way ----

/// Runs `script` with bash in `cwd`; inside it, "$0" is recaser.
RunResult RunScript(const ScopedTempDir& dir, const std::string& script) {
  RunOptions options;
  options.cwd = dir.path();
  return test_util::Run({"/bin/bash", "-c", script, RECASER_EXE}, options);
}

// 460,000 bytes: written in more than one block.
std::string BigSource() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "BEGIN WRITELN(x) END;\n";
  return text;
}

// A result that cannot be written whole is a failure in every mode, for
// small and big texts alike: the message on standard error, exit code 3, the
// sources as they were. A standard output closed at start-up is one that
// fails, where a result goes to it; a reader that goes away ends the run as
// it ends a Unix tool, by the signal and without a message. (The cases the
// Windows programs share are in tests/cli_cases.h.)
TEST(RecaserUnixFaults, ResultsThatCannotBeWritten) {
  ScopedTempDir dir;
  const std::string big = BigSource();
  WriteFile(dir.Join("small.pas"), kBefore);
  WriteFile(dir.Join("big.pas"), big);
  WriteFile(dir.Join("done.pas"), kAfter);
  const std::string full = "recaser: standard output: No space left on device\n";
  const std::string closed = "recaser: standard output: Bad file descriptor\n";
  struct Row {
    const char* script;
    int exit_code;
    std::string err;
    std::string out = "";
  } rows[] = {
      {R"("$0" - < small.pas > /dev/full)", 3, full},
      {R"("$0" - < big.pas > /dev/full)", 3, full},
      {R"(ulimit -f 100; "$0" - < big.pas > cut.txt)", 3, full},
      {R"(ulimit -f 100; "$0" --diff big.pas > cut.txt)", 3, full},
      {R"("$0" --check small.pas big.pas > /dev/full)", 3, full},
      {R"("$0" --show-settings - < done.pas > /dev/full)", 3, full},
      {R"(cp big.pas c.pas; ulimit -f 100; "$0" --in-place c.pas; r=$?; cmp big.pas c.pas && exit $r)",
       3, "recaser: c.pas: No space left on device\n"},
      {R"(ulimit -f 100; "$0" --quiet -o big.pas; ls big.*)", 0,
       "recaser: big.fmt: No space left on device\n", "big.pas\n"},
      {R"("$0" - < small.pas >&-)", 3, closed},
      {R"("$0" --check small.pas >&-)", 3, closed},
      {R"("$0" --check done.pas >&-)", 0, ""},
      {R"(cp small.pas copy.pas; "$0" --in-place copy.pas >&- && cat copy.pas)", 0, "", kAfter},
      {R"("$0" - < big.pas | head -c 1 >/dev/null; echo "${PIPESTATUS[0]}")", 0, "", "141\n"},
      {R"("$0" --diff big.pas | head -c 1 >/dev/null; echo "${PIPESTATUS[0]}")", 0, "", "141\n"},
      // Where the signal is ignored, a Unix tool says so.
      {R"(trap '' PIPE; "$0" - < big.pas | head -c 1 >/dev/null; echo "${PIPESTATUS[0]}")", 0,
       "recaser: standard output: Broken pipe\n", "3\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    const RunResult r = RunScript(dir, row.script);
    EXPECT_EQ(r.exit_code, row.exit_code);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(ReadFile(dir.Join("small.pas")), kBefore);
    EXPECT_TRUE(ReadFile(dir.Join("big.pas")) == big);
  }
}

// Names in a diff are the ones git writes, so that patch -p1 takes them:
// no "./" components, and a name with a tab, a line feed, a quote or a
// backslash quoted in C style.
TEST(RecaserUnixFaults, DiffNamesAsGitWritesThem) {
  ScopedTempDir dir;
  fs::create_directory(dir.Join("s"));
  const std::string names[] = {"s/x.pas", "s/ta\tb.pas", "s/l\nf.pas", "s/q\"b\\c.pas"};
  for (const std::string& name : names) WriteFile(dir.Join(name), kBefore);
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } rows[] = {
      {{"--diff", "./s/./x.pas"}, "--- a/s/x.pas\n"},
      {{"--diff", "s//x.pas"}, "--- a/s/x.pas\n"},
      {{"--diff", names[1]}, "--- \"a/s/ta\\tb.pas\"\n"},
      {{"--diff", names[2]}, "--- \"a/s/l\\nf.pas\"\n"},
      {{"--diff", names[3]}, "--- \"a/s/q\\\"b\\\\c.pas\"\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first_line);
    const RunResult r = Recaser(dir, row.args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), row.first_line);
  }
  if (access("/usr/bin/patch", X_OK) != 0) GTEST_SKIP() << "patch is not installed";
  const RunResult r = Recaser(dir, {"--diff", "--recursive", "."});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  WriteFile(dir.Join("all.diff"), r.out);
  RunOptions options;
  options.cwd = dir.path();
  const RunResult patched =
      test_util::Run({"/usr/bin/patch", "-p1", "--batch", "-i", dir.Join("all.diff")}, options);
  EXPECT_EQ(patched.exit_code, 0) << patched.out << patched.err;
  for (const std::string& name : names) EXPECT_EQ(ReadFile(dir.Join(name)), kAfter) << name;
}

// A file named for a Unix mode is that file: a hidden one is converted, an
// output (.fmt) is said to be left as it is and does not pass for done.
TEST(RecaserUnixFaults, NamedFilesAreTakenAsNamed) {
  ScopedTempDir dir;
  WriteFile(dir.Join(".hid.pas"), kBefore);
  WriteFile(dir.Join("y.fmt"), kBefore);
  const std::string skipped = "recaser: y.fmt: skipped: it has the output extension .FMT\n";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  } rows[] = {
      {{"--check", ".hid.pas"}, 1, ".hid.pas\n", ""},
      {{"--check", "--declarations", ".hid.pas"}, 1, ".hid.pas\n", ""},
      {{"--check", "y.fmt"}, 1, "", skipped},
      {{"--in-place", "y.fmt"}, 1, "", skipped},
      {{"--in-place", ".hid.pas"}, 0, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.back());
    const RunResult r = Recaser(dir, row.args);
    EXPECT_EQ(r.exit_code, row.exit_code);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
  }
  EXPECT_EQ(ReadFile(dir.Join(".hid.pas")), kAfter);
  EXPECT_EQ(ReadFile(dir.Join("y.fmt")), kBefore);
}

// A source too large for the memory left is reported as a Unix tool reports
// it, and the run goes on with the next; a Unix mode needs memory for the
// source and its converted text, not more. A failed allocation elsewhere is
// reported the same way, never as a success.
TEST(RecaserUnixFaults, OutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need more address space than the limits tried here";
#else
  ScopedTempDir dir;
  std::string big;
  while (big.size() < 40000000) big += BigSource();
  WriteFile(dir.Join("big.pas"), big);
  const std::string message = "recaser: big.pas: Cannot allocate memory\n";
  const struct {
    const char* script;
    std::string out;
    std::string err;
  } rows[] = {
      {R"(printf 'BEGIN\n' > a.pas; cp a.pas c.pas; "$0" --in-place a.pas big.pas c.pas; )"
       R"(echo $?; cat a.pas c.pas)",
       "3\nbegin\nbegin\n", message},
      {R"("$0" --check big.pas c.pas; echo $?)", "3\n", message},
      {R"("$0" --diff big.pas; echo $?)", "3\n", message},
      {R"("$0" - < big.pas; echo $?)", "3\n", "recaser: -: Cannot allocate memory\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.script);
    const RunResult r = RunScript(dir, std::string("ulimit -v 30000; ") + row.script);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
  }
  EXPECT_TRUE(ReadFile(dir.Join("big.pas")) == big);
  // Room for the big source and its converted text: it is converted.
  const RunResult r = RunScript(dir, R"(ulimit -v 120000; "$0" --check big.pas; echo $?)");
  EXPECT_EQ(r.out, "big.pas\n1\n");
  // Limits around the start-up's peak: each run succeeds or says why not.
  WriteFile(dir.Join("s.pas"), kBefore);
  for (int kib = 3000; kib <= 8000; kib += 100) {
    SCOPED_TRACE(kib);
    const RunResult small =
        RunScript(dir, "ulimit -v " + std::to_string(kib) + R"(; exec "$0" --check s.pas 2>&1)");
    if (small.exit_code == 127) continue;  // not loaded
    if (small.exit_code == 1) {
      EXPECT_EQ(small.out, "s.pas\n");
    } else {
      EXPECT_EQ(small.exit_code, 3);
      EXPECT_TRUE(small.out.starts_with("recaser: ") &&
                  small.out.ends_with("Cannot allocate memory\n"))
          << small.out;
    }
  }
#endif
}

// Standard input in non-blocking mode with a writer that is slow to start:
// a read that finds the pipe empty waits for input instead of failing.
TEST(RecaserUnixFaults, NonBlockingStandardInputWithASlowWriter) {
  ScopedTempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  options.nonblocking_stdin = true;
  options.write_delay_ms = 300;
  options.stdin_data = kBefore;
  const RunResult r = test_util::Run({RECASER_EXE, "-"}, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kAfter);
}

}  // namespace

namespace {

// Two sources of one output name: the output written first is kept, the
// second source is skipped with a line naming both, and the exit code is 1.
TEST(RecaserPaths, AnOutputIsWrittenOnceARun) {
  ScopedTempDir dir;
  WriteFile(dir.Join("x.pas"), "BEGIN");
  WriteFile(dir.Join("x.inc"), "END");
  WriteFile(dir.Join("a.PAS"), "BEGIN");
  WriteFile(dir.Join("a.Pas"), "END");
  // Another way to the same directory, and so to the same outputs.
  WriteFile(dir.Join("x.pp"), "END");
  fs::create_directory_symlink(".", dir.Join("sub"));
  struct Row {
    std::vector<std::string> args;
    std::string line;
    std::string output;
    std::string kept;
  } rows[] = {
      {{"x.pas", "x.inc"},
       "Output file \"" + dir.Join("x.fmt") + "\" already written from \"" + dir.Join("x.pas") +
           "\" - \"" + dir.Join("x.inc") + "\" skipped.\r\n",
       "x.fmt",
       "begin"},
      {{"-o", "a"},
       "Output file \"" + dir.Join("a.FMT") + "\" already written from \"" + dir.Join("a.PAS") +
           "\" - \"" + dir.Join("a.Pas") + "\" skipped.\r\n",
       "a.FMT",
       "begin"},
      {{"--quiet", "x.pas", "x.inc"},
       "recaser: x.inc: skipped: its output x.fmt was written from x.pas in this run\n",
       "x.fmt",
       "begin"},
      {{"-o", "x.pas", "sub/x.pp"},
       "Output file \"" + dir.Join("sub/x.fmt") + "\" already written from \"" + dir.Join("x.pas") +
           "\" - \"" + dir.Join("sub/x.pp") + "\" skipped.\r\n",
       "x.fmt",
       "begin"},
      {{"--quiet", "-o", "x.pas", "sub/x.pp"},
       "recaser: sub/x.pp: skipped: its output sub/x.fmt was written from x.pas in this run\n",
       "x.fmt",
       "begin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    fs::remove(dir.Join(row.output));
    const RunResult r = Recaser(dir, row.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE((r.out + r.err).find(row.line), std::string::npos) << r.out << r.err;
    EXPECT_EQ(ReadFile(dir.Join(row.output)), row.kept);
  }
}

}  // namespace

namespace {

TEST(ManPages, RenderWithoutWarnings) {
  if (access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "groff is not installed";
  // The pages as built, with the version in their title line.
  for (const char* page : {"recaser", "retable"}) {
    SCOPED_TRACE(page);
    const RunResult r = test_util::Run({"/usr/bin/groff", "-ww", "-man", "-Tutf8",
                                        std::string(RECASER_BINARY_DIR) + "/man/" + page + ".1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // Bold is written as a letter, a backspace and the letter again.
    std::string text;
    for (char c : r.out) {
      if (c == '\b' && !text.empty()) {
        text.pop_back();
      } else {
        text += c;
      }
    }
    EXPECT_NE(text.find("EXAMPLES"), std::string::npos);
    EXPECT_NE(text.find(std::string(page) + " " RECASER_VERSION), std::string::npos);
  }
}

}  // namespace
