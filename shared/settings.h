// The switch grammar shared by both programs, and the help screen.
#ifndef RECASER_SHARED_SETTINGS_H_
#define RECASER_SHARED_SETTINGS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/identifier_table.h"

namespace shared {

class Console;

/// Rows: current CaseAction; columns: the letter's position in "XULFN" (the
/// last two columns are never selected).
inline constexpr std::array<std::array<std::uint8_t, 7>, 7> kActionTransitionTable = {{
    {0, 1, 2, 5, 4, 5, 6},
    {0, 1, 2, 1, 4, 5, 6},
    {0, 1, 2, 6, 4, 5, 6},
    {0, 1, 6, 3, 4, 5, 6},
    {0, 1, 6, 6, 4, 5, 6},
    {0, 1, 6, 5, 4, 5, 6},
    {0, 1, 2, 3, 4, 5, 6},
}};

inline constexpr std::array<std::string_view, 5> kHelpText = {
    "Syntax :   Recaser [switch...] sourcefile [[switch...] [sourcefile]...]\r\n\n"
    "Switches : [action[apply...]] [option...]             start switch with - or /\r\n\n"
    "  action   -u  Convert to upperCase.          apply   r  Reserved words.\r\n",
    "           -l  Convert to lowerCase.                  b  Borland identifiers.\r\n"
    "           -f  UpperCase first character.             u  User identifiers.\r\n"
    "           -n  Do not convert.                        d  Compiler directives.\r\n",
    "           -x  Default settings (use table).       none  Apply to all above.\r\n\n"
    "  action   -e  Enable comment parsing.        apply   p  Parenthese comments.\r\n"
    "           -d  Disable comment parsing.               b  Brace comments.\r\n",
    "                                                   none  Both comments.\r\n"
    "  option   -o  Overwrite destination files.\r\n"
    "           -s  Skip existing destination files.\r\n\n"
    "Default :  input extension   .PAS     (changable, wildcards allowed)\r\n",
    "           output extension  .FMT     (unchangable)\r\n\n",
};

/// What a switch asked for.
enum class SwitchResult { Applied, Bad, Help };

/// What one switch asked for; a bad one says how many faults it has, each
/// reported with a line that names the whole switch.
struct SwitchOutcome {
  SwitchResult result = SwitchResult::Applied;
  std::string shown;       // the switch upper-cased, as the lines name it
  std::size_t faults = 0;  // a letter that fits no rule, or a wrong form
};

/// Parses one switch and applies it to `settings`; a bad switch changes
/// nothing. Does not print the help screen: a Help result asks the caller
/// for it. The first character is never looked at.
SwitchOutcome ApplySwitch(std::string_view text, ConversionSettings& settings);

/// Writes the bad-switch line for each fault of `outcome` (none when it was
/// applied or asks for help).
void ReportBadSwitch(const SwitchOutcome& outcome, Console& console);

/// The settings as the switches that give them when applied, in order, to
/// the default settings: "-xr -xb -xd -xu -ep -db -s" for the defaults. An
/// action byte of 7 or more leaves words as written and is shown as "n".
std::string SettingsAsSwitches(const ConversionSettings& settings);

/// Writes the help screen.
void ShowHelp(Console& console);

}  // namespace shared

#endif  // RECASER_SHARED_SETTINGS_H_
