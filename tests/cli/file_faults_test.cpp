// Faults of the file system met inside the programs, run in this process
// through a file system that fails where it is told to: a create refused, a
// write failing part way, a rename refused, a source that cannot be opened,
// a console that fails at a message. Each run is checked for its exact
// messages and exit code, for sources left as they were, earlier outputs
// kept, and no unfinished output left, named or not. The same faults met
// through the real system calls are in robustness_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "recaser/builtin_record.h"
#include "recaser/driver.h"
#include "retable/configurator.h"
#include "shared/platform.h"
#include "test_util.h"

namespace {

using test_util::FaultyFileSystem;
using test_util::ReadFile;
using test_util::ScopedTempDir;
using test_util::WriteFile;
using Fault = FaultyFileSystem::Fault;
using Step = FaultyFileSystem::Step;

namespace dos = shared::dos;

// Runs in a directory of its own: names on the command line are relative
// to it, as a user's are.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& dir) : before_(shared::CurrentDirectory()) {
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~ScopedCurrentDirectory() { EXPECT_EQ(chdir(before_.c_str()), 0); }

 private:
  std::string before_;
};

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// A run of `run` (RunRecaser or RunRetable) with `args` in `dir`.
template <typename RunFunction>
Outcome RunIn(const std::string& dir, FaultyFileSystem& files, std::vector<std::string> args,
              RunFunction run) {
  ScopedCurrentDirectory in(dir);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int code = run(static_cast<int>(args.size()), argv.data(), files);
  EXPECT_EQ(files.OpenOutputs(), std::vector<std::string>{}) << "an unfinished output is open";
  return {code, files.out(), files.err()};
}

Outcome Recaser(const std::string& dir, FaultyFileSystem& files, std::vector<std::string> args) {
  static const auto record = recaser::testing::BuiltinRecord();
  args.insert(args.begin(), "recaser");
  return RunIn(dir, files, std::move(args), [](int argc, char** argv, shared::FileSystem& fs) {
    return recaser::RunRecaser(argc, argv, record, fs);
  });
}

Outcome Retable(const std::string& dir, FaultyFileSystem& files, std::vector<std::string> args) {
  args.insert(args.begin(), "retable");
  return RunIn(dir, files, std::move(args), retable::RunRetable);
}

// The console after recaser's banner.
std::string AfterBanner(const std::string& out) {
  const std::size_t rule = out.find("\r\n\n");
  return rule == std::string::npos ? out : out.substr(rule + 3);
}

const std::string kLongSource = [] {
  std::string s;
  for (int i = 0; i < 15000; ++i) s += "begin WRITELN(x) end;\r\n";  // 345,000 bytes
  return s;
}();
const std::string kShortSource = "BEGIN writeln END.\r\n";
const std::string kShortConverted = "begin WriteLn end.\r\n";

