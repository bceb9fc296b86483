/*
 * Checks how command-line switches change the conversion settings, what is reported for bad ones,
 * and that settings can be written out as switches again. ApplySwitch changes the settings it is
 * given, so the switches of a row build on each other and their order counts. The last test closes
 * the circle: SettingsAsSwitches produces text, and applying that text to default settings must
 * give equal settings.
 */
#include "shared/settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shared/console.h"

namespace shared {
namespace {

struct Row {
  std::vector<const char*> switches;
  // One action code for each word group. A switch without group letters sets all four.
  std::array<std::uint8_t, 4> actions;  // R, B, D, U
  std::uint8_t paren, brace, skip;
  // Counts the lines printed, not the switches: "-uqz" is one bad switch with two faults and
  // prints two lines.
  int bad_lines;
};

TEST(SettingsTest, SwitchSequences) {
  // The result of a switch can depend on the action already set. After "-n" a group holds 4; "-lr"
  // takes R to 6, and the second "r" of "-lrr" applies the switch once more and takes it to 2. A
  // fault can also keep a switch from taking effect: "-sx" leaves SkipExisting at 0 after "-o".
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
    // Each row starts from the defaults: actions 0, ParenComments 1, BraceComments 0 and
    // SkipExisting 1.
    ConversionSettings s;
    std::string printed;
    Console console(&printed);
    int bad = 0;
    for (const char* text : row.switches) {
      const SwitchOutcome outcome = ApplySwitch(text, s);
      ReportBadSwitch(outcome, console);
      if (outcome.result == SwitchResult::Bad) ++bad;
    }
    std::size_t lines = 0;
    for (std::size_t at = printed.find("Bad switch \""); at != std::string::npos;
         at = printed.find("Bad switch \"", at + 1))
      ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(row.bad_lines)) << printed;
    EXPECT_EQ(s.Actions, row.actions);
    EXPECT_EQ(s.ParenComments, row.paren);
    EXPECT_EQ(s.BraceComments, row.brace);
    EXPECT_EQ(s.SkipExisting, row.skip);
    // Only presence can be compared, because bad counts switches and bad_lines counts faults.
    EXPECT_EQ(bad > 0, row.bad_lines > 0);
    if (std::string(row.switches.back()) == "-uqz") {
      EXPECT_EQ(printed, "Bad switch \"-UQZ\" ignored.\r\nBad switch \"-UQZ\" ignored.\r\n");
    }
  }
}

TEST(SettingsTest, HelpSwitches) {
  // A "?" in second place asks for help even without a switch character before it, as in "x?".
  for (const char* text : {"-?", "/?", "?", "-h", "-H", "/h", "/H", "x?"}) {
    ConversionSettings s;
    const SwitchOutcome outcome = ApplySwitch(text, s);
    EXPECT_EQ(outcome.result, SwitchResult::Help) << text;
    EXPECT_EQ(outcome.faults, 0u) << text;
  }
}

// The switches shown for any settings give those settings back when applied
// to the defaults, as retable applies its switches.
TEST(SettingsTest, SettingsAsSwitchesGiveTheSettingsBack) {
  EXPECT_EQ(SettingsAsSwitches(ConversionSettings{}), "-xr -xb -xd -xu -ep -db -s");
  EXPECT_EQ(SettingsAsSwitches(ConversionSettings{{1, 5, 6, 4}, 0, 1, 0}),
            "-ur -fb -ld -fd -nu -dp -eb -o");
  // Runs through the action codes 0 to 6, with B taking them in reverse so that the groups differ,
  // each with the eight combinations of the other three settings.
  for (std::uint8_t action = 0; action < 7; ++action) {
    for (int comments = 0; comments < 8; ++comments) {
      ConversionSettings wanted;
      wanted.Actions = {action, static_cast<std::uint8_t>(6 - action), action, 0};
      // The three low bits of comments are the three flags: 5 gives ParenComments 1, BraceComments
      // 0 and SkipExisting 1.
      wanted.ParenComments = comments & 1;
      wanted.BraceComments = (comments >> 1) & 1;
      wanted.SkipExisting = (comments >> 2) & 1;
      const std::string shown = SettingsAsSwitches(wanted);
      SCOPED_TRACE(shown);
      ConversionSettings s;
      std::istringstream in(shown);
      // Splitting at the blanks yields the switches one by one, as separate arguments would
      // arrive.
      for (std::string text; in >> text;) {
        const SwitchOutcome outcome = ApplySwitch(text, s);
        EXPECT_EQ(outcome.result, SwitchResult::Applied);
        EXPECT_EQ(outcome.faults, 0u);
      }
      EXPECT_EQ(s, wanted);
    }
  }
  // A patched action byte past the table leaves words as written.
  EXPECT_EQ(SettingsAsSwitches(ConversionSettings{{9, 0, 0, 0}, 1, 0, 1}).substr(0, 4), "-nr ");
}

}  // namespace
}  // namespace shared
