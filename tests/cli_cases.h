// Command-line cases that the Linux and the Windows programs must pass
// alike: tests/cli/shared_cases_test.cpp runs them on Linux and
// tests/windows/windows_cli_test.cpp on Windows (under Wine). A case is a
// fresh directory, the files put in it, and runs there one after another,
// each with the console bytes, the exit code and the files it must leave.
//
// What differs between the platforms is written as a placeholder, which
// each runner replaces (Expand) in arguments, texts and file names:
//   {D}    the case's directory, as the programs print it
//   {/}    the directory separator, "/" or "\"
//   {fmt}  the output extension of a source whose extension is in lower
//          case: ".fmt", or ".FMT" on Windows
//   {exe}  the file name retable looks for and configures: "recaser", or
//          "RECASER.EXE" on Windows
// File names in `files`, `before` and `after` are relative, with "/"; one
// that ends in "/" is a directory.
#ifndef RECASER_TESTS_CLI_CASES_H_
#define RECASER_TESTS_CLI_CASES_H_

#include <string>
#include <string_view>
#include <vector>

namespace cli_cases {

enum class Program { kRecaser, kRetable };

// Where a run's standard output goes.
enum class Output {
  kPipe,    // read by the test
  kFull,    // a device that is always full
  kClosed,  // closed when the program starts
};

struct File {
  std::string name;
  std::string bytes;
};

struct Run {
  std::vector<std::string> args;
  int exit_code = 0;
  // Standard output, after the banner of a classic run (checked by itself),
  // and standard error.
  std::string out;
  std::string err;
  bool classic = true;
  Program program = Program::kRecaser;
  Output stdout_to = Output::kPipe;
  std::vector<File> before;  // written just before the run
  std::vector<File> after;   // what these files hold after it
  // Every name below the case's directory after the run, in byte order, "/"
  // between folders, each followed by a space; empty: not looked at.
  std::string listing;
  // The program runs as a copy of its own, in a folder that holds nothing
  // else, with an empty PATH: nothing is found but in the case's directory.
  bool own_copy = false;
};

struct Case {
  std::string name;  // a test name: letters only
  std::vector<File> files;
  std::vector<Run> runs;
};

struct Platform {
  std::string dir;
  std::string separator;
  std::string lower_fmt;
  std::string recaser_file;
};

inline std::string Expand(std::string_view text, const Platform& platform) {
  const std::pair<std::string_view, const std::string*> names[] = {
      {"{D}", &platform.dir},
      {"{/}", &platform.separator},
      {"{fmt}", &platform.lower_fmt},
      {"{exe}", &platform.recaser_file}};
  std::string expanded;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [name, value] : names) {
      if (text.substr(i, name.size()) != name) continue;
      expanded += *value;
      i += name.size();
      replaced = true;
      break;
    }
    if (!replaced) expanded += text[i++];
  }
  return expanded;
}

inline std::string Repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

inline const std::string kDashes(79, '-');

inline std::string Banner(Program program, std::string_view version) {
  if (program == Program::kRecaser) {
    return "\r\nRecaser version " + std::string(version) +
           " - Pascal source case converter, (c) 2026 The Recaser authors\r\n" + kDashes + "\r\n\n";
  }
  return "\r\nRetable version " + std::string(version) +
         " - Recaser configuration program, (c) 2026 The Recaser authors\r\n" + kDashes +
         "\r\n\nTokenizes RECASER.TXT into {exe} . . . \r\n\r\n";
}

// The classic help screen, byte for byte.
inline std::string HelpText() {
  return "Syntax :   Recaser [switch...] sourcefile [[switch...] [sourcefile]...]\r\n\n"
         "Switches : [action[apply...]] [option...]             start switch with - or /\r\n\n"
         "  action   -u  Convert to upperCase.          apply   r  Reserved words.\r\n"
         "           -l  Convert to lowerCase.                  b  Borland identifiers.\r\n"
         "           -f  UpperCase first character.             u  User identifiers.\r\n"
         "           -n  Do not convert.                        d  Compiler directives.\r\n"
         "           -x  Default settings (use table).       none  Apply to all above.\r\n\n"
         "  action   -e  Enable comment parsing.        apply   p  Parenthese comments.\r\n"
         "           -d  Disable comment parsing.               b  Brace comments.\r\n"
         "                                                   none  Both comments.\r\n"
         "  option   -o  Overwrite destination files.\r\n"
         "           -s  Skip existing destination files.\r\n\n"
         "Default :  input extension   .PAS     (changable, wildcards allowed)\r\n"
         "           output extension  .FMT     (unchangable)\r\n\n";
}

