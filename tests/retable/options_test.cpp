#include "retable/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/platform.h"

namespace retable {
namespace {

TEST(RetableOptionsTest, LongOptionsAndSwitches) {
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> switches;
    bool help, version;
    const char* error;
  } rows[] = {
      {{"-ur", "--help", "-o"}, {"-ur", "-o"}, true, false, ""},
      {{"--version"}, {}, false, true, ""},
      // "--" alone and "-" stay switches, as they always were.
      {{"--", "-"}, {"--", "-"}, false, false, ""},
      {{"--wordz", "--help"}, {}, true, false, "unknown option --wordz"},
      // An option's value is taken whole, whatever it looks like.
      {{"--words", "--help", "-u"}, {"-u"}, false, false, ""},
      // A malformed switch is still a switch (it is reported and ignored);
      // a name is none, nor is an empty argument.
      {{"-zz", "/u"}, {"-zz", "/u"}, false, false, ""},
      {{"-u", "mywords.txt", "other"},
       {"-u"},
       false,
       false,
       "\"mywords.txt\" is not a switch; a word list is given with --words FILE"},
      {{""}, {}, false, false, "\"\" is not a switch; a word list is given with --words FILE"},
  };
  const PathProbe probe = [](std::string_view a) { return a == "/x.txt"; };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front());
    const RetableCommandLine line = ParseRetableCommandLine(row.args, probe);
    EXPECT_EQ(line.switches, row.switches);
    EXPECT_EQ(line.options.help, row.help);
    EXPECT_EQ(line.options.version, row.version);
    EXPECT_EQ(line.error, row.error);
  }
  // Where "/" separates directories, a path, or the name of a file that is
  // there, is no switch either.
  if (!shared::kDosRules) {
    for (const std::string arg : {"/home/me/mywords.txt", "/x.txt"}) {
      const std::vector<std::string> args = {arg};
      EXPECT_EQ(ParseRetableCommandLine(args, probe).error,
                "\"" + arg + "\" is not a switch; a word list is given with --words FILE");
    }
  }
  EXPECT_NE(RetableHelpText().find("\n  --version"), std::string::npos);
  const std::vector<std::string> args = {"--output=/tmp/r", "--words", "fpc", "-lu"};
  const RetableCommandLine line = ParseRetableCommandLine(args, probe);
  EXPECT_EQ(line.options.output, "/tmp/r");
  EXPECT_EQ(line.options.words, "fpc");
  EXPECT_EQ(line.switches, std::vector<std::string>{"-lu"});
}

}  // namespace
}  // namespace retable
