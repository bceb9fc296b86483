// Faults of the file system met inside the programs, run in this process
// through a file system that fails where it is told to: a create refused, a
// write failing part way, a rename refused, a source that cannot be opened,
// a console that fails at a message. Each run is checked for its exact
// messages and exit code, for sources left as they were, earlier outputs
// kept, and no unfinished output left, named or not. The same faults met
// through the real system calls are in robustness_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