// The progress lines of converting {D}/`name`, `lines` lines long.
inline std::string Converted(const std::string& name, int lines) {
  const std::string shown = "Converting {D}{/}" + name + " ";
  std::string text = shown + "(0)\r";
  for (int count = 16; count < lines; count += 16)
    text += shown + "(" + std::to_string(count) + ")\r";
  return text + shown + "(" + std::to_string(lines) + " lines)\r\n";
}

// A classic run: the banner first, then `out`.
inline Run Classic(std::vector<std::string> args, int exit_code, std::string out) {
  Run run;
  run.args = std::move(args);
  run.exit_code = exit_code;
  run.out = std::move(out);
  return run;
}

// A Unix-mode run: no banner, results on standard output.
inline Run Unix(std::vector<std::string> args, int exit_code, std::string out,
                std::string err = "") {
  Run run = Classic(std::move(args), exit_code, std::move(out));
  run.err = std::move(err);
  run.classic = false;
  return run;
}

inline std::vector<Case> RecaserClassicCases() {
  const std::string help = HelpText();
  std::vector<Case> cases;
  cases.push_back(
      {"HelpScreen",
       {},
       {Classic({}, 0, help), Classic({"-?"}, 0, help), Classic({"/?"}, 0, help),
        Classic({"-h"}, 0, help), Classic({"/H"}, 0, help),
        // The help switch ends the run where it stands.
        Classic({"x", "-H", "y"}, 0, "Can not find \"{D}{/}x.PAS\" skipped.\r\n" + help),
        Classic({"x", "/h", "y"}, 0, "Can not find \"{D}{/}x.PAS\" skipped.\r\n" + help)}});
  // "/" starts a switch as "-" does; a bad one is reported once for each
  // of its letters that is not a switch of its own.
  cases.push_back({"BadSwitchesAreIgnored",
                   {},
                   {Classic({"-u", "-q", "-uqz", "/u", "/uqz", "-sx"}, 0,
                            "Bad switch \"-Q\" ignored.\r\n"
                            "Bad switch \"-UQZ\" ignored.\r\nBad switch \"-UQZ\" ignored.\r\n"
                            "Bad switch \"/UQZ\" ignored.\r\nBad switch \"/UQZ\" ignored.\r\n"
                            "Bad switch \"-SX\" ignored.\r\n"
                            "Nothing to do!\r\n")}});
  cases.push_back({"MissingSpecifications",
                   {},
                   {Classic({"missing", "nodir{/}x.pas", "", "nodir/y"}, 1,
                            "Can not find \"{D}{/}missing.PAS\" skipped.\r\n"
                            "Can not find \"{D}{/}nodir{/}x.pas\" skipped.\r\n"
                            "Can not find \"\" skipped.\r\n"
                            "Can not find \"{D}{/}nodir{/}y.PAS\" skipped.\r\n"
                            "Nothing to do!\r\n")}});
  // Every way of naming one file reaches it under one full name; "A."
  // means the name without an extension.
  std::vector<Run> path_runs;
  for (const char* spec :
       {"{D}{/}sub{/}A.PAS", "sub/a", "sub{/}.{/}..{/}sub{/}A", "{D}/sub//a.pas"}) {
    path_runs.push_back(Classic({"-o", spec}, 0, Converted("sub{/}A.PAS", 0)));
    path_runs.back().after = {{"sub/A.FMT", "begin end."}};
  }
  path_runs.push_back(
      Classic({"sub{/}a."}, 1, "Can not find \"{D}{/}sub{/}a.\" skipped.\r\nNothing to do!\r\n"));
  cases.push_back({"PathForms", {{"sub/", ""}, {"sub/A.PAS", "BEGIN end."}}, path_runs});
  // Every kind of line end counts; the output is NAME.FMT beside the
  // source, in the case of the source's extension where the platform's
  // names have case.
  Run progress =
      Classic({"FORTY", "ends"}, 0, Converted("forty.pas", 40) + Converted("ENDS.PAS", 3));
  progress.after = {{"forty{fmt}", Repeat("WriteLn;\r\n", 40)}};
  progress.listing = "ENDS.FMT ENDS.PAS forty{fmt} forty.pas ";
  cases.push_back({"ProgressLinesAndOutputName",
                   {{"forty.pas", Repeat("writeln;\r\n", 40)}, {"ENDS.PAS", "a\nb\rc\r\nd"}},
                   {progress, Classic({"-o", "ends.pas"}, 0, Converted("ENDS.PAS", 3))}});
  return cases;
}

