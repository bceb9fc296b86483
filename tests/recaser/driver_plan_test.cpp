// The driver's planning step: which files an argument names, which output
// each gets, and whether it is converted or skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recaser/driver.h"

namespace recaser {
namespace {

TEST(PlanFileSpec, PatternsDirectoriesAndTheDefaultExtension) {
  struct Row {
    const char* argument;
    const char* directory;  // what the finder is asked
    const char* pattern;
    const char* searched;
  } rows[] = {
      {"main", "/work/", "main.PAS", "/work/main.PAS"},
      {"src/*.pas", "/work/src/", "*.pas", "/work/src/*.pas"},
      {"../x/NAME.", "/x/", "NAME.", "/x/NAME."},
      {"/abs/*.*", "/abs/", "*.*", "/abs/*.*"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    std::string asked_directory, asked_pattern;
    const SpecPlan plan = PlanFileSpec(row.argument, "/work",
                                       [&](const std::string& directory, std::string_view pattern) {
                                         asked_directory = directory;
                                         asked_pattern = pattern;
                                         return std::vector<std::string>{"B.PAS", "a.pas"};
                                       });
    EXPECT_EQ(asked_directory, row.directory);
    EXPECT_EQ(asked_pattern, row.pattern);
    EXPECT_EQ(plan.searched, row.searched);
    // Inputs keep the finder's order, "B.PAS" before "a.pas": planning neither sorts nor filters
    // them.
    EXPECT_EQ(plan.inputs, (std::vector<std::string>{std::string(row.directory) + "B.PAS",
                                                     std::string(row.directory) + "a.pas"}));
  }
  // An empty argument must return before the finder is called, with nothing searched.
  bool asked = false;
  const SpecPlan empty = PlanFileSpec("", "/work", [&](const std::string&, std::string_view) {
    asked = true;
    return std::vector<std::string>{};
  });
  EXPECT_FALSE(asked);
  EXPECT_EQ(empty.searched, "");
  EXPECT_TRUE(empty.inputs.empty());
}

// The output extension follows the case of the input's: ".pas" gives ".fmt", while ".PAS", the
// mixed ".Pas", ".1" and a missing extension give ".FMT". An input that already has the output
// extension, in any letter case, is skipped with an empty output name, whatever skip_existing
// says.
TEST(PlanFile, OutputNamesAndReasonsToSkip) {
  struct Row {
    const char* input;
    bool skip_existing;
    bool exists;
    const char* output;
    FileAction action;
  } rows[] = {
      {"/d/A.PAS", true, false, "/d/A.FMT", FileAction::Convert},
      {"/d/a.pas", true, false, "/d/a.fmt", FileAction::Convert},
      {"/d/a.Pas", true, false, "/d/a.FMT", FileAction::Convert},
      {"/d/NOEXT", true, false, "/d/NOEXT.FMT", FileAction::Convert},
      {"/d/x.1", false, false, "/d/x.FMT", FileAction::Convert},
      {"/d/A.PAS", true, true, "/d/A.FMT", FileAction::SkipExisting},
      {"/d/A.PAS", false, true, "/d/A.FMT", FileAction::Convert},
      {"/d/A.FMT", false, false, "", FileAction::SkipOutputExtension},
      {"/d/a.fMt", true, true, "", FileAction::SkipOutputExtension},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    // Stays empty unless the callback runs, which is how the last check tells that existence was
    // not asked.
    std::string asked;
    const FilePlan plan = PlanFile(row.input, row.skip_existing, [&](const std::string& output) {
      asked = output;
      return row.exists;
    });
    EXPECT_EQ(plan.output, row.output);
    EXPECT_EQ(plan.action, row.action);
    // Existence is asked only when it decides something.
    EXPECT_EQ(asked, row.skip_existing && *row.output != 0 ? row.output : "");
  }
}

}  // namespace
}  // namespace recaser
