#include "shared/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/console.h"

namespace shared {
namespace {

struct Row {
  std::vector<const char*> switches;
  std::array<std::uint8_t, 4> actions;  // R, B, D, U
  std::uint8_t paren, brace, skip;
  int bad_lines;
};

TEST(SettingsTest, SwitchSequences) {
  const Row rows[] = {
      {{"-f"}, {5, 5, 5, 5}, 1, 0, 1, 0},
      {{"-f", "-l"}, {6, 6, 6, 6}, 1, 0, 1, 0},
      {{"-f", "-l", "-x"}, {0, 0, 0, 0}, 1, 0, 1, 0},
      {{"-ub"}, {0, 1, 0, 0}, 1, 0, 1, 0},
      {{"-urd"}, {1, 0, 1, 0}, 1, 0, 1, 0},
      {{"/U"}, {1, 1, 1, 1}, 1, 0, 1, 0},
      {{"-uq"}, {0, 0, 0, 0}, 1, 0, 1, 1},
      {{"-uqz"}, {0, 0, 0, 0}, 1, 0, 1, 2},
      {{"-n", "-lrr"}, {2, 4, 4, 4}, 1, 0, 1, 0},
      {{"-n", "-lr"}, {6, 4, 4, 4}, 1, 0, 1, 0},
      {{"-n", "-f", "-l"}, {2, 2, 2, 2}, 1, 0, 1, 0},
      {{"-dp"}, {0, 0, 0, 0}, 0, 0, 1, 0},
      {{"-epb"}, {0, 0, 0, 0}, 1, 1, 1, 0},
      {{"-eb", "-db"}, {0, 0, 0, 0}, 1, 0, 1, 0},
      {{"-e"}, {0, 0, 0, 0}, 1, 1, 1, 0},
      {{"-d"}, {0, 0, 0, 0}, 0, 0, 1, 0},
      {{"-epx"}, {0, 0, 0, 0}, 1, 0, 1, 1},
      {{"-o"}, {0, 0, 0, 0}, 1, 0, 0, 0},
      {{"-o", "-s"}, {0, 0, 0, 0}, 1, 0, 1, 0},
      {{"-o", "-sx"}, {0, 0, 0, 0}, 1, 0, 0, 1},
      {{"-q"}, {0, 0, 0, 0}, 1, 0, 1, 1},
      {{"-"}, {0, 0, 0, 0}, 1, 0, 1, 1},
      {{"-hx"}, {0, 0, 0, 0}, 1, 0, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.switches.front() + std::string(" ... ") + row.switches.back());
    ConversionSettings s;
    std::string printed;
    Console console(&printed);
    int bad = 0;
    for (const char* text : row.switches)
      if (ApplySwitch(text, s, console) == SwitchResult::Bad) ++bad;
    std::size_t lines = 0;
    for (std::size_t at = printed.find("Bad switch \""); at != std::string::npos;
         at = printed.find("Bad switch \"", at + 1))
      ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(row.bad_lines)) << printed;
    EXPECT_EQ(s.Actions, row.actions);
    EXPECT_EQ(s.ParenComments, row.paren);
    EXPECT_EQ(s.BraceComments, row.brace);
    EXPECT_EQ(s.SkipExisting, row.skip);
    EXPECT_EQ(bad > 0, row.bad_lines > 0);
    if (std::string(row.switches.back()) == "-uqz") {
      EXPECT_EQ(printed, "Bad switch \"-UQZ\" ignored.\r\nBad switch \"-UQZ\" ignored.\r\n");
    }
  }
}

TEST(SettingsTest, HelpSwitches) {
  for (const char* text : {"-?", "/?", "?", "-h", "-H", "/h", "/H", "x?"}) {
    ConversionSettings s;
    std::string printed;
    Console console(&printed);
    EXPECT_EQ(ApplySwitch(text, s, console), SwitchResult::Help) << text;
  }
}

}  // namespace
}  // namespace shared
