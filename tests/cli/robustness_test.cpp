// Faults around the programs: a full disk, a directory that cannot be
// written, a source that cannot be read, a damaged table inside recaser, and
// very long or empty files. Nothing is ever lost: a source stays as it was,
// no partial output and no stray temporary file is left, an earlier output
// survives a failed overwrite, and a failed retable run leaves the old
// executable whole and runnable. CI runs as root, so each condition is one
// that holds for root too, or the case is skipped with a message.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/identifier_table.h"
#include "test_util.h"

namespace {

using test_util::ReadFile;
using test_util::Run;
using test_util::RunOptions;
using test_util::RunResult;
using test_util::ScopedTempDir;
using test_util::WriteFile;

const std::string kSource = [] {
  std::string s;
  for (int i = 0; i < 15000; ++i) s += "begin WRITELN(x) end;\r\n";  // 345,000 bytes
  return s;
}();

/// Runs `argv` in `cwd` through a shell that first runs `setup`, such as
/// "ulimit -f 64"; the program inherits what the shell set.
RunResult RunWith(const std::string& setup, std::vector<std::string> argv, const std::string& cwd) {
  argv.insert(argv.begin(), {"/bin/bash", "-c", setup + "; exec \"$0\" \"$@\""});
  RunOptions options;
  options.cwd = cwd;
  return Run(argv, options);
}

std::string Tail(const std::string& out, std::size_t n) {
  return out.size() <= n ? out : out.substr(out.size() - n);
}

/// The output from the last occurrence of `marker` on; empty without one.
std::string FromLast(const std::string& out, const std::string& marker) {
  const std::size_t at = out.rfind(marker);
  return at == std::string::npos ? std::string() : out.substr(at);
}

/// A file system mounted on a directory for the object's life: a tmpfs of
/// the given size, or the directory itself bound read-only. `mounted()` is
/// false where the system does not allow it.
class ScopedMount {
 public:
  static ScopedMount Tmpfs(const std::string& dir, std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    return ScopedMount(dir, mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0);
  }
  static ScopedMount ReadOnlyBind(const std::string& dir) {
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return ScopedMount(dir, false);
    ScopedMount bound(dir, true);
    bound.mounted_ =
        mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (!bound.mounted_) umount2(dir.c_str(), MNT_DETACH);
    return bound;
  }
  ScopedMount(ScopedMount&& other) noexcept : dir_(other.dir_), mounted_(other.mounted_) {
    other.mounted_ = false;
  }
  ~ScopedMount() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  ScopedMount(std::string dir, bool mounted) : dir_(std::move(dir)), mounted_(mounted) {}
  std::string dir_;
  bool mounted_;
};

// Recaser stops on a full disk: error 101 and the target named. The source
// stays, no partial output or temporary file is left, and under "-o" the
// complete output of an earlier run survives.
void ExpectDiskFullLosesNothing(const std::string& dir, const std::string& setup) {
  WriteFile(dir + "/A.PAS", kSource);
  for (const bool earlier_output : {false, true}) {
    SCOPED_TRACE(earlier_output ? "over an earlier output" : "no earlier output");
    if (earlier_output) WriteFile(dir + "/A.FMT", "earlier output");
    const std::vector<std::string> before = test_util::ListDirectory(dir);
    const RunResult r = RunWith(setup, {RECASER_EXE, "-o", "A.PAS"}, dir);
    EXPECT_EQ(r.exit_code, 101) << Tail(r.out, 200);
    EXPECT_EQ(FromLast(r.out, "Runtime error"),
              "Runtime error 101 at writing " + dir + "/A.FMT.\r\n");
    EXPECT_TRUE(ReadFile(dir + "/A.PAS") == kSource);
    EXPECT_EQ(test_util::ListDirectory(dir), before);
    if (earlier_output) {
      EXPECT_EQ(ReadFile(dir + "/A.FMT"), "earlier output");
    }
  }
}

TEST(RecaserFaults, FileSizeLimitIsADiskFull) {
  ScopedTempDir dir;
  // 64 KiB: the output stops a fifth of the way.
  ExpectDiskFullLosesNothing(dir.path(), "ulimit -f 64");
}

TEST(RecaserFaults, FullFileSystem) {
  ScopedTempDir dir;
  const std::string small = dir.Join("small");
  std::filesystem::create_directory(small);
  // Room for the source and about a third of its output.
  ScopedMount tmpfs = ScopedMount::Tmpfs(small, 480 * 1024);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  ExpectDiskFullLosesNothing(small, "true");
}

TEST(RecaserFaults, DirectoryThatCannotBeWritten) {
  ScopedTempDir dir;
  const std::string ro = dir.Join("ro");
  std::filesystem::create_directory(ro);
  WriteFile(ro + "/A.PAS", kSource);
  WriteFile(ro + "/A.FMT", "earlier output");
  // A read-only file system where mounting is allowed, else a directory
  // that only an unprivileged user is kept out of.
  ScopedMount bind = ScopedMount::ReadOnlyBind(ro);
  int expected = 150;
  if (!bind.mounted()) {
    if (geteuid() == 0) GTEST_SKIP() << "cannot mount a read-only file system here";
    std::filesystem::permissions(
        ro, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    expected = 5;
  }
  const std::vector<std::string> before = test_util::ListDirectory(ro);
  const RunResult r = RunWith("true", {RECASER_EXE, "-o", "A.PAS"}, ro);
  EXPECT_EQ(r.exit_code, expected);
  EXPECT_NE(r.out.find("Runtime error " + std::string(expected == 5 ? "005" : "150") +
                       " at creating " + ro + "/A.FMT.\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(test_util::ListDirectory(ro), before);
  EXPECT_TRUE(ReadFile(ro + "/A.PAS") == kSource);
  EXPECT_EQ(ReadFile(ro + "/A.FMT"), "earlier output");
  if (!bind.mounted()) std::filesystem::permissions(ro, std::filesystem::perms::owner_all);
}

TEST(RecaserFaults, SourceThatCannotBeRead) {
  ScopedTempDir dir;
  WriteFile(dir.Join("A.PAS"), kSource);
  std::filesystem::permissions(dir.Join("A.PAS"), std::filesystem::perms::none);
  std::string setup = "true";
  if (geteuid() == 0) {
    // Root reads anything: run as an unprivileged user instead.
    const std::vector<std::string> drop = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups", "/bin/true"};
    if (access(drop[0].c_str(), X_OK) != 0 || test_util::Run(drop).exit_code != 0)
      GTEST_SKIP() << "cannot drop root's rights with setpriv here";
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    setup = "exec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" \"$@\"";
  }
  const RunResult r = RunWith(setup, {RECASER_EXE, "A.PAS"}, dir.path());
  EXPECT_EQ(r.exit_code, 5) << r.out;
  EXPECT_NE(r.out.find("Runtime error 005 at opening " + dir.Join("A.PAS") + ".\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(test_util::ListDirectory(dir.path()), std::vector<std::string>{"A.PAS"});
  std::filesystem::permissions(dir.Join("A.PAS"), std::filesystem::perms::owner_all);
  EXPECT_TRUE(ReadFile(dir.Join("A.PAS")) == kSource);
}

// Offset of the identifier table record in an executable image.
std::size_t RecordOffset(const std::string& image) {
  for (std::size_t i = 1; i + shared::kRecordSize <= image.size() + 1; ++i)
    if (shared::IsSignatureAt({reinterpret_cast<const std::uint8_t*>(image.data()) + i, 7}))
      return i - 1;
  ADD_FAILURE() << "no identifier table in the image";
  return 0;
}

TEST(RecaserFaults, DamagedTableIsRefusedBeforeAnythingIsWritten) {
  const std::string image = ReadFile(RECASER_EXE);
  const std::size_t record = RecordOffset(image);
  const auto word = [&](shared::Field field) {
    return shared::ReadWord({reinterpret_cast<const std::uint8_t*>(image.data()) + record, 27},
                            static_cast<std::size_t>(field));
  };
  const std::size_t used = word(shared::Field::UsedSize);
  struct Row {
    const char* what;
    std::size_t offset;  // in the record
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const auto le = [](std::size_t v) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v),
                                     static_cast<std::uint8_t>(v >> 8)};
  };
  const Row rows[] = {
      {"signature", 3, {'z'}, "the signature is damaged"},
      {"signature length", 0, {6}, "the signature is damaged"},
      {"capacity", 23, le(61441), "the capacity is not 61440"},
      {"used size past the capacity", 25, le(61441), "the used size is out of range"},
      {"used size zero", 25, le(0), "the used size is out of range"},
      {"bounds out of order", 17, le(word(shared::Field::DirectiveEnd) + 1),
       "the group bounds are out of order"},
      {"bound at the used size", 21, le(used), "the group bounds are out of order"},
      {"data position 1", 27, {1}, "data position 1 is not zero"},
      {"byte after the used size",
       27 + used,
       {'x'},
       "the data area is not zero after the used size"},
      {"mark", 28, {2}, "an entry is not framed"},
      {"zero inside an entry", 30, {0}, "an entry is not framed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScopedTempDir dir;
    std::string damaged = image;
    for (std::size_t i = 0; i < row.bytes.size(); ++i)
      damaged[record + row.offset + i] = static_cast<char>(row.bytes[i]);
    WriteFile(dir.Join("recaser"), damaged);
    std::filesystem::permissions(dir.Join("recaser"), std::filesystem::perms::owner_all);
    WriteFile(dir.Join("A.PAS"), "begin end.");
    const RunResult r = RunWith("true", {dir.Join("recaser"), "A.PAS"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    const std::string message = std::string("The identifier table inside recaser is damaged (") +
                                row.reason + "); configure recaser again with retable.\r\n";
    EXPECT_EQ(Tail(r.out, message.size()), message);
    EXPECT_EQ(r.out.find("Converting"), std::string::npos);
    EXPECT_EQ(test_util::ListDirectory(dir.path()), (std::vector<std::string>{"A.PAS", "recaser"}));
  }
}

// Retable stops part way through writing the new executable: the old one
// stays byte for byte, runs, and nothing else is left beside it.
void ExpectRetableFailureLeavesRecaser(const std::string& dir, const std::string& setup) {
  test_util::CopyFile(RECASER_EXE, dir + "/recaser");
  test_util::CopyFile(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT", dir + "/RECASER.TXT");
  const std::string image = ReadFile(dir + "/recaser");
  const RunResult r = RunWith(setup, {RETABLE_EXE, "-u"}, dir);
  EXPECT_EQ(r.exit_code, 101) << Tail(r.out, 200);
  EXPECT_NE(r.out.find("Runtime error 101"), std::string::npos) << Tail(r.out, 200);
  EXPECT_TRUE(ReadFile(dir + "/recaser") == image);
  EXPECT_EQ(test_util::ListDirectory(dir), (std::vector<std::string>{"RECASER.TXT", "recaser"}));

  // Still runnable, with its old table and settings ("-u" did not reach it).
  ScopedTempDir work;
  WriteFile(work.Join("A.PAS"), "BEGIN writeln END.");
  const RunResult converted = RunWith("true", {dir + "/recaser", "A.PAS"}, work.path());
  EXPECT_EQ(converted.exit_code, 0);
  EXPECT_EQ(ReadFile(work.Join("A.FMT")), "begin WriteLn end.");
}

TEST(RetableFaults, FileSizeLimitWhileWritingTheExecutable) {
  ScopedTempDir dir;
  const auto size = std::filesystem::file_size(RECASER_EXE);
  // Half the executable fits under the limit.
  ExpectRetableFailureLeavesRecaser(dir.path(), "ulimit -f " + std::to_string(size / 2048));
}

TEST(RetableFaults, FullFileSystemWhileWritingTheExecutable) {
  ScopedTempDir dir;
  const std::string small = dir.Join("small");
  std::filesystem::create_directory(small);
  // Room for the executable, the word list and half a copy of the executable.
  const auto size = std::filesystem::file_size(RECASER_EXE);
  const auto words =
      std::filesystem::file_size(std::string(RECASER_SOURCE_DIR) + "/data/RECASER.TXT");
  ScopedMount tmpfs = ScopedMount::Tmpfs(small, size + words + size / 2);
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  ExpectRetableFailureLeavesRecaser(small, "true");
}

// A link standing where the output goes is replaced by the output; the file
// it named is never written through it.
TEST(RecaserCli, LinkAtTheOutputPathIsReplaced) {
  ScopedTempDir dir;
  WriteFile(dir.Join("A.PAS"), "BEGIN end.");
  WriteFile(dir.Join("other.txt"), "not an output");
  std::filesystem::create_symlink("other.txt", dir.Join("A.FMT"));
  const RunResult r = RunWith("true", {RECASER_EXE, "-o", "A.PAS"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.Join("A.FMT")));
  EXPECT_EQ(ReadFile(dir.Join("A.FMT")), "begin end.");
  EXPECT_EQ(ReadFile(dir.Join("other.txt")), "not an output");
  EXPECT_EQ(test_util::ListDirectory(dir.path()),
            (std::vector<std::string>{"A.FMT", "A.PAS", "other.txt"}));
}

// The line count is the true count past 65535 (it used to wrap and show
// 4464 for 70,000 lines); an empty file converts
// to an empty output.
TEST(RecaserCli, VeryLongAndEmptyFiles) {
  ScopedTempDir dir;
  std::string lines;
  for (int i = 0; i < 70000; ++i) lines += "writeln;\r\n";
  WriteFile(dir.Join("LONG.PAS"), lines);
  WriteFile(dir.Join("EMPTY.PAS"), "");
  const RunResult r = RunWith("true", {RECASER_EXE, "LONG.PAS", "EMPTY.PAS"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  const std::string long_final = "Converting " + dir.Join("LONG.PAS") + " (70000 lines)\r\n";
  EXPECT_NE(r.out.find(long_final), std::string::npos) << Tail(r.out, 300);
  const std::string empty = "Converting " + dir.Join("EMPTY.PAS");
  EXPECT_EQ(r.out.substr(r.out.find(long_final) + long_final.size()),
            empty + " (0)\r" + empty + " (0 lines)\r\n");
  std::string expected;
  for (int i = 0; i < 70000; ++i) expected += "WriteLn;\r\n";
  EXPECT_TRUE(ReadFile(dir.Join("LONG.FMT")) == expected);
  EXPECT_TRUE(std::filesystem::exists(dir.Join("EMPTY.FMT")));
  EXPECT_EQ(ReadFile(dir.Join("EMPTY.FMT")), "");
}

}  // namespace
