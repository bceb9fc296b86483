// A team's settings in its repository: recaser.toml found from each source,
// as a pre-commit hook, a CI job, an editor and a colleague's shell run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using test_util::ReadFile;
using test_util::RunIn;
using test_util::RunResult;
using test_util::ScopedTempDir;
using test_util::WriteFile;

// Every class of word, both kinds of comment, and a string.
const std::string kSample =
    "PROGRAM Demo; {$ifdef debug} { brace WriteLn wparam } (* paren writeln wparam *)\n"
    "VAR myVar, WPARAM: INTEGER; s: STRING;\n"
    "BEGIN s := 'writeln wparam'; WRITELN(MyVar, wParam) END.\n";

// Runs the built program as a child process over files in a temporary directory and checks its
// exit code, output and the files it leaves. Tests write a recaser.toml and some sources, then
// call Recaser for a plain run or Filtered for a run over kSample. Paths given to the helpers,
// working directories included, are relative to dir_. GoogleTest builds a new fixture for each
// test, so a settings file written by one test can't govern another.
class SettingsCli : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Join(name); }
  void Write(const std::string& name, const std::string& text) {
    // Creating the parents lets a test name a nested path such as proj/sub/deeper/x.pas directly.
    // Directories that exist already are no error, so the same file can be written again within a
    // test.
    fs::create_directories(fs::path(Path(name)).parent_path());
    WriteFile(Path(name), text);
  }
  // An empty cwd means the temporary directory itself, which has no settings file unless a test
  // puts one there.
  RunResult Recaser(std::vector<std::string> args, std::string stdin_data = "",
                    const std::string& cwd = "") const {
    return RunIn(cwd.empty() ? dir_.path() : Path(cwd), RECASER_EXE, std::move(args),
                 std::move(stdin_data));
  }
  // The filter's output for kSample with these arguments.
  std::string Filtered(std::vector<std::string> args, const std::string& cwd = "") const {
    // The dash goes last because switches act on the sources that follow them.
    args.push_back("-");
    const RunResult r = Recaser(std::move(args), kSample, cwd);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which doesn't compile
    // in a function returning a string.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  ScopedTempDir dir_;
};

