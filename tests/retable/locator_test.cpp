#include "retable/locator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace retable {
namespace {

TEST(LocatorTest, CandidatesInSearchOrder) {
  struct Row {
    std::string name;
    std::string program;
    std::string path;
    std::vector<std::string> expected;
    bool installed_data = false;
  };
  const Row rows[] = {
      {"", "/opt/bin/retable", "/usr/bin", {}},
      {"RECASER.TXT", "", "", {"RECASER.TXT"}},
      {"RECASER.TXT",
       "/opt/bin/retable",
       "/usr/bin",
       {"RECASER.TXT", "/opt/bin/RECASER.TXT", "/usr/bin/RECASER.TXT"}},
      // Empty entries, leading, doubled or trailing, are skipped.
      {"recaser", "", ":a::b:", {"recaser", "a/recaser", "b/recaser"}},
      // A one-character last entry is still tried.
      {"recaser", "", "/bin:e", {"recaser", "/bin/recaser", "e/recaser"}},
      // Entries are used as written: no trimming, no doubled separator.
      {"recaser", "", " /x :/y/:/", {"recaser", " /x /recaser", "/y/recaser", "/recaser"}},
      // A program in the root directory.
      {"recaser", "/retable", "", {"recaser", "/recaser"}},
      // The word list is looked for last where an installation keeps it.
      {"RECASER.TXT",
       "/usr/local/bin/retable",
       "/bin",
       {"RECASER.TXT", "/usr/local/bin/RECASER.TXT", "/bin/RECASER.TXT",
        "/usr/local/bin/../share/recaser/RECASER.TXT"},
       true},
      {"RECASER.TXT", "", "", {"RECASER.TXT"}, true},
      // Long names are carried whole.
      {"recaser", "", std::string(300, 'd'), {"recaser", std::string(300, 'd') + "/recaser"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " | " + row.program + " | " + row.path);
    EXPECT_EQ(LocateCandidates(row.name, row.program, row.path, row.installed_data), row.expected);
  }
}

}  // namespace
}  // namespace retable
