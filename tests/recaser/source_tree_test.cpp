/*
 * Checks which names count as Pascal sources and in what order a walk through a directory tree
 * yields them. The walk can take its listings from a function, so order, hidden names and errors
 * are tested on a tree held in memory. A second walk uses the default lister on real directories
 * with symbolic links. Render flattens either result into one string, so that paths, order and
 * error codes are compared together.
 */
#include "recaser/source_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_util.h"

namespace recaser {
namespace {

using shared::DirectoryEntry;
using shared::EntryKind;

// Joins the entries with spaces and marks an error by "!" and its code, as in "src/locked!5"; an
// empty list gives an empty string.
std::string Render(const std::vector<FoundSource>& found) {
  std::string text;
  for (const FoundSource& f : found) {
    if (!text.empty()) text += " ";
    text += f.path;
    if (f.error != 0) {
      text += "!";
      text += std::to_string(f.error);
    }
  }
  return text;
}

TEST(SourceTreeTest, Extensions) {
  for (const char* name :
       {"a.pas", "B.PAS", "c.Pp", "d.p", "e.INC", "f.dpr", "g.LPR", "h.dpk", "x.y.pas"})
    EXPECT_TRUE(IsPascalSourceName(name)) << name;
  for (const char* name : {"a.fmt", "pas", "a.pass", "a.", ".pas", "a.pas~", "a.lpi", "a.PA"})
    EXPECT_FALSE(IsPascalSourceName(name)) << name;
}

// Byte order with files and directories interleaved ("B" < "a" < "a.pas" <
// "ab"), a directory's contents where its name stands, hidden names and
// links to directories left out, an unreadable directory reported in place.
TEST(SourceTreeTest, OrderOnAFakeTree) {
  // Entries are listed out of order on purpose. "src/.hidden" has contents, so entering it would
  // show up as never.pas.
  const std::map<std::string, std::vector<DirectoryEntry>> tree = {
      {"src",
       {{"b.pas", EntryKind::File},
        {"a", EntryKind::Directory},
        {"B.PAS", EntryKind::File},
        {"a.pas", EntryKind::File},
        {".hidden", EntryKind::Directory},
        {".h.pas", EntryKind::File},
        {"link", EntryKind::Other},
        {"ab", EntryKind::Directory},
        {"notes.txt", EntryKind::File},
        {"locked", EntryKind::Directory}}},
      {"src/a", {{"z.inc", EntryKind::File}, {"deep", EntryKind::Directory}}},
      {"src/a/deep", {{"y.dpr", EntryKind::File}}},
      {"src/ab", {{"m.pp", EntryKind::File}}},
      {"src/.hidden", {{"never.pas", EntryKind::File}}},
  };
  const DirectoryLister list = [&](const std::string& dir, std::vector<DirectoryEntry>* out) {
    const auto it = tree.find(dir);
    // A directory without a list of its own, such as "src/locked", fails with 5.
    if (it == tree.end()) return 5;
    *out = it->second;
    return 0;
  };
  // Sorting whole paths would fail here: "." comes before "/", which would put src/a.pas ahead of
  // src/a/z.inc. Names are compared within each directory instead.
  EXPECT_EQ(Render(FindPascalSources("src", list)),
            "src/B.PAS src/a/deep/y.dpr src/a/z.inc src/a.pas src/ab/m.pp src/b.pas "
            "src/locked!5");
  EXPECT_EQ(Render(FindPascalSources("missing", list)), "missing!5");
}

TEST(SourceTreeTest, RealDirectories) {
  test_util::ScopedTempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.Join("t/sub/.git"));
  fs::create_directories(dir.Join("elsewhere"));
  for (const char* name :
       {"t/Main.PAS", "t/sub/unit1.pp", "t/sub/.git/x.pas", "t/readme", "elsewhere/far.pas"})
    test_util::WriteFile(dir.Join(name), "");
  // Following this link would add far.pas a second way into the result.
  fs::create_directory_symlink(dir.Join("elsewhere"), dir.Join("t/linked"));
  // A link to a file does count, under the link's own name, while the dangling one below is left
  // out.
  fs::create_symlink(dir.Join("elsewhere/far.pas"), dir.Join("t/near.pas"));
  fs::create_symlink(dir.Join("nothing.pas"), dir.Join("t/dangling.pas"));
  const std::string root = dir.Join("t");
  // The trailing slash on the root must not be doubled in the paths found.
  EXPECT_EQ(Render(FindPascalSources(root + "/")),
            root + "/Main.PAS " + root + "/near.pas " + root + "/sub/unit1.pp");
}

}  // namespace
}  // namespace recaser