// Compares two runs of the program with each other, not with fixed text: once with the switches
// and once with the file alone. It proves that both ways agree; the exact spellings are pinned by
// the tests further down.
TEST_F(SettingsCli, EachKeyGivesWhatItsSwitchGives) {
  struct Case {
    std::string toml;
    std::vector<std::string> switches;
  };
  // From the stored defaults (every class "list"), the switches that reach
  // each action.
  const std::vector<std::pair<std::string, std::vector<std::string>>> actions = {
      {"list", {"-x"}},
      {"upper", {"-u"}},
      {"lower", {"-l"}},
      {"first-upper", {"-l", "-f", "-f"}},
      {"as-written", {"-n"}},
      {"list-first-upper", {"-f"}},
      {"lower-first-upper", {"-l", "-f"}},
  };
  // The settings key and the letter that ends a switch for the same class. Four classes by seven
  // actions give 28 cases, before the comment and run cases are added.
  const std::vector<std::pair<std::string, std::string>> classes = {
      {"reserved", "r"}, {"standard", "b"}, {"directives", "d"}, {"user", "u"}};
  std::vector<Case> cases;
  for (const auto& [key, letter] : classes) {
    for (const auto& [action, switches] : actions) {
      Case c{"[case]\n" + key + " = \"" + action + "\"\n", {}};
      // Switches build on one another, so their order and repeats count: "first-upper" for
      // "reserved" becomes -lr -fr -fr, while a single -fr after -lr would be "lower-first-upper".
      for (const std::string& s : switches) c.switches.push_back(s + letter);
      cases.push_back(c);
    }
  }
  cases.push_back({"[comments]\nparenthesis = false\n", {"-dp"}});
  cases.push_back({"[comments]\nbrace = true\n", {"-eb"}});
  cases.push_back({"[comments]\nparenthesis = false\nbrace = true\n", {"-dp", "-eb"}});
  cases.push_back({"[run]\nwords = \"fpc\"\n", {"--words", "fpc"}});
  cases.push_back({"[run]\ndeclarations = true\n", {"--declarations"}});
  // Three keys in two tables, to show that they add up as their switches do.
  cases.push_back({"[run]\nwords = \"fpc\"\ndeclarations = true\n[case]\nuser = \"upper\"\n",
                   {"--words", "fpc", "--declarations", "-uu"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    Write("proj/recaser.toml", c.toml);
    std::vector<std::string> with_switches = c.switches;
    // The settings file under test is already in proj, so without --no-config it would shape the
    // expected output too and the comparison would prove nothing.
    with_switches.push_back("--no-config");
    const std::string expected = Filtered(with_switches, "proj");
    EXPECT_EQ(Filtered({}, "proj"), expected);
  }
}

// A.PAS converts to A.FMT beside it, so an A.FMT written beforehand shows whether the output was
// replaced or left.
TEST_F(SettingsCli, OverwriteAsTheSwitches) {
  Write("proj/recaser.toml", "[run]\noverwrite = false\n");
  Write("proj/A.PAS", "BEGIN END.\r\n");
  Write("proj/A.FMT", "kept\r\n");
  RunResult r = Recaser({"A.PAS"}, "", "proj");
  // Leaving an existing output alone is not a failure: the exit code is still 0.
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(Path("proj/A.FMT")), "kept\r\n");
  Write("proj/recaser.toml", "[run]\noverwrite = true\n");
  r = Recaser({"A.PAS"}, "", "proj");
  EXPECT_EQ(ReadFile(Path("proj/A.FMT")), "begin end.\r\n");
  // -s on the command line comes after the file.
  Write("proj/A.FMT", "kept\r\n");
  // The file still says overwrite = true here, so the kept text can come only from -s.
  r = Recaser({"-s", "A.PAS"}, "", "proj");
  EXPECT_EQ(ReadFile(Path("proj/A.FMT")), "kept\r\n");
}

TEST_F(SettingsCli, WhichFileGoverns) {
  Write("proj/recaser.toml", "[case]\nreserved = \"upper\"\n");
  // Lower case is also what a run without settings gives, but the outer file would give upper.
  // "begin end." for x.pas therefore shows that the outer file was not used.
  Write("proj/sub/.recaser.toml", "[case]\nreserved = \"lower\"\n");
  Write("proj/sub/deeper/x.pas", "Begin End.\n");
  Write("proj/y.pas", "Begin End.\n");
  Write("elsewhere/z.pas", "Begin End.\n");
  Write("custom.toml", "[case]\nreserved = \"first-upper\"\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      // The nearest file wins whole, from the source's own directory.
      {{"--diff", "proj/sub/deeper/x.pas"}, "begin end."},
      {{"--diff", "proj/y.pas"}, "BEGIN END."},
      {{"--diff", "elsewhere/z.pas"}, "begin end."},
      {{"--diff", "--config", "custom.toml", "proj/y.pas"}, "Begin End."},
      {{"--diff", "--no-config", "proj/y.pas"}, "begin end."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = Recaser(c.args);
    // With first-upper the source already reads as it should, so the diff is empty and the exit
    // code 0. In the other cases the source would change, which gives 1.
    if (c.out == "Begin End.") {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.err;
      // The newlines on both sides tie the match to one whole added line of the diff.
      EXPECT_NE(r.out.find("\n+" + c.out + "\n"), std::string::npos) << r.out;
    }
  }
  // Standard input: from --stdin-filepath's directory, or from here.
  EXPECT_EQ(Recaser({"-"}, "Begin End.\n", "proj/sub").out, "begin end.\n");
  // The run starts in the temporary directory, which has no recaser.toml, so upper case can come
  // only from the directory of the given name.
  EXPECT_EQ(Recaser({"--stdin-filepath", "proj/y.pas", "-"}, "Begin End.\n").out, "BEGIN END.\n");
  // new.pas doesn't exist: the name serves to find the settings. It is taken from the working
  // directory proj, and sub/.recaser.toml is the nearest file above it.
  EXPECT_EQ(Recaser({"--stdin-filepath", "sub/deeper/new.pas", "-"}, "Begin End.\n", "proj").out,
            "begin end.\n");
  EXPECT_EQ(Recaser({"-"}, "Begin End.\n").out, "begin end.\n");
  // The name is the one messages and results give.
  const RunResult r = Recaser({"--check", "--stdin-filepath", "proj/y.pas", "-"}, "Begin End.\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "proj/y.pas\n");
}

TEST_F(SettingsCli, CommandLineSwitchesComeAfterTheFile) {
  Write("proj/recaser.toml",
        "[case]\nreserved = \"upper\"\nuser = \"as-written\"\n[run]\nwords = \"fpc\"\n");
  Write("proj/own.txt", "begin\r\nend\r\nMyWord\r\n");
  // A switch acts on the sources after it. The first dash is converted under -lr alone; had -fr
  // counted as well, the words would read "Begin" and "End". The second dash adds nothing to the
  // output.
  EXPECT_EQ(Recaser({"-lr", "-", "-fr", "-"}, "Begin myword End.\n", "proj").out,
            "begin myword end.\n");
  // Without a class letter, -f reaches every class: as-written "myword" becomes "Myword", and the
  // upper case reserved words keep their capitals.
  EXPECT_EQ(Recaser({"-f", "-"}, "Begin myword End.\n", "proj").out, "BEGIN Myword END.\n");
  // --words on the command line wins over the file's.
  EXPECT_EQ(Recaser({"--words", "own.txt", "-xu", "-"}, "Begin myword End.\n", "proj").out,
            "BEGIN MyWord END.\n");
}

TEST_F(SettingsCli, KeepInCodeAndParsedCommentsOnly) {
  Write("proj/recaser.toml",
        "[case]\nuser = \"upper\"\n[comments]\nparenthesis = true\nbrace = false\n"
        "[spelling]\nkeep = [\"WParam\", \"Writeln\"]\n");
  // User words turn upper case, but wparam becomes WParam, not WPARAM, in code and in the
  // parenthesis comment. The brace comment and the string keep their text, while the directive in
  // braces is converted.
  EXPECT_EQ(Filtered({}, "proj"),
            "program DEMO; {$IFDEF DEBUG} { brace WriteLn wparam } (* PAREN Writeln WParam *)\n"
            "var MYVAR, WParam: Integer; S: String;\n"
            "begin S := 'writeln wparam'; Writeln(MYVAR, WParam) end.\n");
  // A kept word wins over --declarations too, in every mode.
  Write("proj/a.pas", kSample);
  // The sample declares the word as WPARAM, so reading declarations first offers a spelling that
  // competes with the kept one.
  const RunResult r = Recaser({"--declarations", "--in-place", "a.pas"}, "", "proj");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(ReadFile(Path("proj/a.pas")).find("var MYVAR, WParam: Integer;"), std::string::npos);
}

TEST_F(SettingsCli, ExcludedSourcesAreLeftAlone) {
  Write("proj/recaser.toml",
        "[spelling]\nexclude = [\"vendor/\", \"**/*.inc\", \"generated/*.pas\", \"!keep.inc\"]\n");
  const std::string source = "BEGIN END.\n";
  for (const char* name : {"proj/vendor/lib/a.pas", "proj/x/b.inc", "proj/generated/c.pas",
                           "proj/own.pas", "proj/generated/deeper/d.pas", "proj/keep.inc"})
    Write(name, source);
  // Listed in the order the recursive run reports them, since the output is compared as one
  // string.
  const std::vector<std::string> changed = {"proj/generated/deeper/d.pas", "proj/keep.inc",
                                            "proj/own.pas"};
  RunResult r = Recaser({"--check", "--recursive", "proj"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, changed[0] + "\n" + changed[1] + "\n" + changed[2] + "\n");
  EXPECT_EQ(r.err, "");
  // Named, as a pre-commit hook names them: silent in the Unix modes.
  r = Recaser({"--check", "proj/vendor/lib/a.pas", "proj/x/b.inc", "proj/own.pas"});
  EXPECT_EQ(r.out, "proj/own.pas\n");
  EXPECT_EQ(r.err, "");
  r = Recaser({"--in-place", "proj/vendor/lib/a.pas", "proj/own.pas"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("proj/vendor/lib/a.pas")), source);
  EXPECT_EQ(ReadFile(Path("proj/own.pas")), "begin end.\n");
  // Standard input named as an excluded file passes through.
  r = Recaser({"--stdin-filepath", "proj/vendor/new.pas", "-"}, source);
  // The name alone decides: vendor/new.pas is not on disk, and the text comes back unconverted.
  EXPECT_EQ(r.out, source);
  // Classic mode says so.
  r = Recaser({"vendor/lib/a.pas"}, "", "proj");
  EXPECT_EQ(r.exit_code, 0);
  // The message gives the full path with symbolic links resolved, and the temporary directory may
  // itself be reached through a link, hence canonical.
  EXPECT_NE(r.out.find("Input file \"" + fs::canonical(Path("proj")).string() +
                       "/vendor/lib/a.pas\" is excluded by recaser.toml - skipped.\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(Path("proj/vendor/lib/a.fmt")));
}

// The sources alternate between the two trees, so settings and learned spellings must survive a
// switch to the other tree and back. The texts spell the same type in different case, which would
// show a spelling leaking across.
TEST_F(SettingsCli, SubtreesWithTheirOwnSettingsInOneRun) {
  Write("fp/recaser.toml", "[run]\nwords = \"fpc\"\n[case]\nreserved = \"upper\"\n");
  Write("tp/recaser.toml", "[case]\nuser = \"lower\"\n");
  const std::string a = "program a; var l: tstringlist; MyName: integer; begin end.\n";
  const std::string b = "PROGRAM b; VAR X: TSTRINGLIST; MYNAME: INTEGER; BEGIN END.\n";
  const std::vector<std::string> names = {"fp/a1.pas", "tp/b1.pas", "fp/a2.pas", "tp/b2.pas"};
  for (const std::string& name : names) Write(name, name[0] == 't' ? b : a);
  // Each source as a run of its own with its file would convert it, in
  // the order of the run: a1 and a2 share what they learn, b1 and b2 too.
  ASSERT_EQ(Recaser({"--in-place", names[0], names[1], names[2], names[3]}).exit_code, 0);
  std::vector<std::string> together;
  for (const std::string& name : names) together.push_back(ReadFile(Path(name)));
  // The run above rewrote the sources in place, so they must be restored before the separate runs.
  for (const std::string& name : names) Write(name, name[0] == 't' ? b : a);
  ASSERT_EQ(
      Recaser({"--in-place", "--config", "fp/recaser.toml", "fp/a1.pas", "fp/a2.pas"}).exit_code,
      0);
  ASSERT_EQ(
      Recaser({"--in-place", "--config", "tp/recaser.toml", "tp/b1.pas", "tp/b2.pas"}).exit_code,
      0);
  EXPECT_EQ(together[0], ReadFile(Path("fp/a1.pas")));
  EXPECT_EQ(together[1], ReadFile(Path("tp/b1.pas")));
  EXPECT_EQ(together[2], ReadFile(Path("fp/a2.pas")));
  EXPECT_EQ(together[3], ReadFile(Path("tp/b2.pas")));
  // Classic runs over directories, one tree reading its declarations first,
  // give each output as runs of their own would.
  Write("fp/recaser.toml", "[run]\nwords = \"fpc\"\ndeclarations = true\n");
  for (const std::string& name : names) Write(name, name[0] == 't' ? b : a);
  ASSERT_EQ(Recaser({"--recursive", "fp", "tp"}).exit_code, 0);
  std::vector<std::string> classic;
  for (const std::string& name : names)
    classic.push_back(ReadFile(Path(name.substr(0, name.size() - 3) + "fmt")));
  // The .fmt files of the joint run are still there. Without -o they would be kept, and the
  // comparison below would set them against themselves.
  ASSERT_EQ(Recaser({"-o", "--config", "fp/recaser.toml", "--recursive", "fp"}).exit_code, 0);
  ASSERT_EQ(Recaser({"-o", "--config", "tp/recaser.toml", "--recursive", "tp"}).exit_code, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(classic[i], ReadFile(Path(names[i].substr(0, names[i].size() - 3) + "fmt")));
  }
  EXPECT_NE(classic[0].find("var l: TStringList;"), std::string::npos) << classic[0];
  // The Free Pascal list knows TStringList; the built-in one does not.
  EXPECT_NE(together[0].find("VAR L: TStringList;"), std::string::npos) << together[0];
  EXPECT_NE(together[1].find("var X: tstringlist;"), std::string::npos) << together[1];
}

// Each bad file is tried in classic, in-place, check and filter mode. All must exit with 2, print
// one line of error and leave the source as it was, with no output file.
TEST_F(SettingsCli, BadSettingsStopTheRunBeforeAnything) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  // Positions are line and column, both counted from 1: in reserved = "lowercase" the value starts
  // at column 12. Messages are matched as prefixes, so an entry may stop early, as the last does
  // before the path.
  const std::vector<Case> cases = {
      {"recaser.toml", "[case]\nreserved = \"lowercase\"\n",
       "recaser.toml:2:12: unknown case action \"lowercase\" (expected list, upper, lower, "
       "first-upper, as-written, list-first-upper, lower-first-upper)"},
      {"recaser.toml", "[case]\nreserved = lower\n", "recaser.toml:2:12: "},
      {"recaser.toml", "[case]\nkeywords = \"lower\"\n",
       "recaser.toml:2:1: unknown key \"keywords\" in [case]"},
      {"recaser.toml", "[format]\n", "recaser.toml:1:2: unknown table \"format\""},
      {".recaser.toml", "[comments]\nbrace = 1\n",
       ".recaser.toml:2:9: [comments] brace must be true or false"},
      {"recaser.toml", "[spelling]\nkeep = [\"W Param\"]\n",
       "recaser.toml:2:9: keep entry \"W Param\" is not a word"},
      {"recaser.toml", "[spelling]\nexclude = \"vendor/\"\n",
       "recaser.toml:2:11: [spelling] exclude must be a list of strings"},
      {"recaser.toml", "[run]\nwords = \"missing.txt\"\n",
       "recaser.toml:2:9: word list \"missing.txt\": Can not find the word list \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A settings file left from the previous case could stand beside one with the other name, and
    // the run would then fail for having both.
    fs::remove_all(Path("proj"));
    Write("proj/" + c.name, c.text);
    Write("proj/A.PAS", "BEGIN END.\r\n");
    // The first element names its type so that the list has one to deduce; the bare braces after
    // it convert to that type.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"A.PAS"},
                                                 {"--in-place", "A.PAS"},
                                                 {"--check", "A.PAS"},
                                                 {"-"}}) {
      const RunResult r = Recaser(args, "BEGIN END.\r\n", "proj");
      EXPECT_EQ(r.exit_code, 2) << args[0];
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(r.err.rfind("recaser: " + c.message, 0), 0u) << r.err;
      // The first newline must be the last character, so the error is one line. An empty text
      // would pass here, with npos on both sides, but fails the prefix test above.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_EQ(r.out.find("Converting"), std::string::npos) << r.out;
      EXPECT_EQ(ReadFile(Path("proj/A.PAS")), "BEGIN END.\r\n");
      EXPECT_FALSE(fs::exists(Path("proj/A.FMT")));
    }
  }
  // Both names in one directory.
  Write("proj/recaser.toml", "");
  Write("proj/.recaser.toml", "");
  // A.PAS is still there from the last pass of the loop. Both settings files are empty, so the
  // error comes from their presence, not their content.
  const RunResult r = Recaser({"A.PAS"}, "", "proj");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "recaser: recaser.toml: .recaser.toml is there too; keep one of the two\n");
  // A settings file named by --config must be there.
  EXPECT_EQ(Recaser({"--config", "nothere.toml", "-"}, "").exit_code, 2);
}

TEST_F(SettingsCli, ShowAndDumpTheSettings) {
  Write("proj/recaser.toml",
        "[case]\nreserved = \"lower\"\n[run]\ndeclarations = true\n"
        "[spelling]\nkeep = [\"WParam\"]\nexclude = [\"vendor/\"]\n");
  // Neither source is written by this test: the settings are worked out from the names alone, and
  // an excluded one is still listed.
  RunResult r =
      Recaser({"--quiet", "--show-settings", "-ub", "sub/a.pas", "vendor/b.pas"}, "", "proj");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // -lr comes from the file and -ub from the command line; the other switches shown are the
  // defaults.
  EXPECT_EQ(r.out,
            "File: sub/a.pas\n"
            "Switches in force: -lr -ub -xd -xu -ep -db -s\n"
            "Word list: the table inside recaser\n"
            "Settings file: recaser.toml\n"
            "Declarations: read first\n"
            "Keep: WParam\n"
            "Exclude: vendor/\n"
            "File: vendor/b.pas (excluded)\n"
            "Switches in force: -lr -ub -xd -xu -ep -db -s\n"
            "Word list: the table inside recaser\n"
            "Settings file: recaser.toml\n"
            "Declarations: read first\n"
            "Keep: WParam\n"
            "Exclude: vendor/\n");
  // A directory named gets its own settings file.
  r = Recaser({"--quiet", "--show-settings", "proj"});
  EXPECT_NE(r.out.find("File: proj\nSwitches in force: -lr "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Settings file: proj/recaser.toml\n"), std::string::npos) << r.out;
  // A dumped file gives the same conversion when it is the settings file.
  r = Recaser({"--dump-config", "-fu", "-eb"}, "", "proj");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The dump holds the file's settings with the switches applied on top, so the expected text
  // comes from proj with the same two switches.
  const std::string expected = Filtered({"-fu", "-eb"}, "proj");
  Write("other/recaser.toml", r.out);
  EXPECT_EQ(Filtered({}, "other"), expected);
  EXPECT_NE(r.out.find("reserved = \"lower\"\n"), std::string::npos) << r.out;
  // The default action "list" followed by -fu gives this name, as in the table of actions in the
  // first test.
  EXPECT_NE(r.out.find("user = \"list-first-upper\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("keep = [\"WParam\"]\n"), std::string::npos) << r.out;
}

}  // namespace
