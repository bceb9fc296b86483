/*
 * Applies switches to a ConversionSettings and writes such settings back out as switches.
 * ApplySwitch upper-cases the text, lets its second character choose a handler and returns an
 * outcome, which ReportBadSwitch can print. The handlers check the whole switch before changing a
 * setting, so a bad one leaves the settings as they were. Action switches step through
 * kActionTransitionTable from the current action, so their order can matter; SettingsAsSwitches
 * searches the same table for letters that lead to each action.
 */
#include "shared/settings.h"

#include <array>
#include <string>
#include <vector>

#include "shared/buffer_search.h"
#include "shared/console.h"

namespace shared {
namespace {

// Each fault of `upper` earns a line of its own.
SwitchOutcome Bad(const std::string& upper, std::size_t faults = 1) {
  return {SwitchResult::Bad, upper, faults};
}

SwitchOutcome ApplyActionSwitch(const std::string& upper, ConversionSettings& settings) {
  // A letter's position here is its table column, and in kApply its index into settings.Actions,
  // so reordering either string changes what switches do. The lookup of upper[1] succeeds because
  // ApplySwitch sends only these five letters.
  static constexpr std::string_view kLetters = "XULFN";
  static constexpr std::string_view kApply = "RBDU";
  const std::size_t column = kLetters.find(upper[1]);
  auto step = [&](std::size_t class_index) {
    std::uint8_t& action = settings.Actions[class_index];
    // A patched action of 7 or more leaves words as written, so it steps
    // like AsWritten rather than reading past the table.
    const std::size_t row = action < kActionTransitionTable.size() ? action : 4;
    action = kActionTransitionTable[row][column];
  };
  if (upper.size() == 2) {
    for (std::size_t c = 0; c < 4; ++c) step(c);
    return {};
  }
  std::size_t faults = 0;
  for (std::size_t i = 2; i < upper.size(); ++i)
    if (kApply.find(upper[i]) == std::string_view::npos) ++faults;
  // In -XRZQ both Z and Q are faults, so nothing is stepped, not even R.
  if (faults != 0) return Bad(upper, faults);
  // Repeats count: -UBD steps Actions[1] and Actions[2] once each, while -URR steps Actions[0]
  // twice.
  for (std::size_t i = 2; i < upper.size(); ++i) step(kApply.find(upper[i]));
  return {};
}

SwitchOutcome ApplyCommentSwitch(const std::string& upper, ConversionSettings& settings) {
  const std::uint8_t value = upper[1] == 'E' ? 1 : 0;
  if (upper.size() == 2) {
    // No apply letter means both kinds, as the help screen says.
    settings.ParenComments = value;
    settings.BraceComments = value;
    return {};
  }
  std::size_t faults = 0;
  for (std::size_t i = 2; i < upper.size(); ++i)
    if (upper[i] != 'P' && upper[i] != 'B') ++faults;
  if (faults != 0) return Bad(upper, faults);
  for (std::size_t i = 2; i < upper.size(); ++i) {
    if (upper[i] == 'P')
      settings.ParenComments = value;
    else
      settings.BraceComments = value;
  }
  return {};
}

SwitchOutcome ApplyOptionSwitch(const std::string& upper, ConversionSettings& settings) {
  // No letter may follow O or S: -SX is one fault and leaves SkipExisting alone.
  if (upper.size() != 2) return Bad(upper);
  settings.SkipExisting = upper[1] == 'S' ? 1 : 0;
  return {};
}

}  // namespace

SwitchOutcome ApplySwitch(std::string_view text, ConversionSettings& settings) {
  const std::string upper = UpperCopy(text);
  if (upper == "?" || (upper.size() >= 2 && upper[1] == '?') || upper == "-H" || upper == "/H")
    return {SwitchResult::Help, {}, 0};
  if (upper.size() < 2) return Bad(upper);
  switch (upper[1]) {
    case 'X':
    case 'U':
    case 'L':
    case 'F':
    case 'N':
      return ApplyActionSwitch(upper, settings);
    case 'E':
    case 'D':
      return ApplyCommentSwitch(upper, settings);
    case 'O':
    case 'S':
      return ApplyOptionSwitch(upper, settings);
    default:
      return Bad(upper);
  }
}

void ReportBadSwitch(const SwitchOutcome& outcome, Console& console) {
  // For -XRZQ, with two faults, the same line showing the whole switch is written twice; a Help
  // outcome carries no faults and writes nothing.
  for (std::size_t i = 0; i < outcome.faults; ++i) {
    console.Write("Bad switch \"");
    console.Write(outcome.shown);
    console.Write("\" ignored.");
    console.WriteLineEnd();
    console.Flush();
  }
}

std::string SettingsAsSwitches(const ConversionSettings& settings) {
  static constexpr std::string_view kLetters = "xulfn";
  static constexpr std::string_view kApply = "rbdu";
  // The shortest run of action letters that leads from UseTable, the
  // default, to each action.
  std::array<std::string, kActionTransitionTable.size()> path;
  std::array<bool, kActionTransitionTable.size()> reached{};
  std::vector<std::size_t> queue = {0};
  reached[0] = true;
  // Breadth-first search from action 0: an action is marked when first reached, so its path is a
  // shortest one. The queue grows inside the loop, which is why it is walked by index.
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::size_t from = queue[next];
    for (std::size_t column = 0; column < kLetters.size(); ++column) {
      const std::size_t to = kActionTransitionTable[from][column];
      if (!reached[to]) {
        reached[to] = true;
        path[to] = path[from] + kLetters[column];
        queue.push_back(to);
      }
    }
  }
  std::string out;
  for (std::size_t c = 0; c < kApply.size(); ++c) {
    const std::uint8_t action = settings.Actions[c];
    // UseTable needs no step from the default, but is shown as "x".
    std::string letters(1, 'n');
    if (action == 0) {
      letters[0] = 'x';
    } else if (action < path.size()) {
      letters = path[action];
    }
    // Each letter becomes its own switch, because ApplyActionSwitch takes one action letter at a
    // time: a path of "ul" for class 1 gives -ub -lb, whereas -ulb would be refused for its L.
    for (char letter : letters) {
      if (!out.empty()) out += ' ';
      out += '-';
      out += letter;
      out += kApply[c];
    }
  }
  out += settings.ParenComments != 0 ? " -ep" : " -dp";
  out += settings.BraceComments != 0 ? " -eb" : " -db";
  out += settings.SkipExisting != 0 ? " -s" : " -o";
  return out;
}

void ShowHelp(Console& console) {
  for (std::string_view piece : kHelpText) {
    console.Write(piece);
    console.Flush();
  }
}

}  // namespace shared
