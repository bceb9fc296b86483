// The hooks of .pre-commit-hooks.yaml, run by the real pre-commit from a
// repository that carries them under a tag, as a project would use them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using test_util::ReadFile;
using test_util::RunResult;
using test_util::ScopedTempDir;
using test_util::WriteFile;

// TSTRINGLIST is the proof that a hook's args arrive: without --words fpc it would stay as it is,
// and the comparison with kAfter would fail.
const std::string kBefore = "PROGRAM Demo;\nVAR L: TSTRINGLIST;\nBEGIN\n  WRITELN\nEND.\n";
// With --words fpc, which holds TStringList; the built-in table does not.
const std::string kAfter = "program Demo;\nvar L: TStringList;\nbegin\n  WriteLn\nend.\n";

// Runs commands in subdirectories of one temporary directory, all with the same environment. It
// keeps only a reference to that directory, which must therefore outlive it.
class PreCommit {
 public:
  explicit PreCommit(const ScopedTempDir& dir) : dir_(dir) {
    // The cache stays inside the temporary directory, and the built recaser's directory comes
    // first on PATH, so it is found before an installed one. With the user's git configuration
    // shut out, the commit and the annotated tag need the names and addresses given here.
    options_.env = {{"PRE_COMMIT_HOME", dir.Join("cache")},
                    {"PATH", fs::path(RECASER_EXE).parent_path().string() + ":" +
                                 std::string(getenv("PATH") != nullptr ? getenv("PATH") : "")},
                    {"GIT_CONFIG_GLOBAL", "/dev/null"},
                    {"GIT_AUTHOR_NAME", "t"},
                    {"GIT_AUTHOR_EMAIL", "t@example.org"},
                    {"GIT_COMMITTER_NAME", "t"},
                    {"GIT_COMMITTER_EMAIL", "t@example.org"}};
  }

  RunResult In(const std::string& sub, std::vector<std::string> argv) {
    options_.cwd = dir_.Join(sub);
    return test_util::Run(std::move(argv), options_);
  }

 private:
  const ScopedTempDir& dir_;
  test_util::RunOptions options_;
};

TEST(PreCommitHooks, ArgsAreOptionsAndFileNamesStayFiles) {
  const std::string pre_commit = "/usr/bin/pre-commit";
  if (access(pre_commit.c_str(), X_OK) != 0 || access("/usr/bin/git", X_OK) != 0)
    GTEST_SKIP() << "pre-commit or git is not installed";
  ScopedTempDir dir;
  PreCommit run(dir);
  // The hooks' repository, tagged as the README says.
  fs::create_directories(dir.Join("hooks"));
  test_util::CopyFile(std::string(RECASER_SOURCE_DIR) + "/.pre-commit-hooks.yaml",
                      dir.Join("hooks/.pre-commit-hooks.yaml"));
  // The element type is deduced from the first entry alone, so that one spells it out. The order
  // matters: the tag needs a commit to point at, and its name must match the rev in the project's
  // configuration.
  for (const std::vector<std::string>& git : {std::vector<std::string>{"init", "-q"},
                                              {"add", "."},
                                              {"commit", "-qm", "hooks"},
                                              {"tag", "-a", "v2.3", "-m", "v2.3"}}) {
    std::vector<std::string> argv = {"/usr/bin/git"};
    argv.insert(argv.end(), git.begin(), git.end());
    ASSERT_EQ(run.In("hooks", argv).exit_code, 0) << git[0];
  }
  // A project that uses them, with sources named like options.
  fs::create_directories(dir.Join("project/sub"));
  WriteFile(dir.Join("project/.pre-commit-config.yaml"),
            "repos:\n  - repo: " + dir.Join("hooks") +
                "\n    rev: v2.3\n    hooks:\n      - id: recaser\n        args: [--words, fpc]\n"
                "      - id: recaser-check\n        args: [--words, fpc]\n");
  // Paths are passed relative to the project's root, so -x.pas arrives with a leading dash, while
  // --y.pp arrives behind "sub/".
  const std::vector<std::string> sources = {"a.pas", "-x.pas", "sub/--y.pp"};
  for (const std::string& name : sources) WriteFile(dir.Join("project/" + name), kBefore);
  ASSERT_EQ(run.In("project", {"/usr/bin/git", "init", "-q"}).exit_code, 0);
  // --all-files takes its names from git's index, so sources that were not added would not be
  // checked.
  ASSERT_EQ(run.In("project", {"/usr/bin/git", "add", "."}).exit_code, 0);

  RunResult r = run.In("project", {pre_commit, "run", "recaser-check", "--all-files"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  for (const std::string& name : sources)
    EXPECT_EQ(ReadFile(dir.Join("project/" + name)), kBefore) << name;

  r = run.In("project", {pre_commit, "run", "recaser", "--all-files"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;  // the hook changed files
  // Exit code 1 is expected here anyway, so it could not reveal an option or its value being taken
  // for a file name; this message would.
  EXPECT_EQ(r.out.find("No such file"), std::string::npos) << r.out;
  for (const std::string& name : sources)
    EXPECT_EQ(ReadFile(dir.Join("project/" + name)), kAfter) << name;

  ASSERT_EQ(run.In("project", {"/usr/bin/git", "add", "."}).exit_code, 0);
  // With no hook named, both run. Exit code 0 on converted sources shows that the earlier failures
  // came from their spelling, not from a hook that cannot run.
  r = run.In("project", {pre_commit, "run", "--all-files"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
