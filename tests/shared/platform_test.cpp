#include "shared/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "test_util.h"

namespace shared {
namespace {

TEST(PlatformTest, WildcardMatch) {
  struct Row {
    const char* pattern;
    const char* name;
    bool match;
  } rows[] = {
      {"hello.PAS", "HELLO.pas", true},
      {"*.pas", "A.PAS", true},
      {"*.*", "NOEXT", true},
      {"*.*", "a.b.c", true},
      {"NAME.", "NAME", true},
      {"NAME.", "NAME.PAS", false},
      {"F*.", "FOO", true},
      {"F*.", "FOO.PAS", false},
      {"?.PAS", "AB.PAS", false},
      {"?.PAS", "A.PAS", true},
      {"*X*.PAS", "AXB.PAS", true},
      {"*.PAS", "A.PASX", false},
      {"a*b*c", "aXbYbZc", true},
      {"\xe9.pas", "\xc9.pas", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(WildcardMatch(row.pattern, row.name), row.match) << row.pattern << " " << row.name;
}

TEST(PlatformTest, ExpandPath) {
  EXPECT_EQ(ExpandPath("a/./b/../C.pas", "/x/y"), "/x/y/a/C.pas");
  EXPECT_EQ(ExpandPath("/a/../../b", "/x"), "/b");
  EXPECT_EQ(ExpandPath("dir/", "/x"), "/x/dir/");
  EXPECT_EQ(ExpandPath("..", "/x/y"), "/x");
  EXPECT_EQ(ExpandPath(".", "/"), "/");
}

TEST(PlatformTest, DotDotLeavesALinksTarget) {
  test_util::ScopedTempDir dir;
  std::filesystem::create_directories(dir.Join("real/sub"));
  std::filesystem::create_directory_symlink(dir.Join("real/sub"), dir.Join("link"));
  const std::string real = ResolveLinks(dir.Join("real"));
  EXPECT_EQ(ExpandPath("link/../F.PAS", dir.path()), real + "/F.PAS");
}

TEST(PlatformTest, SplitFileName) {
  const SplitPath s = SplitFileName("/a.b/c.d.pas");
  EXPECT_EQ(s.directory, "/a.b/");
  EXPECT_EQ(s.name, "c.d");
  EXPECT_EQ(s.extension, ".pas");
  EXPECT_EQ(SplitFileName("noext").extension, "");
}

// Only a regular file is opened, and nothing that took its place blocks
// the opening: not a FIFO without a writer, not a device.
TEST(PlatformTest, OnlyRegularFilesAreOpened) {
  test_util::ScopedTempDir dir;
  test_util::WriteFile(dir.Join("file"), "text");
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.Join("device"));
  std::filesystem::create_directory(dir.Join("directory"));
  const std::pair<const char*, int> rows[] = {
      {"file", 0}, {"fifo", 5}, {"device", 5}, {"directory", 5}, {"missing", 2}};
  for (const auto& [name, expected] : rows) {
    SCOPED_TRACE(name);
    for (auto* open : {&OpenForReading, &OpenForUpdate}) {
      int fd = -1;
      EXPECT_EQ(open(dir.Join(name), &fd), expected);
      EXPECT_EQ(fd >= 0, expected == 0);
      if (fd >= 0) CloseFile(fd);
    }
  }
}

}  // namespace
}  // namespace shared
