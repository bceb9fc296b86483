// Word lists at run time: recaser --words and --show-settings as users run
// them, with a list given by path or by the name of a shipped list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using test_util::ReadFile;
using test_util::RunResult;
using test_util::ScopedTempDir;
using test_util::WriteFile;

const std::string kDashes(79, '-');

RunResult RunProgram(const ScopedTempDir& dir, const std::string& program,
                     std::vector<std::string> args) {
  RunResult result = test_util::RunIn(dir.path(), program, std::move(args));
  // The banner is the classic console's; what follows it is the test's.
  const std::size_t end = result.out.find(kDashes + "\r\n\n");
  if (end != std::string::npos) result.out.erase(0, end + kDashes.size() + 3);
  return result;
}

// Free Pascal code that the Turbo Pascal list knows little of.
const std::string kSource =
    "PROGRAM Shapes; // TSHAPE is declared below; don't respell it\r\n"
    "TYPE TShape = CLASS(TOBJECT) PUBLISHED PROPERTY Name: STRING; END;\r\n"
    "VAR L: TSTRINGLIST;\r\n"
    "BEGIN L := TStringList.CREATE; WRITELN(INTTOSTR(L.COUNT)); FREEANDNIL(L) END.\r\n";
const std::string kWithFpcList =
    "program Shapes; // TSHAPE is declared below; don't respell it\r\n"
    "type TShape = class(TObject) published property Name: string; end;\r\n"
    "var L: TStringList;\r\n"
    "begin L := TStringList.Create; WriteLn(IntToStr(L.Count)); FreeAndNil(L) end.\r\n";

TEST(WordListCli, ListByPathReplacesTheBuiltInTable) {
  ScopedTempDir dir;
  WriteFile(dir.Join("A.PAS"), "Begin MYTYPE := writeln; End.\r\n");
  WriteFile(dir.Join("mine.txt"), "{ my words }\r\nbegin\r\nend\r\nMyType\r\n");
  RunResult r = RunProgram(dir, RECASER_EXE, {"--words", "mine.txt", "-o", "A"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // "writeln" is no word of this list: a user identifier, kept as written.
  EXPECT_EQ(ReadFile(dir.Join("A.FMT")), "begin MyType := writeln; end.\r\n");
  // Switches change the settings as usual, wherever the list is named.
  r = RunProgram(dir, RECASER_EXE, {"-o", "-ub", "A", "--words=mine.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(dir.Join("A.FMT")), "begin MYTYPE := writeln; end.\r\n");
}

// The shipped Turbo Pascal list is the built-in table, whichever way it is
// named: case twins ("byte" and "Byte", "NEAR" and "near") resolve alike.
TEST(WordListCli, TheTurboPascalListIsTheBuiltInTable) {
  ScopedTempDir dir;
  const std::string source = "x: byte; y: Byte; z: BYTE; p: NEAR; q: Near; ABSOLUTE; aBSOLUTE\r\n";
  const std::string builtin = "x: Byte; y: Byte; z: BYTE; p: NEAR; q: near; Absolute; absolute\r\n";
  const std::string list = RECASER_SOURCE_DIR "/data/RECASER.TXT";
  const std::vector<std::string> rows[] = {{}, {"--words", "tp7"}, {"--words", list}};
  for (std::vector<std::string> args : rows) {
    SCOPED_TRACE(args.empty() ? "built-in" : args[1]);
    args.push_back("-");
    RunResult r = test_util::RunIn(dir.path(), RECASER_EXE, args, source);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, builtin);
    args.insert(args.begin(), {"-ur", "-lb", "-fu"});
    r = test_util::RunIn(dir.path(), RECASER_EXE, args, source);
    EXPECT_EQ(r.out, "X: byte; Y: byte; Z: byte; P: near; Q: NEAR; absolute; ABSOLUTE\r\n");
  }
}

TEST(WordListCli, ShippedListFromTheBuildDirectoryAndAnInstallation) {
  ScopedTempDir dir;
  WriteFile(dir.Join("shapes.pas"), kSource);
  // The built program finds the lists of its source tree.
  RunResult r = RunProgram(dir, RECASER_EXE, {"--words", "fpc", "shapes"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(dir.Join("shapes.fmt")), kWithFpcList);

  // An installed program finds them in share/recaser beside bin.
  fs::create_directories(dir.Join("inst/bin"));
  fs::create_directories(dir.Join("inst/share/recaser"));
  fs::copy_file(RECASER_EXE, dir.Join("inst/bin/recaser"));
  fs::copy_file(RECASER_SOURCE_DIR "/data/fpc.txt", dir.Join("inst/share/recaser/fpc.txt"));
  fs::remove(dir.Join("shapes.fmt"));
  r = RunProgram(dir, dir.Join("inst/bin/recaser"), {"--words", "fpc", "shapes"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(dir.Join("shapes.fmt")), kWithFpcList);

  // A shipped list that is not installed stops the run.
  fs::remove(dir.Join("shapes.fmt"));
  r = RunProgram(dir, dir.Join("inst/bin/recaser"), {"--words", "tp7", "shapes"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Can not find the word list \"tp7\" in ../share/recaser beside recaser.\r\n");
  EXPECT_FALSE(fs::exists(dir.Join("shapes.fmt")));
}

TEST(WordListCli, AListWithAProblemStopsBeforeAnythingIsConverted) {
  ScopedTempDir dir;
  WriteFile(dir.Join("A.PAS"), "begin end.\r\n");
  WriteFile(dir.Join("dup.txt"), "Foo\r\nbar\r\nFOO\r\nfoo\r\nFoo\r\n");
  RunResult r = RunProgram(dir, RECASER_EXE, {"A", "--words", "dup.txt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "Duplicate identifier at line 5 : \"Foo\" ignored.\r\n"
            "Word list \"dup.txt\" not used: 1 word is listed twice.\r\n");
  EXPECT_FALSE(fs::exists(dir.Join("A.FMT")));

  // The same in a Unix mode, on standard error.
  r = RunProgram(dir, RECASER_EXE, {"--check", "A", "--words", "dup.txt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "recaser: dup.txt: Duplicate identifier at line 5 : \"Foo\" ignored.\n"
            "recaser: Word list \"dup.txt\" not used: 1 word is listed twice.\n");

  r = RunProgram(dir, RECASER_EXE, {"A", "--words", "missing.txt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Can not find the word list \"missing.txt\".\r\n");
  EXPECT_FALSE(fs::exists(dir.Join("A.FMT")));
}

TEST(WordListCli, ShowSettings) {
  ScopedTempDir dir;
  RunResult r = RunProgram(dir, RECASER_EXE, {"--show-settings", "-ur", "-fb", "-e"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Switches in force: -ur -fb -xd -xu -ep -eb -s\r\n"
            "Word list: the table inside recaser\r\n");
  r = RunProgram(dir, RECASER_EXE, {"--quiet", "--show-settings", "--words", "fpc"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Switches in force: -xr -xb -xd -xu -ep -db -s\nWord list: " +
                       std::string(RECASER_SOURCE_DIR) + "/data/fpc.txt\n");
}

}  // namespace
