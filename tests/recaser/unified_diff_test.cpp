/*
 * Checks UnifiedDiff first against a table of small texts whose exact hunks are written out, then
 * against the installed diff and patch programs on forty random file pairs. The random test writes
 * each pair below old/ and new/ in one temporary directory, compares hunks file by file and joins
 * the diffs into one patch. After the loop that patch is applied to a copy of old/, which must
 * give the converted texts.
 */
#include "recaser/unified_diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "test_util.h"

namespace recaser {
namespace {

using test_util::ReadFile;
using test_util::ScopedTempDir;
using test_util::WriteFile;

TEST(UnifiedDiffTest, SmallCases) {
  struct Row {
    const char* before;
    const char* after;
    const char* expected_body;  // after the two name lines
  } rows[] = {
      {"a\nb\n", "a\nb\n", nullptr},
      {"x\n", "X\n", "@@ -1 +1 @@\n-x\n+X\n"},
      {"x", "X",
       "@@ -1 +1 @@\n-x\n\\ No newline at end of file\n+X\n\\ No newline at end of file\n"},
      {"a\nx", "A\nx", "@@ -1,2 +1,2 @@\n-a\n+A\n x\n\\ No newline at end of file\n"},
      {"a\r\nb\r\n", "a\r\nB\r\n", "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+B\r\n"},
      // Changes six lines apart share a hunk, seven apart do not.
      {"x\n1\n2\n3\n4\n5\n6\ny\n", "X\n1\n2\n3\n4\n5\n6\nY\n",
       "@@ -1,8 +1,8 @@\n-x\n+X\n 1\n 2\n 3\n 4\n 5\n 6\n-y\n+Y\n"},
      {"x\n1\n2\n3\n4\n5\n6\n7\ny\n", "X\n1\n2\n3\n4\n5\n6\n7\nY\n",
       "@@ -1,4 +1,4 @@\n-x\n+X\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-y\n+Y\n"},
      {"1\n2\n3\n4\nx\ny\n5\n6\n7\n8\n", "1\n2\n3\n4\nX\nY\n5\n6\n7\n8\n",
       "@@ -2,8 +2,8 @@\n 2\n 3\n 4\n-x\n-y\n+X\n+Y\n 5\n 6\n 7\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    const std::string diff = UnifiedDiff("src/x.pas", row.before, row.after);
    if (row.expected_body == nullptr) {
      EXPECT_EQ(diff, "");
    } else {
      EXPECT_EQ(diff, std::string("--- a/src/x.pas\n+++ b/src/x.pas\n") + row.expected_body);
    }
  }
  // The slash of an absolute path is not doubled behind a and b. Thirty characters end just before
  // the last letter of the second name.
  EXPECT_EQ(UnifiedDiff("/abs/x.pas", "a", "A").substr(0, 30), "--- a/abs/x.pas\n+++ b/abs/x.pa");
  // A name with a blank in it is closed by a tab, which shows where the name ends.
  EXPECT_EQ(UnifiedDiff("my x.pas", "a", "A").substr(0, 31), "--- a/my x.pas\t\n+++ b/my x.pas\t");
}

// Random files whose lines are changed in letter case here and there, with
// and without a last LF, CR LF or LF: every hunk must be the one `diff -u`
// writes, and `patch -p1` must turn each file into its converted text.
TEST(UnifiedDiffTest, AgreesWithDiffAndPatch) {
  if (!std::filesystem::exists("/usr/bin/diff") || !std::filesystem::exists("/usr/bin/patch"))
    GTEST_SKIP() << "diff or patch is not installed";
  ScopedTempDir dir;
  std::mt19937 random(12);
  std::string whole_diff;
  std::vector<std::pair<std::string, std::string>> files;
  for (int f = 0; f < 40; ++f) {
    const int lines = static_cast<int>(random() % 40);
    // The rate is 0, 0.1, 0.2 or 0.3. At 0 no line changes, so some pairs are equal and must give
    // an empty diff.
    const double change_rate = (random() % 4) * 0.1;
    const std::string line_end = random() % 2 ? "\r\n" : "\n";
    std::string before, after;
    for (int l = 0; l < lines; ++l) {
      std::string text = "line";
      text += std::to_string(l);
      text += " begin";
      if (random() % 7 == 0) text.clear();
      std::string converted = text;
      // The test for empty text must come first, as an empty line has no first letter to change.
      // The others turn from "line" to "Line".
      if (!text.empty() && std::uniform_real_distribution<>(0, 1)(random) < change_rate)
        converted[0] = static_cast<char>(converted[0] - 'a' + 'A');
      const bool last = l == lines - 1;
      // Only the last line can lose its line end, one time in three, and then on both sides alike.
      const std::string end = last && random() % 3 == 0 ? "" : line_end;
      before += text + end;
      after += converted + end;
    }
    const std::string name = "d/f" + std::to_string(f) + ".pas";
    files.emplace_back(before, after);
    std::filesystem::create_directories(dir.Join("old/d"));
    std::filesystem::create_directories(dir.Join("new/d"));
    WriteFile(dir.Join("old/" + name), before);
    WriteFile(dir.Join("new/" + name), after);
    const std::string ours = UnifiedDiff(name, before, after);
    test_util::RunOptions options;
    options.cwd = dir.path();
    const test_util::RunResult theirs =
        test_util::Run({"/usr/bin/diff", "-u", "old/" + name, "new/" + name}, options);
    SCOPED_TRACE(name);
    // diff exits with 0 for equal files and 1 for different ones. Anything else means that diff
    // itself failed, and its output is no yardstick.
    ASSERT_EQ(theirs.exit_code, before == after ? 0 : 1);
    if (before == after) {
      EXPECT_EQ(ours, "");
      continue;
    }
    // Past the two name lines, which carry dates in diff's output.
    const auto body = [](const std::string& d) {
      return d.substr(d.find('\n', d.find('\n') + 1) + 1);
    };
    EXPECT_EQ(body(ours), body(theirs.out));
    whole_diff += ours;
  }
  // The tree to patch, a copy of the old one.
  std::filesystem::copy(dir.Join("old"), dir.Join("tree"),
                        std::filesystem::copy_options::recursive);
  WriteFile(dir.Join("all.diff"), whole_diff);
  test_util::RunOptions options;
  // Run inside the copied tree, -p1 strips the a/ or b/ in front, so a/d/f0.pas is found as
  // d/f0.pas.
  options.cwd = dir.Join("tree");
  const test_util::RunResult patched =
      test_util::Run({"/usr/bin/patch", "-p1", "--batch", "-i", dir.Join("all.diff")}, options);
  ASSERT_EQ(patched.exit_code, 0) << patched.out << patched.err;
  // Files without a change are checked too: the patch does not name them, and they must still hold
  // their text.
  for (std::size_t f = 0; f < files.size(); ++f)
    EXPECT_EQ(ReadFile(dir.Join("tree/d/f" + std::to_string(f) + ".pas")), files[f].second) << f;
}

}  // namespace
}  // namespace recaser
