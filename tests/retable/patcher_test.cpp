/*
 * Checks that a table record is copied over the patch area of an executable image, first in memory
 * and then in a file on disk. The images are put together from filler bytes and areas with a
 * chosen capacity; FindPatchArea must give the area's offset and PatchImage the right outcome. The
 * file tests open an executable through a symbolic link, pass the descriptor to PatchExecutable,
 * and then compare contents, permission bits and directory entries, both on success and when
 * writing breaks off.
 */
#include "retable/patcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/file_system.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "test_util.h"

namespace retable {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A patch area as found in an executable: signature, the given capacity and
// used size, and a data area that differs from the run's record.
Bytes Area(std::uint16_t capacity, std::uint16_t used_size = 1) {
  Bytes area(shared::kRecordSize, 0x11);
  // The two fields are set after the table is initialised, so that the values asked for are the
  // ones that stay.
  shared::InitIdentifierTable(area);
  shared::SetField(area, shared::Field::Capacity, capacity);
  shared::SetField(area, shared::Field::UsedSize, used_size);
  return area;
}

// Bytes that never form a signature.
Bytes Filler(std::size_t n) {
  Bytes bytes(n);
  // The bytes count up from 0 to 199 and start again, so no value of 200 or more occurs.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i % 200);
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The two counts together must not exceed the size. Dropping one byte in front leaves a signature
// without the byte that belongs before it; dropping one at the back leaves the record a byte
// short.
Bytes Without(Bytes bytes, std::size_t front, std::size_t back) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(front),
               bytes.end() - static_cast<std::ptrdiff_t>(back));
}

// The run's record: every byte of it differs from what Area() leaves.
Bytes RunRecord() {
  Bytes record(shared::kRecordSize);
  shared::InitIdentifierTable(record);
  for (std::size_t i = 8; i < 12; ++i) record[i] = 1;
  auto data = shared::DataArea(std::span<std::uint8_t>(record));
  // The values run from 1 to 97 and repeat, so a copy shifted by fewer than 97 bytes would not
  // compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(1 + i % 97);
  shared::SetField(record, shared::Field::UsedSize, shared::kTableCapacity);
  return record;
}

// The span only views the vector, which must hold kRecordSize bytes and outlive it.
std::span<const std::uint8_t, shared::kRecordSize> AsRecord(const Bytes& record) {
  return std::span<const std::uint8_t, shared::kRecordSize>(record.data(), shared::kRecordSize);
}

TEST(PatcherTest, FindsChecksAndCopiesInMemory) {
  struct Row {
    const char* what;
    Bytes image;
    PatchResult result;
    std::optional<std::size_t> offset;
  };
  // Offsets are those of the record, which starts one byte before its signature: after Filler(10)
  // the offset is 10. The smallest usable capacity is 61440; with 61439 the area is still found at
  // 10, so the capacity is judged by PatchImage and not by the search.
  const Row rows[] = {
      {"empty image", {}, PatchResult::NoPatchArea, std::nullopt},
      {"no signature", Filler(70000), PatchResult::NoPatchArea, std::nullopt},
      {"signature with no byte before it", Concat({Without(Area(61440), 1, 0), Filler(9)}),
       PatchResult::NoPatchArea, std::nullopt},
      {"record one byte past the end", Concat({Filler(10), Without(Area(61440), 0, 1)}),
       PatchResult::NoPatchArea, std::nullopt},
      {"record ending at the end", Concat({Filler(10), Area(61440)}), PatchResult::Patched, 10},
      {"record at the very start", Concat({Area(61440), Filler(3)}), PatchResult::Patched, 0},
      {"capacity 61439", Concat({Filler(10), Area(61439), Filler(10)}), PatchResult::AreaTooSmall,
       10},
      {"capacity 61440, used size ignored", Concat({Filler(10), Area(61440, 60000), Filler(10)}),
       PatchResult::Patched, 10},
      {"larger capacity", Concat({Filler(5), Area(65535), Filler(5)}), PatchResult::Patched, 5},
      {"two signatures", Concat({Filler(3), Area(61440), Filler(5), Area(61440), Filler(5)}),
       PatchResult::Patched, 3},
      // Only the first occurrence counts, even when it cannot be used.
      {"first signature unusable", Concat({Without(Area(61440), 1, 0), Filler(5), Area(61440)}),
       PatchResult::NoPatchArea, std::nullopt},
  };
  const Bytes record = RunRecord();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(FindPatchArea(row.image), row.offset);
    // The patch works on a copy, so the row's own image stays as the reference for the comparisons
    // below.
    Bytes image = row.image;
    EXPECT_EQ(PatchImage(image, AsRecord(record)), row.result);
    ASSERT_EQ(image.size(), row.image.size());
    if (row.result != PatchResult::Patched) {
      EXPECT_TRUE(image == row.image) << "a refused image was changed";
      continue;
    }
    // Each Patched row has an offset. The three comparisons then cover the whole image: the record
    // itself, the bytes before it and the bytes after it.
    const std::size_t at = *row.offset;
    EXPECT_TRUE(std::equal(record.begin(), record.end(), image.begin() + at));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + at, row.image.begin()));
    EXPECT_TRUE(std::equal(image.begin() + at + shared::kRecordSize, image.end(),
                           row.image.begin() + at + shared::kRecordSize));
  }
}

