// A run that reads its sources twice: declarations give the spellings.
#include "recaser/declared_spellings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recaser/builtin_record.h"
#include "recaser/convert.h"
#include "recaser/declarations.h"
#include "recaser/working_table.h"
#include "shared/console.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace recaser {
namespace {

// Converts `sources` in one run with the built-in table, as a driver does:
// with `declarations`, a first pass over every source before the first is
// converted.
std::vector<std::string> ConvertRun(const std::vector<std::string>& sources, bool declarations,
                                    const shared::ConversionSettings& settings) {
  const auto record = testing::BuiltinRecord();
  WorkingTable table;
  EXPECT_TRUE(table.Load(record).ok());
  std::string printed;
  shared::Console console(&printed);
  shared::Reporter reporter(console);
  DeclaredSpellings declared;
  if (declarations) {
    for (const std::string& source : sources) {
      shared::TextInput input;
      input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
      declared.AddFile(FindDeclarations(input, settings), table);
    }
    declared.LearnInto(table);
  }
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    shared::TextInput input;
    input.OpenMemory({reinterpret_cast<const std::uint8_t*>(sources[i].data()), sources[i].size()});
    std::string& output = outputs.emplace_back();
    shared::StringSink sink(&output);
    const OwnSpellings own = declarations ? declared.SpellingsOf(i) : OwnSpellings{};
    ConvertText(input, sink, "memory", table, settings, reporter, {},
                declarations ? &own : nullptr);
  }
  return outputs;
}

// Each spelling is kept once; every name keeps its order, place and file.
TEST(DeclaredSpellingsTest, NamesKeepOrderPlaceAndFile) {
  struct Name {
    std::string text;
    std::uint64_t offset;
    std::uint32_t file;
  };
  std::vector<Name> added;
  // Enough distinct spellings to grow the set several times, spelled again
  // in another case, from files that take turns.
  for (std::uint64_t i = 0; i < 3000; ++i) {
    const std::string text = (i % 3 == 0 ? "Name" : "NAME") + std::to_string(i % 1000);
    const std::uint32_t file = i / 700 % 2 == 0 ? 0 : static_cast<std::uint32_t>(1 + i / 1400);
    added.push_back({text, i % 5 == 0 ? kNoSite : 7 * i, file});
  }
  DeclaredNames names;
  for (const Name& name : added) names.Add(name.text, name.offset, name.file);
  ASSERT_EQ(names.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(names[i], added[i].text);
    EXPECT_EQ(names.Offset(i), added[i].offset);
    EXPECT_EQ(names.FileOf(i), added[i].file);
    EXPECT_EQ(names.Spellings()[names.SpellingNumber(i)], added[i].text);
  }
  EXPECT_EQ(names.Spellings().size(), 2000u);  // "Name"/"NAME" apart, each number once
}

// Sites found again (an include file read twice) or out of order are kept
// once each, by offset, with their spellings.
TEST(DeclaredSpellingsTest, SitesAreSortedAndKeptOnce) {
  DeclarationSites sites;
  const std::uint64_t far = std::uint64_t{5} << 32;  // past 32 bits
  for (int reading = 0; reading < 2; ++reading) {
    sites.Add(far + 9, "Far");
    sites.Add(40, "Beta");
    sites.Add(3, "alpha");
    sites.Add(40, "Beta");
  }
  sites.Finish();
  std::string found;
  for (const DeclarationSites::Site& site : sites.sites())
    ((found += sites.SpellingOf(site)) += '@') += std::to_string(site.offset()) + ' ';
  EXPECT_EQ(found, "alpha@3 Beta@40 Far@" + std::to_string(far + 9) + ' ');
}

TEST(DeclaredSpellingsTest, DeclarationsGiveTheSpelling) {
  const std::vector<std::string> sources = {
      // Converted first, declares nothing of what it uses.
      "uses INIFILES; var x: TCUSTOMINIFILE; begin x.avalue := AVALUE; ptr := @AVALUE; end.",
      // The first declaration of the run.
      "unit IniFiles; type TCustomIniFile = class procedure P(AValue: Integer); end;",
      // A file that declares a name itself keeps its own spelling of it,
      // though the same words were converted before in the run's.
      "procedure Q(aValue: Integer); begin AVALUE := tcustominifile(nil); ptr := @AVALUE end;",
      // Never declared anywhere: its first occurrence decides, as always.
      "begin Helper; HELPER; end.",
      // Another file's own spelling stays its own.
      "begin AVALUE; @AVALUE end.",
  };
  const shared::ConversionSettings settings;
  EXPECT_EQ(
      ConvertRun(sources, true, settings),
      (std::vector<std::string>{
          "uses IniFiles; var x: TCustomIniFile; begin x.AValue := AValue; Ptr := @AValue; end.",
          "unit IniFiles; type TCustomIniFile = class procedure P(AValue: Integer); end;",
          "procedure Q(aValue: Integer); begin aValue := TCustomIniFile(nil); Ptr := @aValue end;",
          "begin Helper; Helper; end.",
          "begin AValue; @AValue end.",
      }));
  EXPECT_EQ(ConvertRun(sources, false, settings)[1],
            "unit INIFILES; type TCUSTOMINIFILE = class procedure P(avalue: Integer); end;");
}

TEST(DeclaredSpellingsTest, CommentsStringsAndDirectivesStayAsBefore) {
  const std::vector<std::string> sources = {
      "{ MYVAR writeln } var MyVar, WRITELN: Integer; const S = 'myvar';"
      " {$DEFINE MYVAR} {$IFDEF myvar} begin myvar := 1; writeln end.",
  };
  const shared::ConversionSettings settings;  // words in braces are not converted
  // A word of the table that the source declares is spelled as declared.
  EXPECT_EQ(ConvertRun(sources, true, settings)[0],
            "{ MYVAR writeln } var MyVar, WRITELN: Integer; const S = 'myvar';"
            " {$DEFINE MYVAR} {$IFDEF MYVAR} begin MyVar := 1; WRITELN end.");
  // The words of a parsed comment take the run's spellings, as they always
  // have, but declare nothing.
  shared::ConversionSettings parsing;
  parsing.BraceComments = 1;
  EXPECT_EQ(ConvertRun({"{ MYVAR } var MyVar: Integer;"}, true, parsing)[0],
            "{ MyVar } var MyVar: Integer;");
}

// Only actions that write the table's spelling take a declared one.
TEST(DeclaredSpellingsTest, OtherCaseActionsIgnoreDeclarations) {
  const std::vector<std::string> sources = {"var Alpha: Integer;", "var ALPHA: Integer; alpha"};
  shared::ConversionSettings upper;
  upper.Actions.fill(static_cast<std::uint8_t>(shared::CaseAction::UpperCase));
  EXPECT_EQ(ConvertRun(sources, true, upper)[1], "VAR ALPHA: INTEGER; ALPHA");
  shared::ConversionSettings first_upper;
  first_upper.Actions.fill(static_cast<std::uint8_t>(shared::CaseAction::UseTableFirstUpper));
  EXPECT_EQ(ConvertRun({"var aLPHA: Integer;", "var alpha: Integer; ALPHA"}, true, first_upper)[1],
            "Var Alpha: Integer; Alpha");
}

}  // namespace
}  // namespace recaser
