// A run that reads its sources twice (--declarations), in each mode: a name
// takes the spelling of its declaration, also where a file that uses it is
// converted before the file that declares it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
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

// Declared names are what the compiled program keeps (published properties,
// enumeration names, class and unit names, parameters of procedural types):
// each declaration keeps the spelling it is written with, and every other
// occurrence takes the spelling of the declaration it most likely refers
// to. Each row is a project converted by one run; files not named in
// `after` must come out unchanged.
struct File {
  const char* name;
  const char* text;
};
struct DeclarationRow {
  const char* what;
  std::vector<File> before;
  std::vector<File> after;
  std::vector<std::string> args;
};

TEST(RecaserDeclarations, DeclarationsKeepTheirSpelling) {
  const std::vector<std::string> fpc = {"--words", "fpc"};
  const std::vector<DeclarationRow> rows = {
      {"the word list does not win over a published property",
       {{"v.pas",
         "unit v; interface type T = class published property Filename: string read F; end;\n"
         "implementation procedure X(o: T); begin o.FILENAME := ''; end; end.\n"}},
       {{"v.pas",
         "unit v; interface type T = class published property Filename: string Read F; end;\n"
         "implementation procedure X(o: T); begin o.Filename := ''; end; end.\n"}},
       fpc},
      {"nor over an enumeration member, a unit heading or a procedural type's parameter",
       {{"gettext.pas",
         "unit gettext; interface type E = (vtobject, VTSTRING);\n"
         "TProc = procedure(data: Pointer) of object; implementation end.\n"}},
       {{"gettext.pas",
         "unit gettext; interface type E = (vtobject, VTSTRING);\n"
         "TProc = procedure(data: Pointer) of object; implementation end.\n"}},
       fpc},
      {"a second declaration in another scope keeps its own spelling",
       {{"c.pas",
         "procedure A(s: string); begin S := '' end;\n"
         "type TF = function(S: string): Boolean of object;\n"}},
       {{"c.pas",
         "procedure A(s: string); begin s := '' end;\n"
         "type TF = function(S: string): Boolean of object;\n"}},
       {}},
      {"references elsewhere take the run's first declaration before the word list",
       {{"a.pas", "uses v; procedure P(x: T); begin x.FILENAME := ''; x.vtOBJECT end;\n"},
        {"v.pas",
         "unit v; interface type T = class property Filename: Byte; end; E = (vtobject);\n"}},
       {{"a.pas", "uses v; procedure P(x: T); begin x.Filename := ''; x.vtobject end;\n"}},
       fpc},
      {"an include file's declarations are read where it is included",
       {{"a.pas", "unit a; interface type THTML_Input = Integer; implementation end.\n"},
        {"h.pas", "unit h; interface type\n{$I tags}\n  TX = THTML_INPUT;\nimplementation end.\n"},
        {"tags.inc", "  THTML_input = class(TObject) published property Value: Byte; end;\n"}},
       {{"h.pas", "unit h; interface type\n{$I tags}\n  TX = THTML_input;\nimplementation end.\n"}},
       {}},
      {"a name confirmed across an include file's end keeps its place",
       {{"a.pas",
         "procedure P(ta: Byte); begin end;\ntype TA {$I eq.inc} Word;\n"
         "  tb {$I eq.inc} TB;\n"},
        {"eq.inc", "= { tA ta Ta TB Tb tB } "}},
       {{"a.pas",
         "procedure P(ta: Byte); begin end;\ntype TA {$I eq.inc} Word;\n"
         "  tb {$I eq.inc} tb;\n"}},
       {}},
      {"include names quoted, in another case, missing or including themselves",
       {{"h.pas",
         "unit h; interface type {$INCLUDE 'Sub/T one.INC'} {$i missing} {$I+} {$I h.pas}\n"
         "  TX = tfield; implementation end.\n"},
        {"sub/t one.inc", "  TField = Byte; {$include tWO} (*$I tWO*)\n"},
        {"sub/two.inc", "  TMore = record AField: TFIELD; end; {$I two.inc}\n"}},
       {{"h.pas",
         "unit h; interface type {$INCLUDE 'Sub/T one.INC'} {$I missing} {$I+} {$I h.pas}\n"
         "  TX = TField; implementation end.\n"},
        {"sub/t one.inc", "  TField = Byte; {$INCLUDE tWO} (*$I tWO*)\n"},
        {"sub/two.inc", "  TMore = record AField: TField; end; {$I two.inc}\n"}},
       {}},
  };
  for (const DeclarationRow& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTempDir dir;
    std::filesystem::create_directories(dir.Join("sub"));
    for (const File& file : row.before) WriteFile(dir.Join(file.name), file.text);
    std::vector<std::string> args = row.args;
    for (const char* arg : {"--in-place", "--recursive", "--declarations", "."})
      args.push_back(arg);
    const RunResult r = Recaser(dir, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    for (const File& file : row.before) {
      std::string expected = file.text;
      for (const File& changed : row.after)
        if (std::string_view(changed.name) == file.name) expected = changed.text;
      EXPECT_EQ(ReadFile(dir.Join(file.name)), expected) << file.name;
    }
  }
}

// Include files that include each other twice over, forty deep, would have
// the first pass read them for ever, and a device has no end: the run goes
// on and still reads what it can.
TEST(RecaserDeclarations, IncludesThatNeverEnd) {
  ScopedTempDir dir;
  const auto file = [](int k) {
    std::string name = "f";
    name += std::to_string(k);
    name += ".inc";
    return name;
  };
  for (int k = 0; k <= 40; ++k) {
    std::string text = "  T";
    text += std::to_string(k);
    text += " = Byte;";
    for (int twice = 0; twice < 2; ++twice) ((text += " {$I ") += file(k + 1)) += "}";
    text += "\n";
    WriteFile(dir.Join(file(k)), text);
  }
  WriteFile(dir.Join("h.pas"),
            "unit h; interface type {$I f0.inc} {$I /dev/zero} X = t5; implementation end.\n");
  const RunResult r = Recaser(dir, {"-o", "--declarations", "h.pas"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(dir.Join("h.fmt")),
            "unit h; interface type {$I f0.inc} {$I /dev/zero} X = T5; implementation end.\n");
}

}  // namespace
