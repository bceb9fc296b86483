// Retable run as a program: it patches a copy of the built recaser, and that
// copy then converts with the new table and defaults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "retable/identifier_reader.h"
#include "shared/buffer_search.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "shared/settings.h"
#include "shared/text_file.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using test_util::ReadFile;
using test_util::RunResult;
using test_util::WriteFile;

const std::string kBanner =
    "\r\n"
    "Retable version " RECASER_VERSION
    " - Recaser configuration program, (c) 2026 The Recaser authors\r\n" +
    std::string(79, '-') +
    "\r\n\n"
    "Tokenizes RECASER.TXT into recaser . . . \r\n"
    "\r\n";

std::string Signature() {
  std::string s(1, static_cast<char>(shared::kSignatureFrame));
  s += shared::kSignatureLetters;
  s += static_cast<char>(shared::kSignatureFrame);
  return s;
}

// A stand-in executable: filler, a patch area with the given capacity, filler.
std::string FakeExecutable(std::uint16_t capacity, std::size_t before = 500,
                           std::size_t after = 500) {
  std::vector<std::uint8_t> area(shared::kRecordSize, 0x33);
  shared::InitIdentifierTable(area);
  shared::SetField(area, shared::Field::Capacity, capacity);
  return std::string(before, 'x') + std::string(area.begin(), area.end()) + std::string(after, 'y');
}

// The record the builder lays out from `words` with `settings`.
std::string ExpectedRecord(const std::string& words, const shared::ConversionSettings& settings) {
  std::vector<std::uint8_t> record(shared::kRecordSize);
  shared::InitIdentifierTable(record);
  shared::WriteSettings(record, settings);
  shared::TextInput input;
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(words.data()), words.size()});
  std::string printed;
  shared::Console console(&printed);
  shared::Reporter reporter(console);
  EXPECT_TRUE(retable::ReadIdentifierFile(record, input, reporter).status.ok());
  return std::string(record.begin(), record.end());
}

class RetableCliTest : public ::testing::Test {
 protected:
  // root/work is the current directory, root/prog holds the copy of retable
  // that runs (its own directory is searched), p1 and p2 serve as PATH.
  void SetUp() override {
    root_ = fs::canonical(temp_.path()).string();
    for (const char* d : {"work", "prog", "p1", "p2"}) fs::create_directory(Dir(d));
    test_util::CopyFile(RETABLE_EXE, Dir("prog") + "/retable");
  }

  std::string Dir(const std::string& name) const { return root_ + "/" + name; }
  std::string Work(const std::string& name) const { return Dir("work") + "/" + name; }

  RunResult Retable(std::vector<std::string> args, const std::string& path_list = "") {
    args.insert(args.begin(), Dir("prog") + "/retable");
    test_util::RunOptions options;
    options.cwd = Dir("work");
    options.env = {{"PATH", path_list}};
    return test_util::Run(args, options);
  }

  RunResult Recaser(std::vector<std::string> args) {
    args.insert(args.begin(), Work("recaser"));
    test_util::RunOptions options;
    options.cwd = Dir("work");
    return test_util::Run(args, options);
  }