// A fault in writing a .FMT output stops the run with the error's number:
// the source stays, an earlier output survives, nothing else is left.
TEST(FileFaults, ClassicOutputFaults) {
  struct Row {
    const char* what;
    Fault fault;
    const std::string* source;
    const char* message;  // after the banner, DIR standing for the directory
  };
  const Row rows[] = {
      {"create refused on a read-only file system",
       {Step::Create, "A.FMT", dos::kWriteProtected},
       &kShortSource,
       "Runtime error 150 at creating DIR/A.FMT.\r\n"},
      {"create refused",
       {Step::Create, "A.FMT", dos::kAccessDenied},
       &kShortSource,
       "Runtime error 005 at creating DIR/A.FMT.\r\n"},
      {"disk full at the first byte",
       {Step::Write, "A.FMT", dos::kDiskFull, 0},
       &kShortSource,
       "Converting DIR/A.PAS (0)\rConverting DIR/A.PAS (1 lines)\r\n"
       "Runtime error 101 at writing DIR/A.FMT.\r\n"},
      {"disk full part way", {Step::Write, "A.FMT", dos::kDiskFull, 65536}, &kLongSource, nullptr},
      {"flush to the disk fails",
       {Step::Flush, "A.FMT", dos::kDeviceWriteFault},
       &kShortSource,
       "Converting DIR/A.PAS (0)\rConverting DIR/A.PAS (1 lines)\r\n"
       "Runtime error 160 at closing DIR/A.FMT.\r\n"},
      {"rename refused",
       {Step::Rename, "A.FMT", dos::kAccessDenied},
       &kShortSource,
       "Converting DIR/A.PAS (0)\rConverting DIR/A.PAS (1 lines)\r\n"
       "Runtime error 005 at replacing DIR/A.FMT.\r\n"},
      {"source that cannot be opened",
       {Step::Open, "A.PAS", dos::kAccessDenied},
       &kShortSource,
       "Runtime error 005 at opening DIR/A.PAS.\r\n"},
  };
  for (const Row& row : rows) {
    for (const bool earlier_output : {false, true}) {
      // Only an output that replaces a file is flushed to the disk first.
      if (row.fault.step == Step::Flush && !earlier_output) continue;
      SCOPED_TRACE(std::string(row.what) + (earlier_output ? ", over an earlier output" : ""));
      ScopedTempDir dir;
      WriteFile(dir.Join("A.PAS"), *row.source);
      if (earlier_output) WriteFile(dir.Join("A.FMT"), "earlier output");
      const std::vector<std::string> before = test_util::ListDirectory(dir.path());
      FaultyFileSystem files({row.fault});
      const Outcome r = Recaser(dir.path(), files, {"-o", "A.PAS"});
      EXPECT_EQ(r.code, row.fault.error);
      if (row.message != nullptr) {
        std::string expected = row.message;
        for (std::size_t at; (at = expected.find("DIR")) != std::string::npos;)
          expected.replace(at, 3, dir.path());
        EXPECT_EQ(AfterBanner(r.out), expected);
      } else {
        EXPECT_TRUE(r.out.ends_with(")\rRuntime error 101 at writing " + dir.Join("A.FMT.\r\n")))
            << r.out.substr(r.out.size() - 200);
      }
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(ReadFile(dir.Join("A.PAS")) == *row.source);
      EXPECT_EQ(test_util::ListDirectory(dir.path()), before);
      if (earlier_output) {
        EXPECT_EQ(ReadFile(dir.Join("A.FMT")), "earlier output");
      }
    }
  }
}

// Sources converted one after another, their outputs written by a helper
// while the next is converted: a fault in one output stops the run there,
// the outputs before it in place, none after it.
TEST(FileFaults, ClassicFaultInTheMiddleOfManyFiles) {
  struct Row {
    const char* what;
    Fault fault;
    const char* message;
  };
  const Row rows[] = {
      {"create refused", {Step::Create, "C.FMT", dos::kAccessDenied}, "005 at creating DIR/C.FMT"},
      {"disk full", {Step::Write, "C.FMT", dos::kDiskFull, 5}, "101 at writing DIR/C.FMT"},
      {"rename refused", {Step::Rename, "C.FMT", dos::kAccessDenied}, "005 at replacing DIR/C.FMT"},
  };
  const std::vector<std::string> stems = {"A", "B", "C", "D", "E"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTempDir dir;
    for (const std::string& stem : stems) WriteFile(dir.Join(stem + ".PAS"), kShortSource);
    FaultyFileSystem files({row.fault});
    const Outcome r = Recaser(dir.path(), files, {"*.PAS"});
    EXPECT_EQ(r.code, row.fault.error);
    std::string expected;
    for (const char* stem : {"A", "B"}) {
      const std::string converting = "Converting " + dir.Join(stem) + ".PAS (";
      expected += converting + "0)\r" + converting + "1 lines)\r\n";
    }
    // An output that could not be created shows nothing; one that was
    // converted shows its count before the failure.
    const std::string converting = "Converting " + dir.Join("C.PAS (");
    if (row.fault.step != Step::Create)
      expected += converting + "0)\r" + converting + "1 lines)\r\n";
    std::string message = row.message;
    message.replace(message.find("DIR"), 3, dir.path());
    expected += "Runtime error " + message + ".\r\n";
    EXPECT_EQ(AfterBanner(r.out), expected);
    EXPECT_EQ(ReadFile(dir.Join("A.FMT")), kShortConverted);
    EXPECT_EQ(ReadFile(dir.Join("B.FMT")), kShortConverted);
    EXPECT_EQ(
        test_util::ListDirectory(dir.path()),
        (std::vector<std::string>{"A.FMT", "A.PAS", "B.FMT", "B.PAS", "C.PAS", "D.PAS", "E.PAS"}));
    for (const std::string& stem : stems)
      EXPECT_EQ(ReadFile(dir.Join(stem + ".PAS")), kShortSource);
  }
}

