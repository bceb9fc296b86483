/*
 * Checks how arguments are sorted into switches, file specifications, filters and long options,
 * and which error is kept. Most tests are tables of rows: ParseCommandLine gets the row's
 * arguments and a probe that answers from a fixed set, so the result does not depend on the disk.
 * Render flattens the parsed line into one string, so that one comparison covers kind, order and
 * error. The last test alone tries the real probe, in a temporary directory.
 */
#include "recaser/command_line.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shared/long_options.h"
#include "test_util.h"

namespace recaser {
namespace {

// "S:" switch, "F:" file specification, "-:" filter; "!error" at the end.
std::string Render(const CommandLine& line) {
  std::string text;
  for (const Argument& a : line.arguments) {
    if (!text.empty()) text += " ";
    text += a.kind == ArgumentKind::Switch ? "S:" : a.kind == ArgumentKind::Filter ? "-:" : "F:";
    text += a.text;
  }
  // The space is added even when no argument came before, hence expected texts such as " !unknown
  // option --bad".
  if (!line.error.empty()) text += " !" + line.error;
  return text;
}

// "/tmp/a.pas" is not in the set but counts as a file because of its second "/", while "/u" has
// neither a second "/" nor an entry and is a switch. After the first "--" even "--quiet" and
// another "--" are files, but "-" is still the filter.
TEST(CommandLineTest, WhichArgumentsAreSwitches) {
  // What exists on the fake file system, as the probe would answer.
  const std::set<std::string> existing = {"/", "/tmp", "/x", "/src.pas", "/LIB"};
  const PathProbe probe = [&](std::string_view a) { return existing.count(std::string(a)) > 0; };
  struct Row {
    std::vector<std::string> args;
    const char* expected;
  } rows[] = {
      {{"-u", "/u", "/?", "/ep", "/h"}, "S:-u S:/u S:/? S:/ep S:/h"},
      {{"/tmp/a.pas", "/home/me/x.pas"}, "F:/tmp/a.pas F:/home/me/x.pas"},
      // No second "/", but the name exists (as given or as a file pattern).
      {{"/", "/tmp", "/x", "/src.pas", "/LIB"}, "F:/ F:/tmp F:/x F:/src.pas F:/LIB"},
      {{"-", "a", "-", "-l"}, "-:- F:a -:- S:-l"},
      {{"--", "-x.pas", "/u", "--quiet", "-"}, "F:-x.pas F:/u F:--quiet -:-"},
      {{""}, "F:"},
      {{"x", "--", "--"}, "F:x F:--"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(Render(ParseCommandLine(row.args, probe)), row.expected);
  }
}

// As a hook calls it: its own options, the user's, then file names, any of
// which may start with "-".
TEST(CommandLineTest, ExistingFilesAreFiles) {
  // The option works on arguments before it as well: "-x.pas" is a file in the second row though
  // "--existing-files" follows. In the third row the first "-u" is the value of --words, so just
  // one "-u" is left to be a file. After "--" the option is itself a file name and has no effect,
  // which leaves "-x.pas" a switch.
  const std::set<std::string> files = {"-x.pas", "--y.pas", "-u"};
  const PathProbe none = [](std::string_view) { return false; };
  const PathProbe file = [&](std::string_view a) { return files.count(std::string(a)) > 0; };
  struct Row {
    std::vector<std::string> args;
    const char* expected;
  } rows[] = {
      {{"--check", "--existing-files", "-l", "a.pas", "-x.pas", "--y.pas"},
       "S:-l F:a.pas F:-x.pas F:--y.pas"},
      {{"-x.pas", "--existing-files", "-"}, "F:-x.pas -:-"},
      {{"--words", "-u", "--existing-files", "-u"}, "F:-u"},
      {{"-x.pas", "--", "--existing-files"}, "S:-x.pas F:--existing-files"},
      {{"-x.pas", "--y.pas"}, "S:-x.pas !unknown option --y.pas"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    // The first probe finds nothing, so a name that starts with "-" can become a file only through
    // the second one.
    EXPECT_EQ(Render(ParseCommandLine(row.args, none, file)), row.expected);
  }
}

// Long options set flags and leave no argument behind. An error does not drop the files around it,
// and of two errors the first is kept: "--bad" is reported, "--worse" is not.
TEST(CommandLineTest, LongOptions) {
  const PathProbe none = [](std::string_view) { return false; };
  struct Row {
    std::vector<std::string> args;
    const char* expected;
  } rows[] = {
      {{"--quiet", "a", "--recursive"}, "F:a"},
      {{"--frobnicate", "a"}, "F:a !unknown option --frobnicate"},
      {{"--quiet=yes"}, " !option --quiet takes no value"},
      {{"--check", "--diff"}, " !--in-place, --check and --diff exclude one another"},
      {{"--in-place", "--check"}, " !--in-place, --check and --diff exclude one another"},
      {{"--bad", "--worse"}, " !unknown option --bad"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    const std::string rendered = Render(ParseCommandLine(row.args, none));
    EXPECT_EQ(rendered, row.expected);
  }
  const CommandLine line = ParseCommandLine(
      std::vector<std::string>{"--quiet", "--recursive", "--help", "--version"}, none);
  EXPECT_TRUE(line.options.quiet && line.options.recursive && line.options.help &&
              line.options.version);
  EXPECT_FALSE(line.options.in_place || line.options.check || line.options.diff);
}

// A "-" filter or one of --quiet, --check, --diff and --in-place turns the mode on; --recursive
// alone does not. After "--" the text "--check" is a file name, so that row is true only where a
// "-" follows.
TEST(CommandLineTest, UnixMode) {
  const PathProbe none = [](std::string_view) { return false; };
  struct Row {
    std::vector<std::string> args;
    bool unix_mode;
  } rows[] = {
      {{"-u", "a", "/o", "b"}, false},
      {{"a", "--recursive"}, false},
      {{"-"}, true},
      {{"--quiet", "a"}, true},
      {{"--check"}, true},
      {{"--diff"}, true},
      {{"--in-place"}, true},
      {{"--", "--check", "-"}, true},
      {{"--", "--check"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front());
    EXPECT_EQ(ParseCommandLine(row.args, none).UnixMode(), row.unix_mode);
    // AsksForUnixMode takes the arguments as main gets them, with the program name first, and must
    // give the same answer as the full parse. The pointers stay valid because row.args outlives
    // argv.
    std::vector<const char*> argv = {"recaser"};
    for (const std::string& arg : row.args) argv.push_back(arg.c_str());
    EXPECT_EQ(AsksForUnixMode(static_cast<int>(argv.size()), argv.data()), row.unix_mode);
  }
}

// A table of an imagined program shows values after "=" and as the next
// argument.
TEST(CommandLineTest, OptionsWithValues) {
  struct Options {
    std::string words;
  };
  using Option = shared::LongOption<Options>;
  const Option table[] = {
      {"words", "FILE", "word list", [](Options& o, std::string_view v) { o.words = v; }}};
  const std::vector<std::string> args = {"--words", "a.txt", "--words=b.txt", "--words"};
  Options options;
  // The index goes in as the option's place and comes out as the last argument used: 0 becomes 1
  // when the value is the next argument.
  std::size_t i = 0;
  EXPECT_EQ(shared::ApplyLongOption<Options>(table, args, i, options), "");
  EXPECT_EQ(i, 1u);
  EXPECT_EQ(options.words, "a.txt");
  i = 2;
  EXPECT_EQ(shared::ApplyLongOption<Options>(table, args, i, options), "");
  EXPECT_EQ(options.words, "b.txt");
  // The last "--words" has no argument after it, so the call must return an error instead of
  // reading past the end.
  i = 3;
  EXPECT_EQ(shared::ApplyLongOption<Options>(table, args, i, options),
            "option --words needs a value");
  EXPECT_EQ(shared::LongOptionsHelp<Options>(table), "  --words FILE        word list\n");
}

TEST(CommandLineTest, ProbeOnTheRealFileSystem) {
  test_util::ScopedTempDir dir;
  test_util::WriteFile(dir.Join("Prog.pas"), "");
  std::filesystem::create_directory(dir.Join("sub"));
  EXPECT_TRUE(NamesExistingPath(dir.Join("Prog.pas")));
  // Neither the letter case nor the missing extension keeps "PROG" from matching Prog.pas.
  EXPECT_TRUE(NamesExistingPath(dir.Join("PROG")));  // as a specification
  EXPECT_TRUE(NamesExistingPath(dir.Join("P*")));
  EXPECT_TRUE(NamesExistingPath(dir.Join("sub")));
  EXPECT_TRUE(NamesExistingPath("/"));
  EXPECT_FALSE(NamesExistingPath(dir.Join("other")));
}

}  // namespace
}  // namespace recaser