inline std::vector<Case> RecaserSkipAndSwitchCases() {
  std::vector<Case> cases;
  Run skip = Classic({"*.*"}, 0,
                     "Input file \"{D}{/}A.FMT\" has output extension .FMT - skipped.\r\n"
                     "Output file \"{D}{/}A.FMT\" exists - skipped.\r\n" +
                         Converted("NOEXT", 0));
  skip.after = {{"A.FMT", "old"}, {"NOEXT.FMT", "begin"}};
  Run overwrite = Classic({"-o", "a", "noext."}, 0, Converted("A.PAS", 0) + Converted("NOEXT", 0));
  overwrite.after = {{"A.FMT", "begin end."}};
  // A directory where the output would go is no output: error 5, the
  // source as it was, nothing left behind.
  Run directory = Classic({"b"}, 5, "Runtime error 005 at creating {D}{/}B.FMT.\r\n");
  directory.before = {{"B.FMT/", ""}, {"B.PAS", "x"}};
  directory.after = {{"B.PAS", "x"}};
  Run directory_overwrite = directory;
  directory_overwrite.args = {"-o", "b"};
  directory_overwrite.before = {};
  directory_overwrite.listing = "A.FMT A.PAS B.FMT B.PAS NOEXT NOEXT.FMT ";
  cases.push_back({"SkipRules",
                   {{"A.PAS", "BEGIN end."}, {"A.FMT", "old"}, {"NOEXT", "Begin"}},
                   {skip, overwrite, directory, directory_overwrite}});

  // Matching is case-insensitive, in byte order, and takes files only.
  cases.push_back({"Wildcards",
                   {{"b.pas", "Begin"},
                    {"A.PAS", "Begin"},
                    {"c.Pas", "Begin"},
                    {"ab.pas", "Begin"},
                    {"d.txt", "Begin"},
                    {"longername.pas", "Begin"},
                    {"dir.pas/", ""}},
                   {Classic({"?.pas"}, 0,
                            Converted("A.PAS", 0) + Converted("b.pas", 0) + Converted("c.Pas", 0)),
                    Classic({"-o", "*"}, 0,
                            Converted("A.PAS", 0) + Converted("ab.pas", 0) + Converted("b.pas", 0) +
                                Converted("c.Pas", 0) + Converted("longername.pas", 0))}});

  const std::string unicode =
      "Gr\xc3\xb6\xc3\x9f"
      "e-\xe6\x97\xa5\xe6\x9c\xac";  // Größe-日本
  Run unicode_found = Classic({"gr*"}, 0, Converted(unicode + ".pas", 0));
  unicode_found.after = {{unicode + "{fmt}", "begin end."}};
  cases.push_back(
      {"NamesOutsideTheAsciiRange",
       {{unicode + ".pas", "BEGIN end."}},
       {unicode_found, Classic({unicode + ".pas"}, 0,
                               "Output file \"{D}{/}" + unicode + "{fmt}\" exists - skipped.\r\n" +
                                   "Nothing to do!\r\n")}});

  // Switches apply to the files after them, with either switch character;
  // a Ctrl-Z ends the conversion, and it and all after it are copied.
  const std::string mixed = "Begin WriteLn(MyVar) End.";
  const std::vector<File> switched = {{"A.FMT", "BEGIN WRITELN(MYVAR) END."},
                                      {"B.FMT", "begin writeln(myvar) end."},
                                      {"C.FMT", "begin WriteLn(MyVar) end."},
                                      {"Z.FMT", std::string("begin\x1a"
                                                            "BEGIN\r\n\x1a",
                                                            14)}};
  const std::string all =
      Converted("A.PAS", 0) + Converted("B.PAS", 0) + Converted("C.PAS", 0) + Converted("Z.PAS", 0);
  const std::vector<File> sources = {{"A.PAS", mixed},
                                     {"B.PAS", mixed},
                                     {"C.PAS", mixed},
                                     {"Z.PAS", std::string("BEGIN\x1a"
                                                           "BEGIN\r\n\x1a",
                                                           14)}};
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"-u", "a.pas", "-l", "b.pas", "-x", "c", "z"},
           std::vector<std::string>{"/u", "a.pas", "-l", "b.pas", "/x", "c", "z", "-o"},
       }) {
    Run run = Classic(args, 0, all);
    run.after = switched;
    cases.push_back({args[0] == "-u" ? "SwitchesAndCtrlZ" : "SlashSwitches", sources, {run}});
  }
  return cases;
}