// A console that fails at a message stops the run with the console's
// error: an output is kept once the message of its end is written, and no
// later one is; nothing more reaches the console.
TEST(FileFaults, ClassicConsoleFailsAtAMessage) {
  for (const bool many : {true, false}) {
    // Three sources in a row, or one of 20 lines (no helper; a progress line
    // at line 16).
    const std::vector<std::string> stems =
        many ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>{"A"};
    std::vector<std::string> messages = {"banner"};
    for (const std::string& stem : stems) {
      messages.push_back(stem + " begun");
      if (!many) messages.push_back(stem + " line 16");
      messages.push_back(stem + " done");
    }
    // Through the helper, a console that failed before the first source is
    // only noticed at the end of the run (all outputs written, exit code
    // 101): not pinned down here.
    for (std::size_t at = many ? 2 : 1; at <= messages.size(); ++at) {
      SCOPED_TRACE((many ? "three sources, at " : "one source, at ") + messages[at - 1]);
      ScopedTempDir dir;
      const std::string source = many ? kShortSource : std::string(20, '\n');
      for (const std::string& stem : stems) WriteFile(dir.Join(stem + ".PAS"), source);
      FaultyFileSystem files({{Step::Console, "", dos::kDiskFull, at}});
      const Outcome r = Recaser(dir.path(), files, {"*.PAS"});
      EXPECT_EQ(r.code, dos::kDiskFull);
      // What went out is what a run without the fault wrote before it.
      FaultyFileSystem sound;
      ScopedTempDir other;
      for (const std::string& stem : stems) WriteFile(other.Join(stem + ".PAS"), source);
      std::string whole = Recaser(other.path(), sound, {"*.PAS"}).out;
      for (std::size_t at_dir; (at_dir = whole.find(other.path())) != std::string::npos;)
        whole.replace(at_dir, other.path().size(), dir.path());
      EXPECT_TRUE(whole.starts_with(r.out)) << r.out;
      std::vector<std::string> listing;
      for (const std::string& stem : stems) {
        // Kept once its conversion is done, though the message saying so failed.
        const auto done = std::find(messages.begin(), messages.end(), stem + " done");
        if (at >= static_cast<std::size_t>(done - messages.begin()) + 1)
          listing.push_back(stem + ".FMT");
        listing.push_back(stem + ".PAS");
      }
      std::sort(listing.begin(), listing.end());
      EXPECT_EQ(test_util::ListDirectory(dir.path()), listing);
    }
  }
}

// A long text's progress lines are written while a second thread converts
// it: a console failing at one of them stops the run there as on one
// thread, with nothing written after it and no output kept unless its last
// message was due.
TEST(FileFaults, ConsoleFailsDuringALongText) {
  ScopedTempDir sound_dir;
  WriteFile(sound_dir.Join("A.PAS"), kLongSource);
  FaultyFileSystem sound;
  const Outcome whole = Recaser(sound_dir.path(), sound, {"A.PAS"});
  ASSERT_EQ(whole.code, 0);
  const std::uint64_t writes = sound.ConsoleWrites(1);
  ASSERT_GT(writes, 100u);
  for (const std::uint64_t at :
       {std::uint64_t{2}, std::uint64_t{3}, writes / 2, writes - 1, writes}) {
    SCOPED_TRACE(at);
    ScopedTempDir dir;
    WriteFile(dir.Join("A.PAS"), kLongSource);
    FaultyFileSystem files({{Step::Console, "", dos::kDiskFull, at}});
    const Outcome r = Recaser(dir.path(), files, {"A.PAS"});
    EXPECT_EQ(r.code, dos::kDiskFull);
    EXPECT_EQ(files.ConsoleWrites(1), at);
    std::string expected = whole.out;
    for (std::size_t from; (from = expected.find(sound_dir.path())) != std::string::npos;)
      expected.replace(from, sound_dir.path().size(), dir.path());
    EXPECT_TRUE(expected.starts_with(r.out));
    std::vector<std::string> listing = {"A.PAS"};
    if (at == writes) listing.insert(listing.begin(), "A.FMT");
    EXPECT_EQ(test_util::ListDirectory(dir.path()), listing);
  }
}

