#include "shared/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "test_util.h"

namespace shared {
namespace {

// Messages of 1,000 bytes: the 66th takes what is buffered past 64 KiB.
std::string Message(int i) { return std::string(998, static_cast<char>('a' + i % 26)) + "\r\n"; }

// Held messages come out as they would have at once: a failed write is met
// at the same message, and dropped text is never written.
TEST(ConsoleTest, HeldMessagesComeOutAsTheyWouldHave) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  Console straight(full);
  int failed_after = 0;
  for (int i = 1; i <= 100 && failed_after == 0; ++i) {
    straight.Write(Message(i));
    straight.Flush();
    if (straight.error() != 0) failed_after = i;
  }
  EXPECT_EQ(failed_after, 66);

  Console held(full);
  held.Hold();
  for (int i = 1; i <= 100; ++i) {
    held.Write(Message(i));
    held.Flush();
  }
  EXPECT_EQ(held.error(), 0);
  EXPECT_EQ(held.ReleaseHeld(50 * 1000), 0u);
  EXPECT_EQ(held.ReleaseHeld(100 * 1000), 66 * 1000u);
  EXPECT_NE(held.error(), 0);
  close(full);

  test_util::ScopedTempDir dir;
  const std::string path = dir.Join("console.txt");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    Console console(fd);
    console.Write("before\r\n");
    console.Flush();
    console.Hold();
    std::uint64_t kept = 0;
    for (int i = 1; i <= 80; ++i) {
      console.Write(Message(i));
      console.Flush();
      if (i == 70) kept = console.Position();
    }
    EXPECT_EQ(console.ReleaseHeld(kept), 0u);
    console.DropHeld(kept);
    console.EndHold();
    console.Write("after\r\n");
    console.Flush();
    EXPECT_EQ(console.FlushAll(), 0);
  }
  close(fd);
  std::string expected = "before\r\n";
  for (int i = 1; i <= 70; ++i) expected += Message(i);
  EXPECT_EQ(test_util::ReadFile(path), expected + "after\r\n");
}

}  // namespace
}  // namespace shared
