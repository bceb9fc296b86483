// A run that reads its sources twice (--declarations), in each mode: a name
// takes the spelling of its declaration, also where a file that uses it is
// converted before the file that declares it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

using test_util::ReadFile;
using test_util::RunResult;
using test_util::ScopedTempDir;
using test_util::WriteFile;

RunResult Recaser(const ScopedTempDir& dir, std::vector<std::string> args,
                  std::string stdin_data = "") {
  return test_util::RunIn(dir.path(), RECASER_EXE, std::move(args), std::move(stdin_data));
}

// a.pas uses what b.pas declares and comes first; c.pas declares a name of
// b.pas in its own spelling.
const std::string kUser = "uses INIFILES; var X: TCUSTOMINIFILE; begin X.avalue := 1 end.\r\n";
const std::string kUnit =
    "unit IniFiles; interface type TCustomIniFile = class procedure P(AValue: Integer); end;\r\n";
const std::string kOwn = "procedure Q(aValue: Integer); begin AVALUE := 0 end;\r\n";
const std::string kUserDeclared =
    "uses IniFiles; var X: TCustomIniFile; begin X.AValue := 1 end.\r\n";
const std::string kOwnDeclared = "procedure Q(aValue: Integer); begin aValue := 0 end;\r\n";

void WriteProject(const ScopedTempDir& dir) {
  WriteFile(dir.Join("a.pas"), kUser);
  WriteFile(dir.Join("b.pas"), kUnit);
  WriteFile(dir.Join("c.pas"), kOwn);
}

TEST(RecaserDeclarations, ClassicOutputs) {
  ScopedTempDir dir;
  WriteProject(dir);
  RunResult r = Recaser(dir, {"--declarations", "*.pas"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Converting " + dir.Join("c.pas") + " (1 lines)\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.Join("a.fmt")), kUserDeclared);
  EXPECT_EQ(ReadFile(dir.Join("b.fmt")), kUnit);
  EXPECT_EQ(ReadFile(dir.Join("c.fmt")), kOwnDeclared);
  // Without the option the first occurrence decides, as always.
  r = Recaser(dir, {"-o", "*.pas"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFile(dir.Join("b.fmt")),
            "unit INIFILES; interface type TCUSTOMINIFILE = class procedure P(avalue: Integer); "
            "end;\r\n");
}

TEST(RecaserDeclarations, InPlaceCheckAndDiff) {
  ScopedTempDir dir;
  WriteProject(dir);
  RunResult r = Recaser(dir, {"--check", "--declarations", "a.pas", "b.pas", "c.pas"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "a.pas\nc.pas\n");
  r = Recaser(dir, {"--diff", "--declarations", "a.pas", "b.pas", "c.pas"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("+procedure Q(aValue: Integer); begin aValue := 0 end;"), std::string::npos);
  r = Recaser(dir, {"--in-place", "--declarations", "a.pas", "b.pas", "c.pas"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(ReadFile(dir.Join("a.pas")), kUserDeclared);
  EXPECT_EQ(ReadFile(dir.Join("b.pas")), kUnit);
  EXPECT_EQ(ReadFile(dir.Join("c.pas")), kOwnDeclared);
}

TEST(RecaserDeclarations, FilterReadsStandardInputOnce) {
  ScopedTempDir dir;
  WriteFile(dir.Join("b.pas"), kUnit);
  // Standard input comes first and uses what b.pas declares after it.
  RunResult r = Recaser(dir, {"--declarations", "-o", "-", "b.pas"}, kUser);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kUserDeclared);
  EXPECT_EQ(ReadFile(dir.Join("b.fmt")), kUnit);
  // A second "-" finds standard input at its end, as without the option.
  r = Recaser(dir, {"--declarations", "-", "-"}, kUnit);
  EXPECT_EQ(r.out, kUnit);
}

}  // namespace