// The Unix modes report a file that fails and go on with the next: every
// other file is done, the one that failed stays as it was, and the exit
// code is 3.
TEST(FileFaults, UnixModeFileFaults) {
  struct Row {
    const char* what;
    const char* mode;
    Fault fault;
    const char* err;
  };
  const Row rows[] = {
      {"in place, rename refused",
       "--in-place",
       {Step::Rename, "U3.PAS", dos::kAccessDenied},
       "recaser: U3.PAS: Permission denied\n"},
      {"in place, disk full",
       "--in-place",
       {Step::Write, "U3.PAS", dos::kDiskFull, 5},
       "recaser: U3.PAS: No space left on device\n"},
      {"in place, flush to the disk fails",
       "--in-place",
       {Step::Flush, "U3.PAS", dos::kDeviceReadFault},
       "recaser: U3.PAS: Input/output error\n"},
      {"in place, create refused",
       "--in-place",
       {Step::Create, "U3.PAS", dos::kWriteProtected},
       "recaser: U3.PAS: Read-only file system\n"},
      {"in place, source that cannot be opened",
       "--in-place",
       {Step::Open, "U3.PAS", dos::kAccessDenied},
       "recaser: U3.PAS: Permission denied\n"},
      {"check, source that cannot be opened",
       "--check",
       {Step::Open, "U3.PAS", dos::kAccessDenied},
       "recaser: U3.PAS: Permission denied\n"},
      {"quiet, create refused",
       "--quiet",
       {Step::Create, "U3.FMT", dos::kAccessDenied},
       "recaser: U3.FMT: Permission denied\n"},
      {"quiet, disk full",
       "--quiet",
       {Step::Write, "U3.FMT", dos::kDiskFull, 5},
       "recaser: U3.FMT: No space left on device\n"},
      {"quiet, rename refused",
       "--quiet",
       {Step::Rename, "U3.FMT", dos::kAccessDenied},
       "recaser: U3.FMT: Permission denied\n"},
  };
  constexpr int kFiles = 6;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTempDir dir;
    std::vector<std::string> args = {row.mode};
    for (int i = 0; i < kFiles; ++i) {
      args.push_back("U" + std::to_string(i) + ".PAS");
      WriteFile(dir.Join(args.back()), kShortSource);
    }
    FaultyFileSystem files({row.fault});
    const Outcome r = Recaser(dir.path(), files, args);
    EXPECT_EQ(r.code, 3);
    const bool check = std::string(row.mode) == "--check";
    std::string out;
    for (int i = 0; check && i < kFiles; ++i)
      if (i != 3) out += "U" + std::to_string(i) + ".PAS\n";
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, row.err);
    const bool fmt = std::string(row.mode) == "--quiet";
    std::vector<std::string> listing;
    for (int i = 0; i < kFiles; ++i) {
      const std::string stem = "U" + std::to_string(i);
      const bool done = i != 3 && !check;
      EXPECT_EQ(ReadFile(dir.Join(stem + ".PAS")), done && !fmt ? kShortConverted : kShortSource)
          << stem;
      if (fmt && done) {
        EXPECT_EQ(ReadFile(dir.Join(stem + ".FMT")), kShortConverted) << stem;
        listing.push_back(stem + ".FMT");
      }
      listing.push_back(stem + ".PAS");
    }
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(test_util::ListDirectory(dir.path()), listing);
  }
}

