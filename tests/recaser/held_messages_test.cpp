#include "recaser/held_messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "shared/console.h"
#include "test_util.h"

namespace recaser {
namespace {

// Messages of 1,000 bytes: the 66th takes what is buffered past 64 KiB.
std::string Message(int i) { return std::string(998, static_cast<char>('a' + i % 26)) + "\r\n"; }

// Held messages come out as they would have at once: a failed write is met
// at the same message, and dropped text is never written.
TEST(HeldMessagesTest, ComeOutAsTheyWouldHave) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  shared::Console straight(full);
  int failed_after = 0;
  for (int i = 1; i <= 100 && failed_after == 0; ++i) {
    straight.Write(Message(i));
    straight.Flush();
    if (straight.error() != 0) failed_after = i;
  }
  EXPECT_EQ(failed_after, 66);

  shared::Console console(full);
  HeldMessages held(console);
  held.Hold();
  const std::uint64_t start = held.Position();
  for (int i = 1; i <= 100; ++i) {
    console.Write(Message(i));
    console.Flush();
  }
  EXPECT_EQ(console.error(), 0);
  EXPECT_EQ(held.Release(start + 50 * 1000), 0u);
  EXPECT_EQ(held.Release(start + 100 * 1000), start + 66 * 1000);
  EXPECT_NE(console.error(), 0);
  close(full);

  test_util::ScopedTempDir dir;
  const std::string path = dir.Join("console.txt");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    shared::Console file(fd);
    HeldMessages kept_back(file);
    file.Write("before\r\n");
    file.Flush();
    kept_back.Hold();
    std::uint64_t kept = 0;
    for (int i = 1; i <= 80; ++i) {
      file.Write(Message(i));
      file.Flush();
      if (i == 70) kept = kept_back.Position();
    }
    EXPECT_EQ(kept_back.Release(kept), 0u);
    kept_back.Drop(kept);
    kept_back.End();
    file.Write("after\r\n");
    file.Flush();
    EXPECT_EQ(file.FlushAll(), 0);
  }
  close(fd);
  std::string expected = "before\r\n";
  for (int i = 1; i <= 70; ++i) expected += Message(i);
  EXPECT_EQ(test_util::ReadFile(path), expected + "after\r\n");
}

// What was buffered before the hold and a message left unfinished keep
// their places around the held text when the hold ends.
TEST(HeldMessagesTest, EndKeepsTheOrder) {
  std::string captured;
  shared::Console console(&captured);
  HeldMessages held(console);
  console.Write("one\r\n");
  held.Hold();
  console.Write("two\r\n");
  console.Flush();
  console.Write("thr");
  EXPECT_EQ(captured, "");
  held.End();
  console.Write("ee\r\n");
  console.Flush();
  EXPECT_EQ(captured, "one\r\ntwo\r\nthree\r\n");
}

}  // namespace
}  // namespace recaser
