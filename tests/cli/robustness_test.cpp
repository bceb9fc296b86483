// Faults around the programs: a full disk, a directory that cannot be
// written, a source that cannot be read, a damaged table inside recaser, and
// very long or empty files. Nothing is ever lost: a source stays as it was,
// no partial output and no stray temporary file is left, an earlier output
// survives a failed overwrite, and a failed retable run leaves the old
// executable whole and runnable. CI runs as root, so each condition is one
// that holds for root too, or the case is skipped with a message. The same
// faults met inside the programs, without root, are in file_faults_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "shared/identifier_table.h"
#include "test_util.h"

namespace {

using test_util::ReadFile;
using test_util::Run;
using test_util::RunOptions;
using test_util::RunResult;
using test_util::ScopedTempDir;
using test_util::WriteFile;

const std::string kSource = [] {
  std::string s;
  for (int i = 0; i < 15000; ++i) s += "begin WRITELN(x) end;\r\n";  // 345,000 bytes
  return s;
}();

/// Runs `argv` in `cwd` through a shell that first runs `setup`, such as
/// "ulimit -f 64"; the program inherits what the shell set.
RunResult RunWith(const std::string& setup, std::vector<std::string> argv, const std::string& cwd) {
  argv.insert(argv.begin(), {"/bin/bash", "-c", setup + "; exec \"$0\" \"$@\""});
  RunOptions options;
  options.cwd = cwd;
  return Run(argv, options);
}

/// A RunWith setup that runs the program as the unprivileged user 65534
/// (for root, who bypasses permissions); empty where that is not possible.
std::string AsNobody() {
  const std::vector<std::string> drop = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", "/bin/true"};
  if (access(drop[0].c_str(), X_OK) != 0 || test_util::Run(drop).exit_code != 0) return {};
  return "exec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" \"$@\"";
}

std::string Tail(const std::string& out, std::size_t n) {
  return out.size() <= n ? out : out.substr(out.size() - n);
}

/// The output from the last occurrence of `marker` on; empty without one.
std::string FromLast(const std::string& out, const std::string& marker) {
  const std::size_t at = out.rfind(marker);
  return at == std::string::npos ? std::string() : out.substr(at);
}

/// A file system mounted on a directory for the object's life: a tmpfs of
/// the given size, or the directory itself bound read-only. `mounted()` is
/// false where the system does not allow it.
class ScopedMount {
 public:
  static ScopedMount Tmpfs(const std::string& dir, std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    return ScopedMount(dir, mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0);
  }
  static ScopedMount ReadOnlyBind(const std::string& dir) {
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return ScopedMount(dir, false);
    ScopedMount bound(dir, true);
    bound.mounted_ =
        mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (!bound.mounted_) umount2(dir.c_str(), MNT_DETACH);
    return bound;
  }
  ScopedMount(ScopedMount&& other) noexcept : dir_(other.dir_), mounted_(other.mounted_) {
    other.mounted_ = false;
  }
  ~ScopedMount() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  ScopedMount(std::string dir, bool mounted) : dir_(std::move(dir)), mounted_(mounted) {}
  std::string dir_;
  bool mounted_;
};

// Recaser stops on a full disk: error 101 and the target named. The source
// stays, no partial output or temporary file is left, and under "-o" the
// complete output of an earlier run survives.
void ExpectDiskFullLosesNothing(const std::string& dir, const std::string& setup) {
  WriteFile(dir + "/A.PAS", kSource);
  for (const bool earlier_output : {false, true}) {
    SCOPED_TRACE(earlier_output ? "over an earlier output" : "no earlier output");
    if (earlier_output) WriteFile(dir + "/A.FMT", "earlier output");
    const std::vector<std::string> before = test_util::ListDirectory(dir);
    const RunResult r = RunWith(setup, {RECASER_EXE, "-o", "A.PAS"}, dir);
    EXPECT_EQ(r.exit_code, 101) << Tail(r.out, 200);
    EXPECT_EQ(FromLast(r.out, "Runtime error"),
              "Runtime error 101 at writing " + dir + "/A.FMT.\r\n");
    EXPECT_TRUE(ReadFile(dir + "/A.PAS") == kSource);
    EXPECT_EQ(test_util::ListDirectory(dir), before);
    if (earlier_output) {
      EXPECT_EQ(ReadFile(dir + "/A.FMT"), "earlier output");
    }
  }
}

TEST(RecaserFaults, FileSizeLimitIsADiskFull) {
  ScopedTempDir dir;
  // 64 KiB: the output stops a fifth of the way.
  ExpectDiskFullLosesNothing(dir.path(), "ulimit -f 64");
}

TEST(RecaserFaults, FullFileSystem) {
  ScopedTempDir dir;
  const std::string small = dir.Join("small");
  std::filesystem::create_directory(small);
  // Room for the source and about a third of its output.
  ScopedMount tmpfs = ScopedMount::Tmpfs(small, 480 * 1024);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  ExpectDiskFullLosesNothing(small, "true");
}

TEST(RecaserFaults, DirectoryThatCannotBeWritten) {
  ScopedTempDir dir;
  const std::string ro = dir.Join("ro");
  std::filesystem::create_directory(ro);
  WriteFile(ro + "/A.PAS", kSource);
  WriteFile(ro + "/A.FMT", "earlier output");
  // A read-only file system where mounting is allowed, else a directory
  // that only an unprivileged user is kept out of.
  ScopedMount bind = ScopedMount::ReadOnlyBind(ro);
  int expected = 150;
  if (!bind.mounted()) {
    if (geteuid() == 0) GTEST_SKIP() << "cannot mount a read-only file system here";
    std::filesystem::permissions(
        ro, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    expected = 5;
  }
  const std::vector<std::string> before = test_util::ListDirectory(ro);
  const RunResult r = RunWith("true", {RECASER_EXE, "-o", "A.PAS"}, ro);
  EXPECT_EQ(r.exit_code, expected);
  EXPECT_NE(r.out.find("Runtime error " + std::string(expected == 5 ? "005" : "150") +
                       " at creating " + ro + "/A.FMT.\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(test_util::ListDirectory(ro), before);
  EXPECT_TRUE(ReadFile(ro + "/A.PAS") == kSource);
  EXPECT_EQ(ReadFile(ro + "/A.FMT"), "earlier output");
  if (!bind.mounted()) std::filesystem::permissions(ro, std::filesystem::perms::owner_all);
}

TEST(RecaserFaults, SourceThatCannotBeRead) {
  ScopedTempDir dir;
  WriteFile(dir.Join("A.PAS"), kSource);
  std::filesystem::permissions(dir.Join("A.PAS"), std::filesystem::perms::none);
  std::string setup = "true";
  if (geteuid() == 0) {
    // Root reads anything: run as an unprivileged user instead.
    setup = AsNobody();
    if (setup.empty()) GTEST_SKIP() << "cannot drop root's rights with setpriv here";
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  }
  const RunResult r = RunWith(setup, {RECASER_EXE, "A.PAS"}, dir.path());
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_NE(r.out.find("Runtime error 005 at opening " + dir.Join("A.PAS") + ".\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(test_util::ListDirectory(dir.path()), std::vector<std::string>{"A.PAS"});
  std::filesystem::permissions(dir.Join("A.PAS"), std::filesystem::perms::owner_all);
  EXPECT_TRUE(ReadFile(dir.Join("A.PAS")) == kSource);
}

// Offset of the identifier table record in an executable image.
std::size_t RecordOffset(const std::string& image) {
  for (std::size_t i = 1; i + shared::kRecordSize <= image.size() + 1; ++i)
    if (shared::IsSignatureAt({reinterpret_cast<const std::uint8_t*>(image.data()) + i, 7}))
      return i - 1;
  ADD_FAILURE() << "no identifier table in the image";
  return 0;
}

TEST(RecaserFaults, DamagedTableIsRefusedBeforeAnythingIsWritten) {
  const std::string image = ReadFile(RECASER_EXE);
  const std::size_t record = RecordOffset(image);
  const auto word = [&](shared::Field field) {
    return shared::ReadWord({reinterpret_cast<const std::uint8_t*>(image.data()) + record, 27},
                            static_cast<std::size_t>(field));
  };
  const std::size_t used = word(shared::Field::UsedSize);
  struct Row {
    const char* what;
    std::size_t offset;  // in the record
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const auto le = [](std::size_t v) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v),
                                     static_cast<std::uint8_t>(v >> 8)};
  };
  const Row rows[] = {
      {"signature", 3, {'z'}, "the signature is damaged"},
      {"signature length", 0, {6}, "the signature is damaged"},
      {"capacity", 23, le(61441), "the capacity is not 61440"},
      {"used size past the capacity", 25, le(61441), "the used size is out of range"},
      {"used size zero", 25, le(0), "the used size is out of range"},
      {"bounds out of order", 17, le(word(shared::Field::DirectiveEnd) + 1),
       "the group bounds are out of order"},
      {"bound at the used size", 21, le(used), "the group bounds are out of order"},
      {"data position 1", 27, {1}, "data position 1 is not zero"},
      {"byte after the used size",
       27 + used,
       {'x'},
       "the data area is not zero after the used size"},
      {"mark", 28, {2}, "an entry is not framed"},
      {"zero inside an entry", 30, {0}, "an entry is not framed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTempDir dir;
    std::string damaged = image;
    for (std::size_t i = 0; i < row.bytes.size(); ++i)
      damaged[record + row.offset + i] = static_cast<char>(row.bytes[i]);
    WriteFile(dir.Join("recaser"), damaged);
    std::filesystem::permissions(dir.Join("recaser"), std::filesystem::perms::owner_all);
    WriteFile(dir.Join("A.PAS"), "begin end.");
    const RunResult r = RunWith("true", {dir.Join("recaser"), "A.PAS"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    const std::string message = std::string("The identifier table inside recaser is damaged (") +
                                row.reason + "); configure recaser again with retable.\r\n";
    EXPECT_EQ(Tail(r.out, message.size()), message);
    EXPECT_EQ(r.out.find("Converting"), std::string::npos);
    EXPECT_EQ(test_util::ListDirectory(dir.path()), (std::vector<std::string>{"A.PAS", "recaser"}));
  }
}

// Retable stops part way through writing the new executable: the old one
// stays byte for byte, runs, and nothing else is left beside it.
void ExpectRetableFailureLeavesRecaser(const std::string& dir, const std::string& setup) {
  test_util::CopyFile(RECASER_EXE, dir + "/recaser");
  test_util::CopyFile(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT", dir + "/RECASER.TXT");
  const std::string image = ReadFile(dir + "/recaser");
  const RunResult r = RunWith(setup, {RETABLE_EXE, "-u"}, dir);
  EXPECT_EQ(r.exit_code, 101) << Tail(r.out, 200);
  EXPECT_NE(r.out.find("Runtime error 101"), std::string::npos) << Tail(r.out, 200);
  EXPECT_TRUE(ReadFile(dir + "/recaser") == image);
  EXPECT_EQ(test_util::ListDirectory(dir), (std::vector<std::string>{"RECASER.TXT", "recaser"}));

  // Still runnable, with its old table and settings ("-u" did not reach it).
  ScopedTempDir work;
  WriteFile(work.Join("A.PAS"), "BEGIN writeln END.");
  const RunResult converted = RunWith("true", {dir + "/recaser", "A.PAS"}, work.path());
  EXPECT_EQ(converted.exit_code, 0);
  EXPECT_EQ(ReadFile(work.Join("A.FMT")), "begin WriteLn end.");
}

TEST(RetableFaults, FileSizeLimitWhileWritingTheExecutable) {
  ScopedTempDir dir;
  const auto size = std::filesystem::file_size(RECASER_EXE);
  // Half the executable fits under the limit.
  ExpectRetableFailureLeavesRecaser(dir.path(), "ulimit -f " + std::to_string(size / 2048));
}

TEST(RetableFaults, FullFileSystemWhileWritingTheExecutable) {
  ScopedTempDir dir;
  const std::string small = dir.Join("small");
  std::filesystem::create_directory(small);
  // Room for the executable, the word list and half a copy of the executable.
  const auto size = std::filesystem::file_size(RECASER_EXE);
  const auto words =
      std::filesystem::file_size(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT");
  ScopedMount tmpfs = ScopedMount::Tmpfs(small, size + words + size / 2);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  ExpectRetableFailureLeavesRecaser(small, "true");
}

// A link standing where a .FMT output goes is replaced by the output; the
// file it named is never written through it. A source converted in place
// through a link is the file the link names, and the link stays.
TEST(RecaserCli, LinkAtTheOutputPathIsReplaced) {
  for (const char* mode : {"-o", "--quiet"}) {
    SCOPED_TRACE(mode);
    ScopedTempDir dir;
    WriteFile(dir.Join("A.PAS"), "BEGIN end.");
    WriteFile(dir.Join("other.txt"), "not an output");
    std::filesystem::create_symlink("other.txt", dir.Join("A.FMT"));
    const RunResult r = RunWith("true", {RECASER_EXE, mode, "-o", "A.PAS"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(dir.Join("A.FMT")));
    EXPECT_EQ(ReadFile(dir.Join("A.FMT")), "begin end.");
    EXPECT_EQ(ReadFile(dir.Join("other.txt")), "not an output");
    EXPECT_EQ(test_util::ListDirectory(dir.path()),
              (std::vector<std::string>{"A.FMT", "A.PAS", "other.txt"}));
  }
  ScopedTempDir dir;
  WriteFile(dir.Join("real.pas"), "BEGIN end.");
  std::filesystem::create_symlink("real.pas", dir.Join("link.pas"));
  EXPECT_EQ(RunWith("true", {RECASER_EXE, "--in-place", "link.pas"}, dir.path()).exit_code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Join("link.pas")));
  EXPECT_EQ(ReadFile(dir.Join("real.pas")), "begin end.");
}

// The line count is the true count past 65535 (it used to wrap and show
// 4464 for 70,000 lines); an empty file converts
// to an empty output.
TEST(RecaserCli, VeryLongAndEmptyFiles) {
  ScopedTempDir dir;
  std::string lines;
  for (int i = 0; i < 70000; ++i) lines += "writeln;\r\n";
  WriteFile(dir.Join("LONG.PAS"), lines);
  WriteFile(dir.Join("EMPTY.PAS"), "");
  const RunResult r = RunWith("true", {RECASER_EXE, "LONG.PAS", "EMPTY.PAS"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  const std::string long_final = "Converting " + dir.Join("LONG.PAS") + " (70000 lines)\r\n";
  EXPECT_NE(r.out.find(long_final), std::string::npos) << Tail(r.out, 300);
  const std::string empty = "Converting " + dir.Join("EMPTY.PAS");
  EXPECT_EQ(r.out.substr(r.out.find(long_final) + long_final.size()),
            empty + " (0)\r" + empty + " (0 lines)\r\n");
  std::string expected;
  for (int i = 0; i < 70000; ++i) expected += "WriteLn;\r\n";
  EXPECT_TRUE(ReadFile(dir.Join("LONG.FMT")) == expected);
  EXPECT_TRUE(std::filesystem::exists(dir.Join("EMPTY.FMT")));
  EXPECT_EQ(ReadFile(dir.Join("EMPTY.FMT")), "");
}

// ---- The environment a run starts in, and what it meets on the way ----

std::string SmallName(int i, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "F%04d.%s", i, extension);
  return name;
}

/// `count` one-line sources; converting 1,000 of them writes more than one
/// 64 KiB block of console text.
void WriteSmallSources(const std::string& dir, int count) {
  for (int i = 1; i <= count; ++i) WriteFile(dir + "/" + SmallName(i, "PAS"), "BEGIN end.\r\n");
}

void ExpectSmallOutputs(const std::string& dir, int count) {
  for (int i = 1; i <= count; ++i) {
    const std::string output = ReadFile(dir + "/" + SmallName(i, "FMT"));
    if (output != "begin end.\r\n") {
      ADD_FAILURE() << SmallName(i, "FMT") << " holds " << output.size()
                    << " bytes: " << output.substr(0, 80);
      return;
    }
  }
}

/// Runs `script` with bash in `cwd`; inside it, "$0" is `program`.
RunResult RunScript(const std::string& script, const std::string& program, const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return test_util::Run({"/bin/bash", "-c", script, program}, options);
}

// Started with its standard streams closed (cron, daemons, "<&- >&-"), a
// program that opened a file would get descriptor 1 for it, and the console
// text would go into that file: an output, or the recaser executable.
TEST(Environment, ClosedStandardStreams) {
  const std::string closed = "exec <&- >&- 2>&-";
  {
    SCOPED_TRACE("recaser");
    ScopedTempDir dir;
    WriteSmallSources(dir.path(), 1000);
    EXPECT_EQ(RunWith(closed, {RECASER_EXE, "*"}, dir.path()).exit_code, 0);
    ExpectSmallOutputs(dir.path(), 1000);
  }
  {
    SCOPED_TRACE("retable");
    ScopedTempDir dir;
    test_util::CopyFile(RECASER_EXE, dir.Join("recaser"));
    test_util::CopyFile(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT",
                        dir.Join("RECASER.TXT"));
    EXPECT_EQ(RunWith(closed, {RETABLE_EXE, "-u"}, dir.path()).exit_code, 0);
    WriteFile(dir.Join("A.PAS"), "BEGIN writeln END.");
    EXPECT_EQ(RunWith("true", {dir.Join("recaser"), "A.PAS"}, dir.path()).exit_code, 0);
    EXPECT_EQ(ReadFile(dir.Join("A.FMT")), "BEGIN WRITELN END.");
  }
}

// Standard output in non-blocking mode with a reader that is slow to start:
// a write that finds the pipe full waits for room instead of failing.
TEST(Environment, NonBlockingStandardOutputWithASlowReader) {
  ScopedTempDir dir;
  WriteSmallSources(dir.path(), 1000);
  RunOptions options;
  options.cwd = dir.path();
  options.nonblocking_stdout = true;
  options.read_delay_ms = 300;
  const RunResult r = test_util::Run({RECASER_EXE, "*"}, options);
  EXPECT_EQ(r.exit_code, 0) << Tail(r.out, 200);
  const std::string last = std::string("/").append(SmallName(1000, "PAS")).append(" (1 lines)\r\n");
  EXPECT_EQ(Tail(r.out, last.size()), last);
  ExpectSmallOutputs(dir.path(), 1000);
}

/// 40 MB: a signal sent once the output has been started finds the
/// conversion still under way.
const std::string& BigSource() {
  static const std::string source = [] {
    std::string s;
    while (s.size() < 40000000) s += kSource;
    return s;
  }();
  return source;
}

// Starts recaser on BIG.PAS in the background, waits until it holds its
// unfinished output open (a hidden temporary file, or a new file with no
// name yet), then sends the signals; prints "status N" at the end.
std::string SignalScript(const std::string& setup, const std::string& signals) {
  return "ulimit -c 0; " + setup +
         "\n\"$0\" -o BIG.PAS >/dev/null & pid=$!\n"
         "until { ls -l /proc/$pid/fd 2>/dev/null | grep -q -e '/\\.BIG\\.FMT\\.' -e ' "
         "(deleted)$'; } ||\n"
         "  { [ -e BIG.FMT ] && [ \"$(wc -c <BIG.FMT)\" != 3 ]; }; do sleep 0.005; done\n"
         "for s in " +
         signals +
         "; do kill -n $s $pid; done\n"
         "wait $pid; echo \"status $?\"\n";
}

// A signal that was ignored when the program started (nohup, a background
// job of a script, trap '') stays ignored: the run completes.
TEST(Signals, IgnoredSignalsStayIgnored) {
  ScopedTempDir dir;
  WriteFile(dir.Join("BIG.PAS"), BigSource());
  const std::string signals =
      std::to_string(SIGHUP) + " " + std::to_string(SIGINT) + " " + std::to_string(SIGTERM);
  const RunResult r =
      RunScript(SignalScript("trap '' HUP INT TERM", signals), RECASER_EXE, dir.path());
  EXPECT_EQ(r.out, "status 0\n") << r.err;
  EXPECT_EQ(std::filesystem::file_size(dir.Join("BIG.FMT")), BigSource().size());
  EXPECT_EQ(test_util::ListDirectory(dir.path()), (std::vector<std::string>{"BIG.FMT", "BIG.PAS"}));
}

// Every signal whose default action ends the program removes the unfinished
// output before the program ends as that signal ends it.
TEST(Signals, EveryEndingSignalRemovesTheUnfinishedOutput) {
  ScopedTempDir dir;
  WriteFile(dir.Join("BIG.PAS"), BigSource());
  const std::pair<const char*, int> rows[] = {
      {"HUP", SIGHUP},       {"INT", SIGINT},   {"QUIT", SIGQUIT},   {"TERM", SIGTERM},
      {"USR1", SIGUSR1},     {"USR2", SIGUSR2}, {"ALRM", SIGALRM},   {"XCPU", SIGXCPU},
      {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}, {"RTMIN", SIGRTMIN},
  };
  for (const auto& [name, number] : rows) {
    SCOPED_TRACE(name);
    // Job control keeps bash from ignoring INT and QUIT for the job.
    const RunResult r =
        RunScript(SignalScript("set -m", std::to_string(number)), RECASER_EXE, dir.path());
    EXPECT_EQ(r.out, "status " + std::to_string(128 + number) + "\n") << r.err;
    EXPECT_EQ(test_util::ListDirectory(dir.path()), std::vector<std::string>{"BIG.PAS"});
    std::filesystem::remove(dir.Join("BIG.FMT"));
  }
  // An output that replaces a file is written under a hidden name, which
  // the signal removes; the old file stays as it was.
  for (const auto& [name, number] : {rows[1], rows[3]}) {
    SCOPED_TRACE(std::string("replacing, ") + name);
    WriteFile(dir.Join("BIG.FMT"), "old");
    const RunResult r =
        RunScript(SignalScript("set -m", std::to_string(number)), RECASER_EXE, dir.path());
    EXPECT_EQ(r.out, "status " + std::to_string(128 + number) + "\n") << r.err;
    EXPECT_EQ(test_util::ListDirectory(dir.path()),
              (std::vector<std::string>{"BIG.FMT", "BIG.PAS"}));
    EXPECT_EQ(ReadFile(dir.Join("BIG.FMT")), "old");
  }
}

// A run removes the temporary files that a killed run left for the outputs
// it writes, and nothing else: one whose writer still runs (it holds a lock
// on it) stays, and so do those of other outputs and every name a user may
// have picked, however much it looks like one.
TEST(Signals, StrayTemporaryFilesOfAnOutputAreRemoved) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> files;  // made before the run; the first is locked
    std::vector<std::string> kept;   // what the directory holds after it
  };
  const Row rows[] = {
      {"classic run",
       {RECASER_EXE, "unit1"},
       {".unit1.fmt.recaser-Zz99Yy.tmp", ".unit1.fmt.recaser-Ab12Cd.tmp",
        ".unit2.fmt.recaser-Qq11Ww.tmp", ".unit1.fmt.before", ".unit1.fmt.Ab12Cd",
        ".unit1.fmt.recaser-Ab12C.tmp", ".unit1.fmt.recaser-Ab12Cd.tmp~"},
       {".unit1.fmt.Ab12Cd", ".unit1.fmt.before", ".unit1.fmt.recaser-Ab12C.tmp",
        ".unit1.fmt.recaser-Ab12Cd.tmp~", ".unit1.fmt.recaser-Zz99Yy.tmp",
        ".unit2.fmt.recaser-Qq11Ww.tmp", "unit1.fmt", "unit1.pas"}},
      {"--in-place",
       {RECASER_EXE, "--in-place", "unit1.pas"},
       {".unit1.pas.backup", ".unit1.pas.recaser-x1Y2z3.tmp"},
       {".unit1.pas.backup", "unit1.pas"}},
      {"retable",
       {RETABLE_EXE, "-lr"},
       {".recaser.backup", ".recaser.recaser-x1Y2z3.tmp"},
       {".recaser.backup", "RECASER.TXT", "recaser", "unit1.pas"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTempDir dir;
    WriteFile(dir.Join("unit1.pas"), "BEGIN end.");
    test_util::CopyFile(RECASER_EXE, dir.Join("recaser"));
    test_util::CopyFile(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT",
                        dir.Join("RECASER.TXT"));
    for (const std::string& name : row.files) WriteFile(dir.Join(name), "precious");
    const int live = open(dir.Join(row.files[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    EXPECT_EQ(RunWith("true", row.args, dir.path()).exit_code, 0);
    close(live);
    std::vector<std::string> kept = row.kept;
    if (row.args[0] != RETABLE_EXE) kept.insert(kept.end(), {"RECASER.TXT", "recaser"});
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(test_util::ListDirectory(dir.path()), kept);
    for (const std::string& name : kept) {
      if (name[0] != '.') continue;
      EXPECT_EQ(ReadFile(dir.Join(name)), "precious") << name;
    }
  }
}

struct Owned {
  unsigned mode;
  uid_t uid;
  gid_t gid;
  bool operator==(const Owned&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Owned& o) {
  return out << std::oct << o.mode << std::dec << " " << o.uid << ":" << o.gid;
}
Owned OwnedOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// A replaced output keeps its mode, and its owner and group where whoever
// runs recaser may give them; where not, it carries no setuid or setgid bit
// in another's name. A new output gets what a plain create gives under the
// umask. A hard link to the old output keeps the old contents.
TEST(Files, ModeAndOwnerOfAnOutput) {
  const uid_t me = geteuid();
  const gid_t my_group = getegid();
  struct Row {
    const char* what;
    std::optional<Owned> before;  // the earlier output, if any
    bool as_nobody;
    const char* umask;
    Owned after;
  };
  const Row rows[] = {
      {"mode 0600 kept", Owned{0600, me, my_group}, false, "022", {0600, me, my_group}},
      {"new output, umask 027", std::nullopt, false, "027", {0640, me, my_group}},
      {"new output, umask 002", std::nullopt, false, "002", {0664, me, my_group}},
      {"another user's output replaced by root",
       Owned{0640, 65534, 65534},
       false,
       "022",
       {0640, 65534, 65534}},
      {"root's setgid output replaced by another user",
       Owned{02666, 0, 0},
       true,
       "022",
       {0666, 65534, 65534}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const bool foreign = row.before && row.before->uid != me;
    if ((foreign || row.as_nobody) && me != 0) {
      std::cout << "skipped (needs root): " << row.what << "\n";
      continue;
    }
    std::string setup = std::string("umask ") + row.umask;
    if (row.as_nobody) {
      const std::string drop = AsNobody();
      if (drop.empty()) GTEST_SKIP() << "cannot drop root's rights with setpriv here";
      setup += "; " + drop;
    }
    ScopedTempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    WriteFile(dir.Join("A.PAS"), "BEGIN end.");
    if (row.before) {
      WriteFile(dir.Join("A.FMT"), "earlier output");
      ASSERT_EQ(chown(dir.Join("A.FMT").c_str(), row.before->uid, row.before->gid), 0);
      ASSERT_EQ(chmod(dir.Join("A.FMT").c_str(), row.before->mode), 0);
      std::filesystem::create_hard_link(dir.Join("A.FMT"), dir.Join("LINK.FMT"));
    }
    const RunResult r = RunWith(setup, {RECASER_EXE, "-o", "A"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(ReadFile(dir.Join("A.FMT")), "begin end.");
    EXPECT_EQ(OwnedOf(dir.Join("A.FMT")), row.after);
    if (row.before) {
      EXPECT_EQ(ReadFile(dir.Join("LINK.FMT")), "earlier output");
    }
  }
}

// The patched executable keeps its owner, group and mode; a user who may
// write it but not give it to its owner gets it without the setuid bit.
TEST(Files, RetableKeepsTheOwnerOfTheExecutable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the executable another owner";
  struct Row {
    const char* what;
    Owned before;
    bool as_nobody;
    Owned after;
  };
  const Row rows[] = {
      {"another user's setuid executable, patched by root",
       {04755, 65534, 65534},
       false,
       {04755, 65534, 65534}},
      {"root's setuid executable, patched by another user",
       {04777, 0, 0},
       true,
       {0777, 65534, 65534}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string setup = "true";
    if (row.as_nobody) {
      setup = AsNobody();
      if (setup.empty()) GTEST_SKIP() << "cannot drop root's rights with setpriv here";
    }
    ScopedTempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    test_util::CopyFile(RECASER_EXE, dir.Join("recaser"));
    test_util::CopyFile(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT",
                        dir.Join("RECASER.TXT"));
    chmod(dir.Join("RECASER.TXT").c_str(), 0644);
    ASSERT_EQ(chown(dir.Join("recaser").c_str(), row.before.uid, row.before.gid), 0);
    ASSERT_EQ(chmod(dir.Join("recaser").c_str(), row.before.mode), 0);
    const RunResult r = RunWith(setup, {RETABLE_EXE, "-u"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("recaser has been configured"), std::string::npos) << r.out;
    EXPECT_EQ(OwnedOf(dir.Join("recaser")), row.after);
  }
}

// An executable its user may not change (a packaged one) is left as it was;
// retable says so, names the ways around it, and the first of them works.
TEST(Files, RetableNamesTheWaysAroundAnExecutableItCannotChange) {
  std::string setup = "true";
  if (geteuid() == 0) {
    setup = AsNobody();
    if (setup.empty()) GTEST_SKIP() << "cannot drop root's rights with setpriv here";
  }
  ScopedTempDir dir;
  const std::string bin = dir.Join("bin");
  const std::string home = dir.Join("home");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(home);
  // Side by side and root's, as a package installs them.
  test_util::CopyFile(RECASER_EXE, bin + "/recaser");
  test_util::CopyFile(RETABLE_EXE, bin + "/retable");
  test_util::CopyFile(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT", home + "/RECASER.TXT");
  chmod(dir.path().c_str(), 0755);
  chmod(home.c_str(), 0777);
  chmod((home + "/RECASER.TXT").c_str(), 0644);
  chmod((bin + "/recaser").c_str(), 0555);
  chmod((bin + "/retable").c_str(), 0555);
  chmod(bin.c_str(), 0555);
  const std::string before = ReadFile(bin + "/recaser");

  RunResult r = RunWith(setup, {bin + "/retable", "-ur"}, home);
  chmod(bin.c_str(), 0755);
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_TRUE(
      r.out.ends_with("I/O error number 5 while opening for write access \r\n"
                      "File access denied.\r\n"
                      "Runtime error 005 at opening for write access " +
                      bin +
                      "/recaser.\r\n"
                      "This recaser cannot be changed. Leave it as it is and use one of:\r\n"
                      "  retable --output ~/bin/recaser   a configured copy of your own\r\n"
                      "  recaser --words FILE             a word list for one run\r\n"
                      "  recaser.toml                     a project's settings, beside its "
                      "sources\r\n"))
      << r.out;
  EXPECT_TRUE(ReadFile(bin + "/recaser") == before);

  r = RunWith(setup, {bin + "/retable", "-ur", "--output", home + "/recaser"}, home);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Stored switches: -ur"), std::string::npos) << r.out;
  EXPECT_TRUE(ReadFile(bin + "/recaser") == before);
  EXPECT_FALSE(ReadFile(home + "/recaser") == before);
}

// Names up to the system's limit of 255 bytes convert, the temporary name
// beside them fitting too; the file after them is converted as well.
TEST(Files, LongestNamesConvert) {
  ScopedTempDir dir;
  std::vector<std::string> stems;
  for (const std::size_t length : {248, 251, 255}) stems.push_back(std::string(length - 4, 'n'));
  stems.push_back("z");
  for (const std::string& stem : stems) WriteFile(dir.Join(stem + ".pas"), "BEGIN end.");
  for (const char* overwrite : {"-s", "-o"}) {
    SCOPED_TRACE(overwrite);
    const RunResult r = RunWith("true", {RECASER_EXE, overwrite, "*.pas"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << Tail(r.out, 300);
    for (const std::string& stem : stems)
      EXPECT_EQ(ReadFile(dir.Join(stem + ".fmt")), "begin end.") << stem.size();
    EXPECT_EQ(test_util::ListDirectory(dir.path()).size(), 2 * stems.size());
  }
}

// A directory 22 levels of 200-byte names deep: its paths pass the 4,096
// bytes the system takes in one call, and are used whole all the same, from
// inside the directory and from the top.
TEST(Files, PathsLongerThanTheSystemTakesWhole) {
  ScopedTempDir dir;
  const std::string script = R"sh(
d=$(printf 'd%.0s' {1..200})
long=$(printf "$d/%.0s" {1..22})
for i in $(seq 22); do mkdir $d && cd $d || exit 1; done
printf 'BEGIN end.\r\n' > A.PAS
"$0" A >/dev/null; echo "inside $?"
"$0" -o A >/dev/null; echo "again $?"
cat A.FMT; echo
cd "$top"
"$0" -o "${long}A" | grep -c "/A.PAS (1 lines)"
for i in $(seq 22); do cd $d; done; ls -A
cd "$top"; rm -rf "$d"
)sh";
  const RunResult r = RunScript("top=$PWD; " + script, RECASER_EXE, dir.path());
  EXPECT_EQ(r.out, "inside 0\nagain 0\nbegin end.\r\n\n1\nA.FMT\nA.PAS\n") << r.err;
}

// The identifier file must be a regular file: a FIFO would block retable
// for good, a link to /dev/zero would keep it reading for ever.
TEST(RetableFaults, IdentifierFileThatIsNoRegularFile) {
  const char* rows[] = {"FIFO", "link to /dev/zero"};
  for (const char* what : rows) {
    SCOPED_TRACE(what);
    ScopedTempDir dir;
    test_util::CopyFile(RECASER_EXE, dir.Join("recaser"));
    test_util::CopyFile(RETABLE_EXE, dir.Join("retable"));
    if (std::string(what) == "FIFO") {
      ASSERT_EQ(mkfifo(dir.Join("RECASER.TXT").c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink("/dev/zero", dir.Join("RECASER.TXT"));
    }
    RunOptions options;
    options.cwd = dir.path();
    options.env = {{"PATH", "/nonexistent"}};
    options.timeout_seconds = 20;
    const RunResult r = test_util::Run({dir.Join("retable")}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    const std::string message =
        "Can not find identifier file RECASER.TXT - must be in current directory.\r\n";
    EXPECT_EQ(Tail(r.out, message.size()), message);
  }
}

// A failed allocation is a failure wherever it strikes: the heap message
// naming a request larger than 0 bytes and exit code 1, or a complete run;
// never a run that ends as if it had succeeded, and never a partial output.
TEST(RecaserFaults, HeapFailureIsReportedAsFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need more address space than the limits tried here";
#else
  ScopedTempDir dir;
  const std::string source = "PROGRAM Foo; BEGIN WRITELN(Bar) END.\r\n";
  WriteFile(dir.Join("S.PAS"), source);
  // The limits around the run's peak, 20 KiB apart; below them the program
  // cannot even be loaded.
  int failures = 0;
  for (int kib = 3000; kib <= 8000; kib += 20) {
    SCOPED_TRACE(kib);
    const RunResult r =
        RunWith("ulimit -v " + std::to_string(kib), {RECASER_EXE, "-o", "S"}, dir.path());
    if (r.exit_code == 127 && r.out.empty()) continue;  // not loaded
    if (r.exit_code == 0) {
      EXPECT_EQ(ReadFile(dir.Join("S.FMT")), "program Foo; begin WriteLn(Bar) end.\r\n") << r.out;
    } else {
      ++failures;
      EXPECT_EQ(r.exit_code, 1) << r.out;
      // A pending progress line adds a line end before the stop message.
      const std::size_t at = r.out.find("Not enough memory allocating ");
      ASSERT_NE(at, std::string::npos) << r.out;
      EXPECT_GT(std::atoll(r.out.c_str() + at + 29), 0) << r.out;
      EXPECT_TRUE(r.out.ends_with(" bytes.\r\nRecaser needs at least 128 k free memory to run "
                                  "properly.\r\n") ||
                  r.out.ends_with(" bytes.\r\n\r\nRecaser needs at least 128 k free memory to "
                                  "run properly.\r\n"))
          << r.out;
    }
    std::filesystem::remove(dir.Join("S.FMT"));
    EXPECT_EQ(test_util::ListDirectory(dir.path()), std::vector<std::string>{"S.PAS"});
  }
  EXPECT_GT(failures, 0) << "no limit tried made an allocation fail";
#endif
}

// A directory that exists but may not be listed or searched is an access
// error (error 5), not a file that is not there. A Unix mode takes a name
// that names a file as that file, so it needs no listing of the directory.
TEST(RecaserFaults, DirectoryThatCannotBeSearched) {
  std::string setup = "true";
  if (geteuid() == 0) {
    setup = AsNobody();
    if (setup.empty()) GTEST_SKIP() << "cannot drop root's rights with setpriv here";
  }
  // Not listable but searchable, neither, and listable but not searchable
  // (the name is found, the file cannot be opened).
  const std::pair<mode_t, const char*> rows[] = {
      {0333, "searching"}, {0000, "searching"}, {0666, "opening"}};
  for (const auto& [mode, operation] : rows) {
    SCOPED_TRACE(mode);
    ScopedTempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::create_directory(dir.Join("d"));
    WriteFile(dir.Join("d/A.PAS"), "BEGIN end.");
    chmod(dir.Join("d").c_str(), mode);
    const RunResult r = RunWith(setup, {RECASER_EXE, "d/A.PAS"}, dir.path());
    const RunResult check = RunWith(setup, {RECASER_EXE, "--check", "d/A.PAS"}, dir.path());
    chmod(dir.Join("d").c_str(), 0755);
    EXPECT_EQ(r.exit_code, 5) << r.out;
    const std::string message =
        "Runtime error 005 at " + std::string(operation) + " " + dir.Join("d/A.PAS.\r\n");
    EXPECT_EQ(Tail(r.out, message.size()), message);
    EXPECT_EQ(r.out.find("Can not find"), std::string::npos) << r.out;
    if (mode == 0333) {
      EXPECT_EQ(check.exit_code, 1) << check.err;
      EXPECT_EQ(check.out, "d/A.PAS\n");
    } else {
      EXPECT_EQ(check.exit_code, 3);
      EXPECT_EQ(check.err, "recaser: d/A.PAS: Permission denied\n");
    }
  }
}

// A control character in a name reaches the console escaped, so it can
// neither overwrite the progress line nor send the terminal commands.
TEST(RecaserCli, ControlCharactersInNamesAreEscaped) {
  ScopedTempDir dir;
  WriteFile(dir.Join("a\nb.pas"), "BEGIN end.");
  WriteFile(dir.Join("c\x1b[2J.pas"), "BEGIN end.");
  const RunResult r = RunWith("true", {RECASER_EXE, "*.pas", "x\ry"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  const std::string a = "Converting " + dir.path() + "/a\\nb.pas ";
  const std::string c = "Converting " + dir.path() + "/c\\x1b[2J.pas ";
  EXPECT_NE(r.out.find(a + "(0)\r" + a + "(0 lines)\r\n" + c + "(0)\r" + c + "(0 lines)\r\n" +
                       "Can not find \"" + dir.path() + "/x\\ry.PAS\" skipped.\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(dir.Join("a\nb.fmt")), "begin end.");
}

}  // namespace

namespace {

// Sources for --in-place runs over many files: each changes when converted.
std::string InPlaceSource(int i) { return "PROGRAM P" + std::to_string(i) + "; BEGIN END.\r\n"; }
std::string InPlaceConverted(int i) { return "program P" + std::to_string(i) + "; begin end.\r\n"; }
std::string InPlaceName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "U%03d.PAS", i);
  return name;
}

}  // namespace

// --in-place writes its replacements in batches and flushes each batch
// once. A file that fails in the middle of a batch (here past the file-size
// limit) is reported alone, in its place among
// the messages, with exit code 3; every other file is replaced whole, and
// no unfinished file is left.
TEST(RecaserFaults, FailedReplacementInTheMiddleOfABatch) {
  constexpr int kFiles = 300;
  constexpr int kBig = 150;
  ScopedTempDir dir;
  std::vector<std::string> args = {RECASER_EXE, "--in-place"};
  for (int i = 0; i < kFiles; ++i) {
    WriteFile(dir.Join(InPlaceName(i)), i == kBig ? kSource : InPlaceSource(i));
    args.push_back(InPlaceName(i));
  }
  const std::vector<std::string> before = test_util::ListDirectory(dir.path());
  const RunResult r = RunWith("ulimit -f 64", args, dir.path());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "recaser: " + InPlaceName(kBig) + ": No space left on device\n");
  EXPECT_EQ(test_util::ListDirectory(dir.path()), before);
  EXPECT_TRUE(ReadFile(dir.Join(InPlaceName(kBig))) == kSource);
  for (int i = 0; i < kFiles; ++i) {
    if (i == kBig) continue;
    EXPECT_EQ(ReadFile(dir.Join(InPlaceName(i))), InPlaceConverted(i)) << i;
  }
}

// A run short of descriptors replaces every file, a file named twice, or by
// two names, is read the second time as the first replaced it, and a signal in the middle of a
// batch leaves every file with its old contents or its new ones, and no unfinished file.
TEST(Signals, InPlaceOverManyFilesLeavesEachOldOrNew) {
  ScopedTempDir dir;
  constexpr int kFiles = 600;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back(InPlaceName(i));
    WriteFile(dir.Join(names.back()), InPlaceSource(i));
  }
  {
    SCOPED_TRACE("few descriptors");
    std::vector<std::string> args = {RECASER_EXE, "--in-place"};
    args.insert(args.end(), names.begin(), names.end());
    const RunResult r = RunWith("ulimit -n 40", args, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(ReadFile(dir.Join(names[i])), InPlaceConverted(i)) << names[i];
      WriteFile(dir.Join(names[i]), InPlaceSource(i));
    }
  }
  {
    SCOPED_TRACE("named twice");
    ASSERT_EQ(link(dir.Join(names[0]).c_str(), dir.Join("SAME.PAS").c_str()), 0);
    const RunResult r = RunWith(
        "true", {RECASER_EXE, "--in-place", names[0], names[0], "SAME.PAS", names[1]}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir.Join(names[0])), InPlaceConverted(0));
    EXPECT_EQ(ReadFile(dir.Join(names[1])), InPlaceConverted(1));
    std::filesystem::remove(dir.Join("SAME.PAS"));
    WriteFile(dir.Join(names[0]), InPlaceSource(0));
    WriteFile(dir.Join(names[1]), InPlaceSource(1));
  }
  // Sent once the run has begun replacing files, at any point after.
  const std::string script =
      "ulimit -c 0\n\"$0\" --in-place U*.PAS & pid=$!\n"
      "until grep -qv -e BEGIN U000.PAS 2>/dev/null || ! kill -0 $pid 2>/dev/null; do :; done\n"
      "kill -TERM $pid; wait $pid; echo \"status $?\"\n";
  const RunResult r = RunScript(script, RECASER_EXE, dir.path());
  EXPECT_TRUE(r.out == "status 143\n" || r.out == "status 0\n") << r.out << r.err;
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(test_util::ListDirectory(dir.path()), sorted);
  int replaced = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string now = ReadFile(dir.Join(names[i]));
    EXPECT_TRUE(now == InPlaceSource(i) || now == InPlaceConverted(i)) << names[i] << ": " << now;
    replaced += now == InPlaceConverted(i) ? 1 : 0;
  }
  EXPECT_GT(replaced, 0);
}