// A result that cannot be written to standard output is reported once, on
// standard error, with exit code 3; the files are left as they are.
TEST(FileFaults, UnixResultsThatCannotBeWritten) {
  for (const char* mode : {"--check", "--diff"}) {
    SCOPED_TRACE(mode);
    ScopedTempDir dir;
    WriteFile(dir.Join("A.PAS"), kShortSource);
    WriteFile(dir.Join("B.PAS"), kShortSource);
    FaultyFileSystem files({{Step::Console, "", dos::kDiskFull, 1, 1}});
    const Outcome r = Recaser(dir.path(), files, {mode, "A.PAS", "B.PAS"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "recaser: standard output: No space left on device\n");
    EXPECT_EQ(test_util::ListDirectory(dir.path()), (std::vector<std::string>{"A.PAS", "B.PAS"}));
    EXPECT_EQ(ReadFile(dir.Join("A.PAS")), kShortSource);
  }
}

// A fault in writing the configured executable leaves the old one byte for
// byte and nothing beside it; one that shows the executable cannot be
// changed names the ways around it.
TEST(FileFaults, RetableExecutableFaults) {
  const std::string hint =
      "This recaser cannot be changed. Leave it as it is and use one of:\r\n"
      "  retable --output ~/bin/recaser   a configured copy of your own\r\n"
      "  recaser --words FILE             a word list for one run\r\n"
      "  recaser.toml                     a project's settings, beside its sources\r\n";
  const std::string denied =
      "I/O error number 5 while opening for write access \r\n"
      "File access denied.\r\n"
      "Runtime error 005 at opening for write access DIR/recaser.\r\n";
  struct Row {
    const char* what;
    Fault fault;
    std::string tail;  // the end of the console, DIR standing for the directory
  };
  const Row rows[] = {
      {"executable that may not be written",
       {Step::OpenForUpdate, "recaser", dos::kAccessDenied},
       denied + hint},
      {"new file refused", {Step::Create, "recaser", dos::kAccessDenied}, denied + hint},
      {"disk full part way",
       {Step::Write, "recaser", dos::kDiskFull, 100000},
       "Runtime error 101 at writing to DIR/recaser.\r\n"},
      {"rename refused",
       {Step::Rename, "recaser", dos::kAccessDenied},
       "Runtime error 005 at replacing DIR/recaser.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTempDir dir;
    test_util::CopyFile(RECASER_EXE, dir.Join("recaser"));
    test_util::CopyFile(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT",
                        dir.Join("RECASER.TXT"));
    const std::string image = ReadFile(dir.Join("recaser"));
    FaultyFileSystem files({row.fault});
    const Outcome r = Retable(dir.path(), files, {"-u"});
    EXPECT_EQ(r.code, row.fault.error);
    std::string tail = row.tail;
    for (std::size_t at; (at = tail.find("DIR")) != std::string::npos;)
      tail.replace(at, 3, dir.path());
    EXPECT_TRUE(r.out.ends_with(tail))
        << r.out.substr(r.out.size() - std::min<std::size_t>(400, r.out.size()));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(dir.Join("recaser")) == image);
    EXPECT_EQ(test_util::ListDirectory(dir.path()),
              (std::vector<std::string>{"RECASER.TXT", "recaser"}));
  }
}

// A console that fails at a message ends retable with the console's error
// and what was written before it; the executable is whole, old or
// configured, and nothing is left beside it.
TEST(FileFaults, RetableConsoleFailsAtAMessage) {
  const auto set_up = [](const ScopedTempDir& dir) {
    test_util::CopyFile(RECASER_EXE, dir.Join("recaser"));
    test_util::CopyFile(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT",
                        dir.Join("RECASER.TXT"));
  };
  ScopedTempDir sound_dir;
  set_up(sound_dir);
  const std::string image = ReadFile(sound_dir.Join("recaser"));
  FaultyFileSystem sound;
  const Outcome whole = Retable(sound_dir.path(), sound, {"-u"});
  ASSERT_EQ(whole.code, 0);
  const std::string configured = ReadFile(sound_dir.Join("recaser"));
  const std::uint64_t writes = sound.ConsoleWrites(1);
  for (const std::uint64_t at : {std::uint64_t{1}, writes / 2, writes}) {
    SCOPED_TRACE(at);
    ScopedTempDir dir;
    set_up(dir);
    FaultyFileSystem files({{Step::Console, "", dos::kDiskFull, at}});
    const Outcome r = Retable(dir.path(), files, {"-u"});
    EXPECT_EQ(r.code, dos::kDiskFull);
    std::string expected = whole.out;
    for (std::size_t from; (from = expected.find(sound_dir.path())) != std::string::npos;)
      expected.replace(from, sound_dir.path().size(), dir.path());
    EXPECT_LT(r.out.size(), expected.size());
    EXPECT_TRUE(expected.starts_with(r.out));
    const std::string now = ReadFile(dir.Join("recaser"));
    EXPECT_TRUE(now == image || now == configured);
    EXPECT_EQ(test_util::ListDirectory(dir.path()),
              (std::vector<std::string>{"RECASER.TXT", "recaser"}));
  }
}

}  // namespace