  std::string DefaultWords() const {
    return ReadFile(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT");
  }

  test_util::ScopedTempDir temp_;
  std::string root_;
};

TEST_F(RetableCliTest, ConfiguresRecaserEndToEnd) {
  const std::string words = DefaultWords() + "MyAddedWord\r\n";
  ASSERT_GT(words.size(), 1000u) << "data/RECASER.TXT is missing";
  WriteFile(Work("RECASER.TXT"), words);
  test_util::CopyFile(RECASER_EXE, Work("recaser"));
  const std::string before = ReadFile(Work("recaser"));
  const std::size_t at = before.find(Signature());
  ASSERT_NE(at, std::string::npos);
  ASSERT_GT(at, 0u);
  const std::size_t start = at - 1;

  RunResult run = Retable({"-u"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out.rfind(kBanner + "Identifier file   : " + Work("RECASER.TXT") +
                              "\r\nRecaser executable : " + Work("recaser") + "\r\n\r\n",
                          0),
            0u)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("recaser has been configured : 61467 bytes written.\r\n"))
      << run.out;

  shared::ConversionSettings upper;
  upper.Actions = {1, 1, 1, 1};
  std::string after = ReadFile(Work("recaser"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.find(Signature()), at) << "the signature is no longer the first";
  EXPECT_TRUE(after.compare(start, shared::kRecordSize, ExpectedRecord(words, upper)) == 0);
  EXPECT_TRUE(after.compare(0, start, before, 0, start) == 0);
  EXPECT_TRUE(after.substr(start + shared::kRecordSize) ==
              before.substr(start + shared::kRecordSize));
  EXPECT_EQ(test_util::ListDirectory(Dir("work")),
            (std::vector<std::string>{"RECASER.TXT", "recaser"}));

  // The patched copy converts every class upper case by default, and holds
  // the added word: under the table action it takes the listed spelling.
  const std::string source =
      "program Demo;\r\nbegin\r\n  myaddedword := MYADDEDWORD + myAddedWord\r\nend.\r\n";
  WriteFile(Work("HELLO.PAS"), source);
  run = Recaser({"HELLO.PAS"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFile(Work("HELLO.FMT")), shared::UpperCopy(source));
  fs::remove(Work("HELLO.FMT"));
  run = Recaser({"-x", "HELLO.PAS"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFile(Work("HELLO.FMT")),
            "program Demo;\r\nbegin\r\n  MyAddedWord := MyAddedWord + MyAddedWord\r\nend.\r\n");

  // A second run finds the same patch area and stores the default settings.
  run = Retable({});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  after = ReadFile(Work("recaser"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after.compare(start, shared::kRecordSize,
                            ExpectedRecord(words, shared::ConversionSettings{})) == 0);
  fs::remove(Work("HELLO.FMT"));
  run = Recaser({"HELLO.PAS"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFile(Work("HELLO.FMT")),
            "program Demo;\r\nbegin\r\n  MyAddedWord := MyAddedWord + MyAddedWord\r\nend.\r\n");
}

TEST_F(RetableCliTest, RefusalsLeaveTheExecutableUnchanged) {
  std::string too_many;
  for (int i = 0; i < 1000; ++i)
    too_many += "W" + std::string(55, 'a') + std::to_string(1000 + i) + "\r\n";
  struct Row {
    const char* what;
    std::string executable;
    std::string words;
    std::string message;
  };
  const std::string words = "program\r\nWriteLn\r\n";
  const Row rows[] = {
      {"no signature", std::string(100000, 'z'), words, "Can not find patch area in recaser."},
      {"capacity 61439", FakeExecutable(61439), words,
       "Patch area in recaser too small to hold this identifier table."},
      {"record past the end",
       FakeExecutable(61440, 500, 0).substr(0, 500 + shared::kRecordSize - 1), words,
       "Can not find patch area in recaser."},
      {"too many words", FakeExecutable(61440), too_many,
       "The table size (61440)is too small to hold this many identifiers."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFile(Work("RECASER.TXT"), row.words);
    WriteFile(Work("recaser"), row.executable);
    const RunResult run = Retable({});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.ends_with(row.message + "\r\n")) << run.out;
    EXPECT_TRUE(ReadFile(Work("recaser")) == row.executable);
    EXPECT_EQ(test_util::ListDirectory(Dir("work")),
              (std::vector<std::string>{"RECASER.TXT", "recaser"}));
  }
}

TEST_F(RetableCliTest, RefusesAnExecutableAbove64MiB) {
  WriteFile(Work("RECASER.TXT"), "program\r\n");
  WriteFile(Work("recaser"), FakeExecutable(61440));
  fs::resize_file(Work("recaser"), (std::uintmax_t{64} << 20) + 1);
  const RunResult run = Retable({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(
      run.out.ends_with("recaser is too large, perhaps you have a newer version of it.\r\n"))
      << run.out;
  EXPECT_EQ(fs::file_size(Work("recaser")), (std::uintmax_t{64} << 20) + 1);
  EXPECT_EQ(test_util::ListDirectory(Dir("work")),
            (std::vector<std::string>{"RECASER.TXT", "recaser"}));
}

TEST_F(RetableCliTest, MissingFilesAndHelpStopBeforeAnything) {
  const std::string executable = FakeExecutable(61440);
  WriteFile(Work("recaser"), executable);
  RunResult run = Retable({"-u"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(
      run.out,
      kBanner + "Can not find identifier file RECASER.TXT - must be in current directory.\r\n");

  fs::remove(Work("recaser"));
  WriteFile(Work("RECASER.TXT"), "program\r\n");
  run = Retable({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(
      run.out,
      kBanner + "Can not find Recaser executable file recaser - must be in current directory.\r\n");

  WriteFile(Work("recaser"), executable);
  std::string help;
  for (std::string_view piece : shared::kHelpText) help += piece;
  run = Retable({"-u", "-?"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + help);
  EXPECT_TRUE(ReadFile(Work("recaser")) == executable);
}

TEST_F(RetableCliTest, LocatesFilesInOrder) {
  struct Row {
    const char* what;
    std::vector<std::string> words_in;       // directories given a RECASER.TXT
    std::vector<std::string> executable_in;  // directories given a recaser
    std::string path_list;                   // "@" stands for the test's root
    std::string words_found;
    std::string executable_found;
  };
  const Row rows[] = {
      {"current directory first",
       {"work", "prog", "p1"},
       {"work", "prog", "p1"},
       "@/p1",
       "work",
       "work"},
      {"then the program's directory", {"prog", "p1"}, {"prog", "p1"}, "@/p1", "prog", "prog"},
      {"then PATH, empty entries skipped", {"p2"}, {"p1", "p2"}, ":@/p1::@/p2:", "p2", "p1"},
      // Entries are taken as written and the found name is made absolute.
      {"relative PATH entries", {"p1"}, {"p2"}, "../p1:../p2", "p1", "p2"},
      // Where `make install` puts the word list, beside the program's bin.
      {"last the installed word list",
       {"share/recaser"},
       {"prog"},
       "@/p1",
       "share/recaser",
       "prog"},
      {"installed word list after PATH", {"share/recaser", "p1"}, {"prog"}, "@/p1", "p1", "prog"},
  };
  fs::create_directories(Dir("share/recaser"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const char* d : {"work", "prog", "p1", "p2", "share/recaser"}) {
      fs::remove_all(Dir(d) + "/RECASER.TXT");
      fs::remove(Dir(d) + "/recaser");
    }
    for (const std::string& d : row.words_in) WriteFile(Dir(d) + "/RECASER.TXT", "program\r\n");
    for (const std::string& d : row.executable_in)
      WriteFile(Dir(d) + "/recaser", FakeExecutable(61440));
    std::string path_list = row.path_list;
    for (std::size_t p; (p = path_list.find('@')) != std::string::npos;)
      path_list.replace(p, 1, root_);

    const RunResult run = Retable({}, path_list);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("Identifier file   : " + Dir(row.words_found) +
                           "/RECASER.TXT\r\n"
                           "Recaser executable : " +
                           Dir(row.executable_found) + "/recaser\r\n"),
              std::string::npos)
        << run.out;
    for (const std::string& d : row.executable_in) {
      const bool patched = ReadFile(Dir(d) + "/recaser") != FakeExecutable(61440);
      EXPECT_EQ(patched, d == row.executable_found) << d;
    }
  }

  // A directory named RECASER.TXT is passed over.
  fs::remove(Dir("work") + "/RECASER.TXT");
  fs::create_directory(Dir("work") + "/RECASER.TXT");
  WriteFile(Dir("prog") + "/RECASER.TXT", "program\r\n");
  WriteFile(Work("recaser"), FakeExecutable(61440));
  const RunResult run = Retable({});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Identifier file   : " + Dir("prog") + "/RECASER.TXT\r\n"),
            std::string::npos)
      << run.out;
}

// A running recaser is refused however it is named: configured in place,
// or as the output of a configured copy, directly or through a link.
TEST_F(RetableCliTest, RunningExecutableIsReportedAsAccessDenied) {
  WriteFile(Work("RECASER.TXT"), "program\r\n");
  test_util::CopyFile(RECASER_EXE, Work("recaser"));
  fs::create_symlink("recaser", Work("link"));
  const std::string before = ReadFile(Work("recaser"));
  test_util::HeldProcess running({Work("recaser")});
  if (!running.held()) GTEST_SKIP() << "cannot hold a process stopped on this system";

  const std::vector<std::string> rows[] = {
      {}, {"--output", "recaser"}, {"--output", "link"}, {"--output", "link", "-u"}};
  for (const std::vector<std::string>& args : rows) {
    SCOPED_TRACE(args.empty() ? "in place" : args[1]);
    const RunResult run = Retable(args);
    EXPECT_EQ(run.exit_code, 5);
    // Configured in place, a hint names the ways around it; --output is one.
    const std::string hint =
        args.empty()
            ? "This recaser cannot be changed. Leave it as it is and use one of:\r\n"
              "  retable --output ~/bin/recaser   a configured copy of your own\r\n"
              "  recaser --words FILE             a word list for one run\r\n"
              "  recaser.toml                     a project's settings, beside its sources\r\n"
            : "";
    EXPECT_TRUE(
        run.out.ends_with("I/O error number 5 while opening for write access \r\n"
                          "File access denied.\r\n"
                          "Runtime error 005 at opening for write access " +
                          Work("recaser") + ".\r\n" + hint))
        << run.out;
    EXPECT_TRUE(ReadFile(Work("recaser")) == before);
    EXPECT_EQ(test_util::ListDirectory(Dir("work")),
              (std::vector<std::string>{"RECASER.TXT", "link", "recaser"}));
  }
}

// --output follows a link as retable follows one to the executable it
// configures in place: the file it names is written, created when the link
// dangles, and the link stays. A loop is refused and left alone.
TEST_F(RetableCliTest, OutputThroughALink) {
  WriteFile(Work("RECASER.TXT"), "program\r\n");
  test_util::CopyFile(RECASER_EXE, Work("recaser"));
  const std::string before = ReadFile(Work("recaser"));
  fs::create_directory(Work("sub"));
  WriteFile(Work("sub/old"), "old");
  struct Row {
    const char* link;
    const char* names;  // what the link points at
    const char* written;
  } rows[] = {{"to-old", "sub/old", "sub/old"},
              {"dangling", "sub/new", "sub/new"},
              {"chain", "dangling", "sub/new"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    fs::create_symlink(row.names, Work(row.link));
    fs::remove(Work("sub/new"));
    const RunResult run = Retable({"-u", "--output", row.link});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(fs::is_symlink(Work(row.link)));
    EXPECT_EQ(fs::read_symlink(Work(row.link)), row.names);
    const std::string copy = ReadFile(Work(row.written));
    EXPECT_EQ(copy.size(), before.size());
    EXPECT_NE(copy, before);
  }
  EXPECT_TRUE(ReadFile(Work("recaser")) == before);

  fs::create_symlink("loop2", Work("loop1"));
  fs::create_symlink("loop1", Work("loop2"));
  const RunResult run = Retable({"--output", "loop1"});
  EXPECT_EQ(run.exit_code, 3) << run.out;
  EXPECT_TRUE(fs::is_symlink(Work("loop1")));
  EXPECT_EQ(fs::read_symlink(Work("loop1")), "loop2");
}

}  // namespace

namespace {

// Long options are answered before anything is looked for or changed.
TEST_F(RetableCliTest, HelpVersionAndUnknownOptionsChangeNothing) {
  WriteFile(Work("RECASER.TXT"), "program\r\n");
  WriteFile(Work("recaser"), FakeExecutable(61440));
  struct Row {
    std::vector<std::string> args;
    int exit_code;
    std::string out_start;
    std::string err;
  } rows[] = {
      {{"--version"}, 0, "retable " RECASER_VERSION "\n", ""},
      {{"-ur", "--help"}, 0, "Usage: retable [switch...]\n", ""},
      {{"--wordz", "x"}, 2, "", "retable: unknown option --wordz\nTry 'retable --help'.\n"},
      {{"--output"}, 2, "", "retable: option --output needs a value\nTry 'retable --help'.\n"},
      // A file name is no switch: the user meant a word list.
      {{"-u", "mywords.txt"},
       2,
       "",
       "retable: \"mywords.txt\" is not a switch; a word list is given with --words FILE\n"
       "Try 'retable --help'.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front());
    const RunResult run = Retable(row.args);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.out.substr(0, row.out_start.size()), row.out_start);
    EXPECT_EQ(run.err, row.err);
    EXPECT_TRUE(ReadFile(Work("recaser")) == FakeExecutable(61440));
    EXPECT_EQ(test_util::ListDirectory(Dir("work")),
              (std::vector<std::string>{"RECASER.TXT", "recaser"}));
  }
}

// Help or version text that cannot be written whole fails the run as it
// fails recaser's: exit code 3 and the reason on standard error, or the
// broken-pipe signal. A classic help screen takes a standard output closed
// at start-up as one that takes everything, as recaser's does. (More cases,
// which the Windows program passes too, are in tests/cli_cases.h.)
TEST_F(RetableCliTest, HelpThatCannotBeWrittenFails) {
  using Output = test_util::RunOptions::Output;
  const std::string full = "retable: standard output: No space left on device\n";
  struct Row {
    std::vector<std::string> args;
    Output stdout_to;
    int exit_code;
    std::string err;
    bool ignore_sigpipe = false;
  } rows[] = {
      {{"-u", "-?"}, Output::kFile, 3, full},
      {{"--version"}, Output::kClosed, 3, "retable: standard output: Bad file descriptor\n"},
      {{"-?"}, Output::kClosed, 0, ""},
      {{"--help"}, Output::kReaderGone, -1, ""},
      {{"-?"}, Output::kReaderGone, -1, ""},
      {{"--help"}, Output::kReaderGone, 3, "retable: standard output: Broken pipe\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back() + " " + std::to_string(static_cast<int>(row.stdout_to)));
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), Dir("prog") + "/retable");
    test_util::RunOptions options;
    options.cwd = Dir("work");
    options.stdout_to = row.stdout_to;
    options.stdout_file = "/dev/full";
    options.ignore_sigpipe = row.ignore_sigpipe;
    const RunResult run = test_util::Run(args, options);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.signal, row.exit_code == -1 ? SIGPIPE : 0);
    EXPECT_EQ(run.err, row.err);
  }
}

// A malformed switch keeps its classic line, and the run goes on with the
// switches that are sound.
TEST_F(RetableCliTest, BadSwitchIsReportedAndIgnored) {
  WriteFile(Work("RECASER.TXT"), "program\r\n");
  WriteFile(Work("recaser"), FakeExecutable(61440));
  const RunResult run = Retable({"-zz", "-u"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out.rfind(kBanner + "Bad switch \"-ZZ\" ignored.\r\nIdentifier file   : ", 0), 0u)
      << run.out;
  shared::ConversionSettings upper;
  upper.Actions = {1, 1, 1, 1};
  EXPECT_NE(ReadFile(Work("recaser")).find(ExpectedRecord("program\r\n", upper)),
            std::string::npos);
}

// --output writes a configured copy and leaves the located executable as it
// is; --words reads a list of its own instead of locating RECASER.TXT.
TEST_F(RetableCliTest, ConfiguredCopyFromAWordList) {
  test_util::CopyFile(RECASER_EXE, Work("recaser"));
  fs::permissions(Work("recaser"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string before = ReadFile(Work("recaser"));
  WriteFile(Dir("p1") + "/mine.txt", "begin\r\nend\r\nMyWord\r\n");

  RunResult run = Retable({"-ub", "--words", Dir("p1") + "/mine.txt", "--output", "copy"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Identifier file   : " + Dir("p1") + "/mine.txt\r\n"), std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("Configured copy of recaser written to " + Work("copy") +
                                " : 61467 bytes written.\r\n"
                                "Stored switches: -xr -ub -xd -xu -ep -db -s\r\n"))
      << run.out;
  EXPECT_TRUE(ReadFile(Work("recaser")) == before) << "the located executable changed";
  const std::string copy = ReadFile(Work("copy"));
  ASSERT_EQ(copy.size(), before.size());
  const std::size_t start = before.find(Signature()) - 1;
  shared::ConversionSettings settings;
  settings.Actions = {0, 1, 0, 0};
  EXPECT_TRUE(copy.compare(start, shared::kRecordSize,
                           ExpectedRecord("begin\r\nend\r\nMyWord\r\n", settings)) == 0);
  EXPECT_TRUE((fs::status(Work("copy")).permissions() & fs::perms::owner_exec) != fs::perms::none);

  // The copy runs with its own table and settings.
  WriteFile(Work("A.PAS"), "BEGIN myword := WriteLn END.\r\n");
  test_util::RunOptions options;
  options.cwd = Dir("work");
  run = test_util::Run({Work("copy"), "--show-settings", "A"}, options);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Switches in force: -xr -ub -xd -xu -ep -db -s\r\n"), std::string::npos);
  run = test_util::Run({Work("copy"), "A"}, options);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // MyWord is a Borland word of this list, upper case by -ub; WriteLn is not.
  EXPECT_EQ(ReadFile(Work("A.FMT")), "begin MYWORD := WriteLn end.\r\n");

  // A list too large for the patch area, or one that is not there, changes
  // nothing.
  fs::remove(Work("copy"));
  run = Retable({"--words", RECASER_SOURCE_DIR "/data/fpc.txt", "--output", "copy"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(
      run.out.ends_with("The table size (61440)is too small to hold this many "
                        "identifiers.\r\n"))
      << run.out;
  run = Retable({"--words", "nothere.txt", "--output", "copy"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.out.ends_with("Can not find the word list \"nothere.txt\".\r\n")) << run.out;
  EXPECT_FALSE(fs::exists(Work("copy")));
  EXPECT_TRUE(ReadFile(Work("recaser")) == before);
}

}  // namespace
