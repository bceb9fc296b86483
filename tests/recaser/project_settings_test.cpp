// Settings files: parsing, exclude patterns, the search upward from a
// source, and the kept spellings in the converter.
#include "recaser/project_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builtin_record.h"
#include "recaser/convert.h"
#include "recaser/working_table.h"
#include "shared/console.h"
#include "shared/platform.h"
#include "shared/reporter.h"
#include "test_util.h"

namespace recaser {
namespace {

// Turns settings text into ProjectSettings and follows the result to where it is used. Parse gives
// each text the same place, /p/recaser.toml shown as p/recaser.toml, so resolved paths and error
// positions can be compared literally. Later tests check exclude patterns singly and as a list,
// then how SettingsFinder walks up from a source and remembers what it found. The last one runs
// ConvertText three times over one WorkingTable, since kept spellings must beat its remembered
// words without changing them.
std::shared_ptr<const ProjectSettings> Parse(const std::string& text, std::string* error) {
  return ParseProjectSettings(text, "/p/recaser.toml", "p/recaser.toml", error);
}

TEST(ProjectSettings, EveryKeyOfTheIssuesExample) {
  const std::string text =
      "[case]                  # each class gets an action\n"
      "reserved   = \"lower\"\n"
      "standard   = \"list\"\n"
      "directives = \"upper\"\n"
      "user       = \"lower-first-upper\"\n"
      "[comments]\n"
      "parenthesis = false\n"
      "brace       = true\n"
      "[run]\n"
      "words        = \"../lists/team.txt\"\n"
      "declarations = true\n"
      "overwrite    = true\n"
      "[spelling]\n"
      "keep    = [\"WParam\", \"LParam\", \"Writeln\"]\n"
      "exclude = [\"vendor/\", \"**/*.inc\"]\n";
  std::string error;
  const auto s = Parse(text, &error);
  ASSERT_NE(s, nullptr) << error;
  EXPECT_EQ(s->directory, "/p/");
  EXPECT_EQ(s->words, "../lists/team.txt");
  EXPECT_EQ(s->words_argument, "/lists/team.txt");
  // Line and column count from 1 and point at the value: words stands on the tenth line, and its
  // opening quote is the sixteenth character.
  EXPECT_EQ(s->words_location, "p/recaser.toml:10:16");
  EXPECT_EQ(s->declarations, true);
  EXPECT_EQ(s->keep, (std::vector<std::string>{"WParam", "LParam", "Writeln"}));
  ASSERT_NE(s->keep_spellings.Find("writeln"), nullptr);
  EXPECT_EQ(*s->keep_spellings.Find("writeln"), "Writeln");
  EXPECT_EQ(s->keep_spellings.Find("writeLn"), nullptr);  // looked up lower-cased
  shared::ConversionSettings stored;
  // The opposite of overwrite = true, so the 0 expected below can only come from the file.
  stored.SkipExisting = 1;
  const shared::ConversionSettings over = s->Over(stored);
  // Four different actions, so two classes taken for each other would show. Upper is 1, as in the
  // last test, and stands third for directives.
  EXPECT_EQ(over.Actions, (std::array<std::uint8_t, 4>{2, 0, 1, 6}));
  EXPECT_EQ(over.ParenComments, 0);
  EXPECT_EQ(over.BraceComments, 1);
  EXPECT_EQ(over.SkipExisting, 0);
  // A shipped list keeps its name; an empty file changes nothing.
  EXPECT_EQ(Parse("[run]\nwords = \"fpc\"\n", &error)->words_argument, "fpc");
  EXPECT_EQ(Parse("", &error)->Over(stored), stored);
}

TEST(ProjectSettings, EachFaultNamesItsPlace) {
  // A bad value is placed by its own column, an unknown key by the key's, a bad list entry by the
  // entry's: in keep = ["Ok", 3] the 3 is character 15. Action names are matched with their case,
  // so "Upper" is refused, while keep entries are compared without it, so "Ok" and "OK" clash.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[case]\nuser = \"Upper\"\n", "p/recaser.toml:2:8: unknown case action \"Upper\""},
      {"[case]\nuser = 1\n", "p/recaser.toml:2:8: [case] user must be a string"},
      {"[case]\n  standard = \"list\"\n  borland = \"list\"\n",
       "p/recaser.toml:3:3: unknown key \"borland\" in [case]"},
      {"[run]\nwords = \"\"\n", "p/recaser.toml:2:9: [run] words must be a word list"},
      {"[run]\noverwrite = \"yes\"\n",
       "p/recaser.toml:2:13: [run] overwrite must be true or false"},
      {"[spelling]\nkeep = [\"Ok\", 3]\n", "p/recaser.toml:2:15: [spelling] keep must be a list"},
      {"[spelling]\nkeep = [\"Ok\", \"OK\"]\n", "p/recaser.toml:2:15: keep lists \"OK\" twice"},
      {"[spelling]\nkeep = [\"1st\"]\n", "p/recaser.toml:2:9: keep entry \"1st\" is not a word"},
      {"[spelling]\nexclude = [\"\"]\n", "p/recaser.toml:2:12: an empty exclude pattern"},
      {"case = 1\n", "p/recaser.toml:1:1: [case] must be a table"},
      {"[comments]\nbrace = true\nbrace = false\n", "p/recaser.toml:3:"},
      {"[case\n", "p/recaser.toml:1:"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_EQ(Parse(text, &error), nullptr);
    // rfind from position 0 can only match at the start, so this tests a prefix. That lets the
    // last two cases stop after the line number and leave the rest of the message open.
    EXPECT_EQ(error.rfind(message, 0), 0u) << error;
  }
}

TEST(ProjectSettings, ExcludePatterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool excluded;
  };
  const std::vector<Case> cases = {
      {"vendor/", "vendor/a.pas", true},
      {"vendor/", "src/vendor/lib/a.pas", true},
      {"vendor/", "vendor", false},  // a file of that name is no directory
      {"vendor", "vendor", true},
      {"vendor", "src/vendor/a.pas", true},
      {"/vendor", "src/vendor/a.pas", false},
      {"/vendor", "vendor/a.pas", true},
      {"**/*.inc", "a.inc", true},
      {"**/*.inc", "x/y/a.inc", true},
      {"**/*.inc", "x/y/a.pas", false},
      {"*.inc", "x/y/a.inc", true},
      {"generated/*.pas", "generated/a.pas", true},
      {"generated/*.pas", "generated/deeper/a.pas", false},
      {"generated/*.pas", "x/generated/a.pas", false},
      {"generated/**", "generated/deeper/a.pas", true},
      {"a/**/b.pas", "a/b.pas", true},
      {"a/**/b.pas", "a/x/y/b.pas", true},
      {"u?it.pas", "unit.pas", true},
      {"u?it.pas", "u/it.pas", false},
      {"*", "x/a.pas", true},
      {"[abc]*.pas", "b1.pas", true},
      {"[!abc]*.pas", "b1.pas", false},
      {"[a-c]*.pas", "d1.pas", false},
      {"\\*.pas", "*.pas", true},
      {"\\*.pas", "a.pas", false},
      {"*.PAS", "a.pas", shared::kDosRules},
      {"a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
    EXPECT_EQ(ExcludePatternMatches(c.pattern, c.path), c.excluded);
  }
  // The last pattern that matches decides; "!" takes a source back.
  std::string error;
  // For /p/gen/keep.pas the first pattern excludes and the second takes it back; the third does
  // not match, so it stays in. With "gen/" after the "!" entry it would be excluded again.
  const auto s = Parse("[spelling]\nexclude = [\"gen/\", \"!gen/keep.pas\", \"*.inc\"]\n", &error);
  ASSERT_NE(s, nullptr) << error;
  EXPECT_TRUE(s->Excludes("/p/gen/a.pas"));
  EXPECT_FALSE(s->Excludes("/p/gen/keep.pas"));
  EXPECT_TRUE(s->Excludes("/p/x.inc"));
  EXPECT_FALSE(s->Excludes("/p/x.pas"));
  EXPECT_FALSE(s->Excludes("/other/gen/a.pas"));  // not below the file
}

TEST(ProjectSettings, ParentDirectoryEndsAtTheRoot) {
  EXPECT_EQ(shared::ParentDirectory("/a/b/"), "/a/");
  EXPECT_EQ(shared::ParentDirectory("/a/"), "/");
  // The empty string tells a walk upward that nothing lies above; answering "/" again would never
  // end it.
  EXPECT_EQ(shared::ParentDirectory("/"), "");
  EXPECT_EQ(shared::ParentDirectory("/a//b//"), "/a//");
}

TEST(ProjectSettings, NearestFileWinsAndEachDirectoryIsLookedAtOnce) {
  test_util::ScopedTempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.Join("p/q/r"));
  test_util::WriteFile(dir.Join("p/recaser.toml"), "[case]\nuser = \"upper\"\n");
  test_util::WriteFile(dir.Join("p/q/r/.recaser.toml"), "[case]\nuser = \"lower\"\n");
  SettingsFinder finder(dir.path());
  std::string error;
  const ProjectSettings* p = finder.ForSource("p/q/a.pas", &error);
  ASSERT_NE(p, nullptr) << error;
  EXPECT_EQ(p->shown_path, "p/recaser.toml");
  // Compares pointers: sources under one settings file share one object, whether named by relative
  // or full path. p is used again after later calls, so the finder must keep it in place.
  EXPECT_EQ(finder.ForSource(dir.Join("p/b.pas"), &error), p);
  const ProjectSettings* r = finder.ForSource("p/q/r/c.pas", &error);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->shown_path, "p/q/r/.recaser.toml");
  EXPECT_EQ(finder.ForSource("d.pas", &error), nullptr);
  // What was found is kept for the run: a file that appears later is not
  // seen, one that goes stays in force.
  fs::remove(dir.Join("p/recaser.toml"));
  test_util::WriteFile(dir.Join("p/q/recaser.toml"), "");
  EXPECT_EQ(finder.ForSource("p/q/e.pas", &error), p);
  EXPECT_EQ(error, "");
  // A fresh finder sees the files as they are now.
  SettingsFinder fresh(dir.path());
  const ProjectSettings* q = fresh.ForSource("p/q/e.pas", &error);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->shown_path, "p/q/recaser.toml");
}