// The file part: the replacement goes where a link points, keeps the
// permission bits, and leaves nothing else behind.
class PatchExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The leading filler puts the patch area at offset 1000, the number the replacement test uses
    // when it builds the expected file.
    original_ = Concat({Filler(1000), Area(61440), Filler(1000)});
    target_ = dir_.Join("recaser");
    link_ = dir_.Join("link");
    test_util::WriteFile(target_, std::string(original_.begin(), original_.end()));
    // Set explicitly because the mode of a new file depends on the umask; 0751 is unusual enough
    // to show whether the bits were carried over.
    ASSERT_EQ(chmod(target_.c_str(), 0751), 0);
    std::filesystem::create_symlink("recaser", link_);
  }

  std::vector<std::string> DirectoryEntries() const {
    return test_util::ListDirectory(dir_.path());
  }

  test_util::ScopedTempDir dir_;
  Bytes original_;
  std::string target_;
  std::string link_;
};

TEST_F(PatchExecutableTest, ReplacesTheFileALinkNames) {
  const Bytes record = RunRecord();
  // The descriptor is handed over to PatchExecutable, so the test must not close it again.
  const int fd = open(link_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  std::string printed;
  shared::Console console(&printed);
  shared::Reporter reporter(console);
  shared::SystemFileSystem files;
  EXPECT_TRUE(PatchExecutable(fd, link_, AsRecord(record), reporter, files).ok());  // closes fd

  // Replacing the path as given would have put a regular file in place of the link; the link has
  // to survive and its target has to change.
  EXPECT_TRUE(std::filesystem::is_symlink(link_));
  Bytes expected = original_;
  std::copy(record.begin(), record.end(), expected.begin() + 1000);
  const std::string now = test_util::ReadFile(target_);
  EXPECT_TRUE(now == std::string(expected.begin(), expected.end()));
  struct stat st;
  ASSERT_EQ(stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // Only the two names from SetUp may be present, so any temporary file used for the replacement
  // must be gone.
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"link", "recaser"}));
}

TEST_F(PatchExecutableTest, WriteFailureLeavesTheOldFile) {
  const Bytes record = RunRecord();
  // A file-size limit makes writing the replacement fail part way, as a full
  // disk would.
  const auto patch_with_small_limit = [&] {
    // By default this signal ends the process. When it is ignored, the write that passes the limit
    // fails with an error instead, which PatchExecutable can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    // The limit lies below the size of the image, so the write starts and then breaks off.
    limit.rlim_cur = limit.rlim_max = 32768;
    setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = open(link_.c_str(), O_RDWR);
    std::string printed;
    shared::Console console(&printed);
    shared::Reporter reporter(console);
    shared::SystemFileSystem files;
    // The status leaves the child as its exit code, 101 for the failed write. The signal setting
    // and the limit end with the child, so the parent can check the directory under normal
    // conditions.
    std::_Exit(PatchExecutable(fd, link_, AsRecord(record), reporter, files).exit_code());
  };
  EXPECT_EXIT(patch_with_small_limit(), ::testing::ExitedWithCode(101), "");
  EXPECT_TRUE(test_util::ReadFile(target_) == std::string(original_.begin(), original_.end()));
  EXPECT_EQ(DirectoryEntries(), (std::vector<std::string>{"link", "recaser"}));
}

}  // namespace
}  // namespace retable
