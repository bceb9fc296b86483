/*
 * Checks the table of error numbers, the two texts each number has and the mapping from errno. The
 * first test walks kErrorNumbers itself, so a new entry is covered without a change here, while
 * the other two compare with literal values.
 */
#include "shared/error_numbers.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <set>

namespace shared::dos {
namespace {

TEST(ErrorNumbersTest, EachNumberOnceWithBothTexts) {
  std::set<int> seen;
  for (const ErrorNumber& entry : kErrorNumbers) {
    SCOPED_TRACE(entry.number);
    // insert answers false in second for a number already seen, so a repeated entry fails here.
    EXPECT_TRUE(seen.insert(entry.number).second);
    // kUnknown has to stay out of the table, since its texts are the fallback for numbers that are
    // not listed.
    EXPECT_NE(entry.number, kUnknown);
    EXPECT_EQ(ClassicErrorText(entry.number), entry.classic_text);
    EXPECT_EQ(UnixErrorText(entry.number), entry.unix_text);
    EXPECT_FALSE(entry.classic_text.empty());
    EXPECT_FALSE(entry.unix_text.empty());
  }
}

// The texts must match letter for letter. Numbers without an entry, such as 7, get the kUnknown
// texts, and so does 0.
TEST(ErrorNumbersTest, TextsAsReported) {
  struct Row {
    int number;
    const char* classic;
    const char* unix_text;
  } rows[] = {
      {kFileNotFound, "File not found.", "No such file or directory"},
      {kPathNotFound, "Path not found.", "No such file or directory"},
      {kAccessDenied, "File access denied.", "Permission denied"},
      {kDiskFull, "Disk write error (disk full).", "No space left on device"},
      {kDeviceWriteFault, "Device write fault.", "Broken pipe"},
      {kCrcError, "CRC error in data (data integrety error).", "Input/output error"},
      {kUnknown, "Unknown error - contact author.", "Input/output error"},
      {0, "Unknown error - contact author.", "Input/output error"},
      {7, "Unknown error - contact author.", "Input/output error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(ClassicErrorText(row.number), row.classic);
    EXPECT_EQ(UnixErrorText(row.number), row.unix_text);
  }
}

// Several errno values may share one number, so the mapping cannot be reversed. 0 stays 0,
// although the text functions have no text of its own for it.
TEST(ErrorNumbersTest, FromErrno) {
  const std::pair<int, int> rows[] = {
      {0, 0},
      {ENOENT, kFileNotFound},
      {ENAMETOOLONG, kPathNotFound},
      {ELOOP, kPathNotFound},
      {EMFILE, kTooManyOpenFiles},
      {EEXIST, kAccessDenied},
      {EISDIR, kAccessDenied},
      {EBADF, kInvalidHandle},
      {ENOMEM, kNotEnoughMemory},
      {EFBIG, kDiskFull},
      {EROFS, kWriteProtected},
      {EIO, kDeviceReadFault},
      {EPIPE, kDeviceWriteFault},
      {EINVAL, kUnknown},
  };
  for (const auto& [error, number] : rows) {
    SCOPED_TRACE(error);
    EXPECT_EQ(FromErrno(error), number);
  }
}

}  // namespace
}  // namespace shared::dos
