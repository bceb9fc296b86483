#include "retable/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.front());
    const RetableCommandLine line = ParseRetableCommandLine(row.args);
    EXPECT_EQ(line.switches, row.switches);
    EXPECT_EQ(line.options.help, row.help);
    EXPECT_EQ(line.options.version, row.version);
    EXPECT_EQ(line.error, row.error);
  }
  EXPECT_NE(RetableHelpText().find("\n  --version"), std::string::npos);
  const std::vector<std::string> args = {"--output=/tmp/r", "--words", "fpc", "-lu"};
  const RetableCommandLine line = ParseRetableCommandLine(args);
  EXPECT_EQ(line.options.output, "/tmp/r");
  EXPECT_EQ(line.options.words, "fpc");
  EXPECT_EQ(line.switches, std::vector<std::string>{"-lu"});
}

}  // namespace
}  // namespace retable
