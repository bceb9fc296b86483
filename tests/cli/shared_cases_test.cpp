// The command-line cases that the Windows programs pass too
// (tests/cli_cases.h), run on the programs built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli_cases.h"
#include "test_util.h"

namespace cli_cases {
// Failure reports name the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
}  // namespace cli_cases

namespace {

namespace fs = std::filesystem;
using cli_cases::Case;
using cli_cases::File;

// The braces fill cli_cases::Platform by position, so their order must follow its fields.
// MakeFiles and RunOne read the first one back as `dir`.
const cli_cases::Platform PlatformFor(const std::string& dir) {
  return {dir, "/", ".fmt", "recaser"};
}

// The trailing slash is looked for after expansion: a name that ends in "/" becomes a directory,
// any other a file with the given bytes. create_directory makes one level only, so a case must
// list an outer directory before one inside it.
void MakeFiles(const std::vector<File>& files, const cli_cases::Platform& platform) {
  for (const File& file : files) {
    const std::string path = platform.dir + "/" + cli_cases::Expand(file.name, platform);
    if (path.back() == '/') {
      fs::create_directory(path);
    } else {
      test_util::WriteFile(path, file.bytes);
    }
  }
}

// Every name below `dir`, as cli_cases::Run::listing has them.
std::string Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(entry.path(), dir).string());
  // Directory iteration has no specified order, so the names are sorted to make the text
  // comparable. Directories count as names and each name is followed by a space: a file "b" and a
  // directory "a" holding "x" give "a a/x b ".
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

test_util::RunResult RunOne(const cli_cases::Run& run, const cli_cases::Platform& platform) {
  const bool recaser = run.program == cli_cases::Program::kRecaser;
  std::vector<std::string> args = {recaser ? RECASER_EXE : RETABLE_EXE};
  for (const std::string& arg : run.args) args.push_back(cli_cases::Expand(arg, platform));
  test_util::RunOptions options;
  options.cwd = platform.dir;
  // Declared outside the `if` so that it still exists when the copy is run at the end. Being apart
  // from platform.dir, it keeps the copy out of Listing.
  const test_util::ScopedTempDir bin;
  if (run.own_copy) {
    args[0] = bin.Join(recaser ? "recaser" : "retable");
    test_util::CopyFile(recaser ? RECASER_EXE : RETABLE_EXE, args[0]);
    options.env = {{"PATH", ""}};
  }
  using Output = test_util::RunOptions::Output;
  // /dev/full can be opened, but writes to it fail with "no space left".
  if (run.stdout_to == cli_cases::Output::kFull) {
    options.stdout_to = Output::kFile;
    options.stdout_file = "/dev/full";
  } else if (run.stdout_to == cli_cases::Output::kClosed) {
    options.stdout_to = Output::kClosed;
  }
  return test_util::Run(args, options);
}

class SharedCases : public ::testing::TestWithParam<Case> {};

TEST_P(SharedCases, GiveTheirConsoleBytesExitCodesAndFiles) {
  const test_util::ScopedTempDir dir;
  const cli_cases::Platform platform = PlatformFor(dir.path());
  // Made once for the case: its runs share the directory, so a later run sees what earlier ones
  // left.
  MakeFiles(GetParam().files, platform);
  int step = 0;
  for (const cli_cases::Run& run : GetParam().runs) {
    std::string shown = "run " + std::to_string(++step) + ":";
    for (const std::string& arg : run.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    MakeFiles(run.before, platform);
    test_util::RunResult r = RunOne(run, platform);
    EXPECT_EQ(r.exit_code, run.exit_code);
    // The banner is checked and cut off here, so run.out holds only what follows it. If it doesn't
    // match, the output stays whole and the next comparison shows it.
    if (run.classic) {
      const std::string banner =
          cli_cases::Expand(cli_cases::Banner(run.program, RECASER_VERSION), platform);
      EXPECT_EQ(r.out.substr(0, banner.size()), banner);
      if (r.out.starts_with(banner)) r.out.erase(0, banner.size());
    }
    EXPECT_EQ(r.out, cli_cases::Expand(run.out, platform));
    EXPECT_EQ(r.err, cli_cases::Expand(run.err, platform));
    for (const File& file : run.after) {
      const std::string name = cli_cases::Expand(file.name, platform);
      EXPECT_TRUE(fs::exists(dir.Join(name))) << name;
      EXPECT_EQ(test_util::ReadFile(dir.Join(name)), file.bytes) << name;
    }
    // An empty listing means "not checked", not "no files".
    if (!run.listing.empty()) {
      EXPECT_EQ(Listing(dir.path()), cli_cases::Expand(run.listing, platform));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, SharedCases, ::testing::ValuesIn(cli_cases::AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // and underscores.
                           return info.param.name;
                         });

}  // namespace
