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
      // Long names are carried whole.
      {"recaser", "", std::string(300, 'd'), {"recaser", std::string(300, 'd') + "/recaser"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " | " + row.program + " | " + row.path);
    EXPECT_EQ(LocateCandidates(row.name, row.program, row.path), row.expected);
  }
}

}  // namespace
}  // namespace retable
