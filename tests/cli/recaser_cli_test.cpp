// The recaser program as users run it: console output byte for byte, exit
// codes, which files are converted or skipped, and what is left on disk.
// The cases that the Windows program passes too are in tests/cli_cases.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using test_util::ReadFile;
using test_util::Run;
using test_util::RunResult;
using test_util::ScopedTempDir;
using test_util::WriteFile;

const std::string kDashes(79, '-');

// Runs recaser in `dir` and answers its result with the banner checked and
// taken off the output.
RunResult Recaser(const ScopedTempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), RECASER_EXE);
  test_util::RunOptions options;
  options.cwd = dir.path();
  RunResult result = Run(args, options);
  const std::string banner_start =
      "\r\nRecaser version " RECASER_VERSION " - Pascal source case converter";
  EXPECT_EQ(result.out.substr(0, banner_start.size()), banner_start);
  const std::size_t end = result.out.find(kDashes + "\r\n\n");
  EXPECT_NE(end, std::string::npos);
  if (end != std::string::npos) result.out.erase(0, end + kDashes.size() + 3);
  return result;
}

// A text longer than the output buffer is converted on two threads; its
// progress lines come out all the same, each in its place.
TEST(RecaserCli, ProgressLinesOfALongText) {
  ScopedTempDir dir;
  std::string source, expected;
  const int lines = 70000;
  for (int i = 0; i < lines; ++i) {
    source += i % 3 == 0 ? "writeln(myVar); { begin }\r\n" : "(* END *) MYVAR := 'begin';\n";
    expected += i % 3 == 0 ? "WriteLn(myVar); { begin }\r\n" : "(* end *) myVar := 'begin';\n";
  }
  WriteFile(dir.Join("LONG.PAS"), source);
  const RunResult r = Recaser(dir, {"LONG"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string p = "Converting " + dir.Join("LONG.PAS") + " ";
  std::string console = p + "(0)\r";
  for (int count = 16; count <= lines; count += 16)
    console += p + "(" + std::to_string(count) + ")\r";
  console += p + "(" + std::to_string(lines) + " lines)\r\n";
  EXPECT_EQ(r.out.size(), console.size());
  EXPECT_TRUE(r.out == console);
  EXPECT_TRUE(ReadFile(dir.Join("LONG.FMT")) == expected);
}

// The bundled examples, converted in one run as `make demo` does, give the
// outputs committed beside them.
TEST(RecaserCli, ExamplesGiveTheirExpectedOutputs) {
  ScopedTempDir dir;
  const std::string examples = std::string(RECASER_SOURCE_DIR) + "/examples";
  std::vector<std::string> stems;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    if (entry.path().extension() != ".PAS") continue;
    stems.push_back(entry.path().stem().string());
    std::filesystem::copy_file(entry.path(), dir.Join(stems.back() + ".PAS"));
  }
  ASSERT_FALSE(stems.empty());
  ASSERT_EQ(Recaser(dir, {"*.PAS"}).exit_code, 0);
  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    const std::string expected = ReadFile(examples + "/expected/" + stem + ".FMT");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadFile(dir.Join(stem + ".FMT")), expected);
  }
}

TEST(RecaserCli, SecondRunOverOutputsChangesNothing) {
  ScopedTempDir dir;
  const std::string examples = std::string(RECASER_SOURCE_DIR) + "/examples";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    if (entry.path().extension() != ".PAS") continue;
    names.push_back(entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), dir.Join(names.back()));
  }
  ASSERT_FALSE(names.empty());
  ASSERT_EQ(Recaser(dir, {"*.PAS"}).exit_code, 0);
  std::filesystem::create_directory(dir.Join("again"));
  for (const std::string& name : names) {
    const std::string stem = name.substr(0, name.size() - 4);
    std::filesystem::copy_file(dir.Join(stem + ".FMT"), dir.Join("again/" + name));
  }
  ASSERT_EQ(Recaser(dir, {"again/*.PAS"}).exit_code, 0);
  for (const std::string& name : names) {
    const std::string stem = name.substr(0, name.size() - 4);
    EXPECT_EQ(ReadFile(dir.Join("again/" + stem + ".FMT")), ReadFile(dir.Join(stem + ".FMT")))
        << name;
  }
}

}  // namespace

namespace {

// The documented examples, through the real program with its built-in table
// and shipped defaults.
TEST(RecaserCli, DocumentedExamplesWithTheDefaults) {
  ScopedTempDir dir;
  WriteFile(dir.Join("E.PAS"),
            "Near NEAR NEar ABSOLUTE aBSOLUTE dx DX Dx\r\n"
            "MyVar MYVAR @MyProc myproc @@x @@@ BEGIN Begin writeln\r\n"
            "{$r+,i-,s+} {$r+, i-} {$I FILE.INC} {$i file.inc} {$R MyRes}\r\n"
            "{$DEFINE Debug} {$IFDEF DEBUG} {$C MOVEABLE PRELOAD} {$$r+} (*$i-*)\r\n"
            "{$ifdef ver60} {$ifopt n+} {$m 16384,0,655360} (* writeln *) { writeln }\r\n");
  ASSERT_EQ(Recaser(dir, {"e"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir.Join("E.FMT")),
            "near NEAR NEAR Absolute absolute dx dx dx\r\n"
            "MyVar MyVar @MyProc MyProc @@x @@@ begin begin WriteLn\r\n"
            "{$R+,I-,S+} {$R+, i-} {$I FILE.INC} {$I file.inc} {$R MyRes}\r\n"
            "{$DEFINE Debug} {$IFDEF Debug} {$C Moveable PRELOAD} {$$R+} (*$I-*)\r\n"
            "{$IFDEF VER60} {$IFOPT N+} {$M 16384,0,655360} (* WriteLn *) { writeln }\r\n");
}

TEST(RecaserCli, CombinedActions) {
  ScopedTempDir dir;
  WriteFile(dir.Join("A.PAS"), "myVAR wRITELN");
  WriteFile(dir.Join("B.PAS"), "myVAR wRITELN");
  ASSERT_EQ(Recaser(dir, {"-l", "-f", "a", "-f", "b"}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir.Join("A.FMT")), "Myvar Writeln");  // LowerFirstUpper
  EXPECT_EQ(ReadFile(dir.Join("B.FMT")), "MyVAR WRITELN");  // FirstUpper
}

}  // namespace
