#include "shared/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "shared/file_system.h"
#include "shared/text_file.h"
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

// An output is looked at once; whatever happens to its path before the new
// file is put in place, the new file ends up there and nothing is left
// beside it.
TEST(PlatformTest, OutputPathThatChangesAfterItWasLookedAt) {
  struct Row {
    const char* name;
    bool there_when_looked_at;
    bool there_when_replaced;
  } rows[] = {
      {"appears", false, true},
      {"vanishes", true, false},
      {"stays absent", false, false},
      {"stays", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test_util::ScopedTempDir dir;
    const std::string path = dir.Join("OUT.FMT");
    if (row.there_when_looked_at) test_util::WriteFile(path, "old");
    const OutputTarget target = LookAtOutput(path);
    EXPECT_EQ(target.exists, row.there_when_looked_at);
    if (row.there_when_replaced) {
      test_util::WriteFile(path, "other");
    } else {
      std::filesystem::remove(path);
    }
    SystemFileSystem files;
    UnfinishedFile output(files);
    ASSERT_EQ(output.Create(target), 0);
    const std::string text = "new";
    ASSERT_EQ(output.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0);
    ASSERT_EQ(output.Close(), 0);
    ASSERT_EQ(output.Replace(), 0);
    EXPECT_EQ(test_util::ReadFile(path), "new");
    EXPECT_EQ(test_util::ListDirectory(dir.path()), std::vector<std::string>{"OUT.FMT"});
  }
}

// A new output has no name until it is complete: nothing of it shows in its
// directory while it is written, nor once it is dropped.
TEST(PlatformTest, NewOutputHasNoNameUntilItIsComplete) {
  test_util::ScopedTempDir dir;
  const int probe = open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "files without a name are not made here";
  close(probe);
  const std::string path = dir.Join("OUT.FMT");
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete);
    SystemFileSystem files;
    UnfinishedFile output(files);
    ASSERT_EQ(output.Create(LookAtOutput(path)), 0);
    const std::string text = "new";
    ASSERT_EQ(output.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0);
    ASSERT_EQ(output.Close(), 0);
    EXPECT_EQ(test_util::ListDirectory(dir.path()), std::vector<std::string>{});
    if (complete) {
      ASSERT_EQ(output.Replace(), 0);
      EXPECT_EQ(test_util::ReadFile(path), "new");
    } else {
      output.Discard();
    }
    EXPECT_EQ(test_util::ListDirectory(dir.path()),
              complete ? std::vector<std::string>{"OUT.FMT"} : std::vector<std::string>{});
  }
}

// Every way a table is allocated (from the heap, mapped, in huge pages
// where the size allows) gives zeroed memory that can be written throughout
// and given back; a hint given on memory being written changes nothing in it.
TEST(PlatformTest, TablesComeZeroedAndGoBack) {
  for (const std::size_t size :
       {std::size_t{8} << 10, std::size_t{256} << 10, std::size_t{3} << 20, std::size_t{4} << 20}) {
    SCOPED_TRACE(size);
    auto* table = static_cast<std::uint8_t*>(AllocateTable(size));
    ASSERT_NE(table, nullptr);
    for (std::size_t i = 0; i < size; i += 997) ASSERT_EQ(table[i], 0) << i;
    EXPECT_EQ(table[size - 1], 0);
    std::memset(table, 0x5a, size / 2);
    PrepareForWriting(table + 3, size - 3);
    EXPECT_EQ(table[3], 0x5a);
    EXPECT_EQ(table[size / 2], 0);
    std::memset(table, 0xa5, size);
    FreeTable(table, size);
  }
}

// The reading ends at the file's real end, not at the size it had when it
// was opened; one input is reused for every file.
TEST(TextInputTest, FileThatChangesAfterItWasOpened) {
  const std::string big(kLargeTextBufferSize + 10, 'b');
  struct Row {
    const char* name;
    std::string before;
    std::string after;
  } rows[] = {
      {"grows", "abc", "abcdef"},        {"stays", "abcdef", "abcdef"},
      {"shrinks", "abcdef", "ab"},       {"grows past a buffer", big, big + "tail"},
      {"shrinks to nothing", "abc", ""}, {"empty", "", ""},
  };
  test_util::ScopedTempDir dir;
  TextInput input;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.Join("IN.PAS");
    test_util::WriteFile(path, row.before);
    ASSERT_TRUE(input.OpenFile(path).ok());
    test_util::WriteFile(path, row.after);
    std::string read;
    for (std::uint8_t c; input.Next(c);) read.push_back(static_cast<char>(c));
    EXPECT_EQ(read, row.after);
    EXPECT_TRUE(input.status().ok());
  }
}

}  // namespace
}  // namespace shared
