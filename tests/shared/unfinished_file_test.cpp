// The way round a new output that cannot be given its name (something took
// the name meanwhile): its bytes are copied into a named file beside the
// target, which then takes the target's place; a fault on that way leaves
// nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "shared/text_file.h"
#include "test_util.h"

namespace shared {
namespace {

using test_util::FaultyFileSystem;
using Fault = FaultyFileSystem::Fault;
using Step = FaultyFileSystem::Step;

TEST(UnfinishedFileTest, NewOutputThatCannotBeNamedIsCopiedIntoPlace) {
  test_util::ScopedTempDir dir;
  const int probe = open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "files without a name are not made here";
  close(probe);
  // More than one buffer's worth, so that the copy takes several reads.
  std::string text;
  while (text.size() < kLargeTextBufferSize + 1000) text += "begin end;\r\n";
  struct Row {
    const char* what;
    std::vector<Fault> faults;
    int error;  // what Replace() answers
  };
  const Row rows[] = {
      {"copied", {{Step::Name, "OUT.FMT", dos::kAccessDenied}}, 0},
      {"the copy cannot be created",
       {{Step::Name, "OUT.FMT", dos::kAccessDenied},
        {Step::Create, "OUT.FMT", dos::kDiskFull, 0, 1, 2}},
       dos::kDiskFull},
      {"the copy's write fails",
       {{Step::Name, "OUT.FMT", dos::kAccessDenied},
        {Step::Write, "OUT.FMT", dos::kDiskFull, 1000, 1, 2}},
       dos::kDiskFull},
      {"the copy's flush fails",
       {{Step::Name, "OUT.FMT", dos::kAccessDenied},
        {Step::Flush, "OUT.FMT", dos::kDeviceWriteFault, 0, 1, 2}},
       dos::kDeviceWriteFault},
      {"the copy's rename is refused",
       {{Step::Rename, "OUT.FMT", dos::kAccessDenied}},
       dos::kAccessDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = dir.Join("OUT.FMT");
    std::filesystem::remove(path);
    FaultyFileSystem failing(row.faults);
    {
      // The faults of the create, the write and the flush strike only the
      // copy, the second output made for the name.
      UnfinishedFile output(failing);
      ASSERT_EQ(output.Create(LookAtOutput(path)), 0);
      ASSERT_EQ(output.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0);
      ASSERT_EQ(output.Close(), 0);
      EXPECT_EQ(output.Replace(), row.error);
    }
    EXPECT_EQ(failing.OpenOutputs(), std::vector<std::string>{});
    if (row.error == 0) {
      EXPECT_TRUE(test_util::ReadFile(path) == text);
      EXPECT_EQ(test_util::ListDirectory(dir.path()), std::vector<std::string>{"OUT.FMT"});
    } else {
      EXPECT_EQ(test_util::ListDirectory(dir.path()), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace shared
