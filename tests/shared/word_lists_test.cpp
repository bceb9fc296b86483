#include "shared/word_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shared {
namespace {

using Names = std::vector<std::string>;

TEST(WordListsTest, ShippedNamesAndPaths) {
  struct Row {
    const char* argument;
    const char* program;
    Names expected;
  };
  const Row rows[] = {
      // Installed: the lists lie in share/recaser beside bin.
      {"fpc", "/usr/local/bin/recaser", {"/usr/local/bin/../share/recaser/fpc.txt"}},
      {"tp7", "/usr/local/bin/retable", {"/usr/local/bin/../share/recaser/RECASER.TXT"}},
      // From the build directory, the source tree's data/ comes second.
      {"fpc", "/src/build/recaser", {"/src/build/../share/recaser/fpc.txt", "/src/data/fpc.txt"}},
      // Anything else is a path, taken as written.
      {"my.txt", "/src/build/recaser", {"my.txt"}},
      {"./fpc", "/src/build/recaser", {"./fpc"}},
      {"FPC", "/src/build/recaser", {"FPC"}},
      {"fpc.txt", "/src/build/recaser", {"fpc.txt"}},
      // Without the program's path a shipped list cannot be found.
      {"fpc", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.argument) + " " + row.program);
    EXPECT_EQ(WordListCandidates(row.argument, row.program, "/src/build", "/src/data", false),
              row.expected);
  }
  // On Windows the lists lie beside the executables first.
  EXPECT_EQ(
      WordListCandidates("fpc", "/src/build/recaser", "/src/build", "/src/data", true),
      (Names{"/src/build/fpc.txt", "/src/build/../share/recaser/fpc.txt", "/src/data/fpc.txt"}));
  EXPECT_EQ(WordListCandidates("my.txt", "/src/build/recaser", "/src/build", "/src/data", true),
            Names{"my.txt"});
}

}  // namespace
}  // namespace shared