TEST(KeepSpellings, WinOverEveryClassAndTheCacheOfConvertedWords) {
  const auto record = testing::BuiltinRecord();
  WorkingTable table;
  ASSERT_TRUE(table.Load(record).ok());
  shared::ConversionSettings settings = shared::ReadSettings(record);
  settings.Actions = {1, 1, 1, 1};  // every class upper case
  std::string console_text;
  shared::Console console(&console_text);
  shared::Reporter reporter(console);
  // Every call uses the same table, so words remembered in one pass are there in the next; input
  // and output are new each time.
  const auto convert = [&](const std::string& text, const KeepSpellings* keep) {
    shared::TextInput input;
    input.OpenMemory({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    std::string out;
    shared::StringSink sink(&out);
    EXPECT_TRUE(ConvertText(input, sink, "memory", table, settings, reporter, {}, nullptr, keep)
                    .status.ok());
    return out;
  };
  const std::string long_word = "AVeryLongIdentifierOfTwentyNine";
  const std::string text =
      "begin writeln(wparam, " + long_word + "); {writeln} 'writeln' (*wparam*) end\n";
  // Converted without a keep list first, so that every word is remembered.
  EXPECT_EQ(convert(text, nullptr),
            "BEGIN WRITELN(WPARAM, AVERYLONGIDENTIFIEROFTWENTYNINE); "
            "{writeln} 'writeln' (*WPARAM*) END\n");
  // begin shows that the list beats the action for reserved words too, while END, not listed,
  // stays upper case. Kept spellings reach only text that is converted: the parenthesis comment
  // gets WParam, but {writeln} and the string stay as they were.
  const KeepSpellings keep({"Writeln", "WParam", "begin", long_word});
  EXPECT_EQ(convert(text, &keep),
            "begin Writeln(WParam, " + long_word + "); {writeln} 'writeln' (*WParam*) END\n");
  // And the words kept are not remembered for the next source.
  EXPECT_EQ(convert(text, nullptr),
            "BEGIN WRITELN(WPARAM, AVERYLONGIDENTIFIEROFTWENTYNINE); "
            "{writeln} 'writeln' (*WPARAM*) END\n");
}

}  // namespace
}  // namespace recaser