inline std::vector<Case> UnixModeCases() {
  std::vector<Case> cases;
  // Names as given, with either separator; a source is replaced whole,
  // nothing left beside it; a converted tree checks clean; diffs name
  // files with "/", as patch takes them.
  const std::string source = "BEGIN WriteLn(x) END.\r\n";
  const std::string converted = "begin WriteLn(x) end.\r\n";
  Run in_place = Unix({"--in-place", "a", "sub{/}b.pas"}, 0, "");
  in_place.after = {{"A.PAS", converted}, {"sub/B.pas", converted}};
  in_place.listing = "A.PAS sub sub/B.pas ";
  Run diff = Unix({"--diff", ".{/}sub{/}C.pas"}, 1,
                  "--- a/sub/C.pas\n+++ b/sub/C.pas\n@@ -1 +1 @@\n-" + source + "+" + converted);
  diff.before = {{"sub/C.pas", source}};
  diff.after = {{"sub/C.pas", source}};
  cases.push_back(
      {"UnixModes",
       {{"A.PAS", source}, {"sub/", ""}, {"sub/B.pas", source}},
       {Unix({"--check", "A.PAS", "sub{/}*.pas", "sub/b"}, 1, "A.PAS\nsub{/}B.pas\nsub/B.pas\n"),
        in_place, Unix({"--check", "--recursive", "."}, 0, ""), diff}});

  // A result that cannot be written whole is a failure: the reason on
  // standard error and exit code 3, the source as it was. Help and version
  // texts are results too, for both programs.
  const std::string full = "recaser: standard output: No space left on device\n";
  const std::string closed = "recaser: standard output: Bad file descriptor\n";
  const std::string retable_full = "retable: standard output: No space left on device\n";
  struct Row {
    std::vector<std::string> args;
    Output to;
    std::string err;
    Program program = Program::kRecaser;
  } rows[] = {
      {{"--diff", "A.PAS"}, Output::kFull, full},
      {{"--check", "A.PAS"}, Output::kFull, full},
      {{"--help"}, Output::kFull, full},
      {{"-?"}, Output::kFull, full},
      {{}, Output::kFull, full},
      {{"--diff", "A.PAS"}, Output::kClosed, closed},
      {{"--version"}, Output::kClosed, closed},
      {{"--help"}, Output::kFull, retable_full, Program::kRetable},
      {{"--version"}, Output::kFull, retable_full, Program::kRetable},
      {{"-?"}, Output::kFull, retable_full, Program::kRetable},
      {{"--help"},
       Output::kClosed,
       "retable: standard output: Bad file descriptor\n",
       Program::kRetable},
  };
  std::vector<Run> runs;
  for (const Row& row : rows) {
    runs.push_back(Unix(row.args, 3, "", row.err));
    runs.back().stdout_to = row.to;
    runs.back().program = row.program;
    runs.back().after = {{"A.PAS", source}};
  }
  runs.back().listing = "A.PAS ";
  cases.push_back({"ResultsThatCannotBeWritten", {{"A.PAS", source}}, runs});
  return cases;
}

inline std::vector<Case> RetableCases() {
  // What retable needs is looked for before anything is read or written:
  // the word list first, then the executable; help and a usage error need
  // neither.
  Run no_words = Classic(
      {"-u"}, 1, "Can not find identifier file RECASER.TXT - must be in current directory.\r\n");
  Run no_executable = Classic(
      {}, 1, "Can not find Recaser executable file {exe} - must be in current directory.\r\n");
  no_executable.before = {{"RECASER.TXT", "program\r\n"}};
  Run help = Classic({"-u", "-?"}, 0, HelpText());
  Run not_a_switch = Unix({"-u", "mywords.txt"}, 2, "",
                          "retable: \"mywords.txt\" is not a switch; a word list is given with "
                          "--words FILE\nTry 'retable --help'.\n");
  std::vector<Run> runs = {no_words, no_executable, help, not_a_switch};
  for (Run& run : runs) {
    run.program = Program::kRetable;
    run.own_copy = true;
  }
  runs.back().listing = "RECASER.TXT ";
  return {{"RetableStopsBeforeAnything", {}, runs}};
}

// Every case, in the order they run.
inline std::vector<Case> AllCases() {
  std::vector<Case> cases = RecaserClassicCases();
  for (auto more : {RecaserSkipAndSwitchCases, UnixModeCases, RetableCases}) {
    for (Case& c : more()) cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace cli_cases

#endif  // RECASER_TESTS_CLI_CASES_H_
