// A run over many sources in a row has a helper thread read the next ones
// and write the outputs while it converts. Whatever happens on the way, the
// run must come out as one that names the same sources one argument at a
// time, which converts each on its own: console, outputs and exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using test_util::ReadFile;
using test_util::RunOptions;
using test_util::RunResult;
using test_util::ScopedTempDir;
using test_util::WriteFile;

// Sources whose identifiers are spelled differently from file to file, so
// that what one teaches the table shows in the next; one is too long to be
// read ahead, one is empty and one ends in a Ctrl-Z with bytes after it.
void WriteSources(const std::string& dir, int count) {
  const char* spellings[] = {"CounterValue", "countervalue", "COUNTERVALUE", "CounTerValue"};
  for (int i = 0; i < count; ++i) {
    std::string text = "program P" + std::to_string(i) + ";\r\nvar " + spellings[i % 4] + ", Item" +
                       std::to_string(i % 7) + ": integer;\r\nBEGIN\r\n";
    for (int line = 0; line < 20 + i % 50; ++line)
      text += "  " + std::string(spellings[(i + line) % 4]) + " := ITEM" +
              std::to_string(line % 7) + " + 1; { Counter comment }\r\n";
    text += "END.\r\n";
    if (i == 5) {
      while (text.size() < 200000) text += "  writeln(counterVALUE);\r\n";
    }
    if (i == 8) text.clear();
    if (i == 11) text += "\x1a trailing BEGIN bytes";
    char name[24];  // room for any int
    std::snprintf(name, sizeof name, "S%03d.PAS", i);
    WriteFile(dir + "/" + name, text);
  }
}

std::vector<std::string> Sources(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : test_util::ListDirectory(dir))
    if (name.ends_with(".PAS")) names.push_back(name);
  return names;
}

struct Outcome {
  RunResult run;
  std::vector<std::string> files;
  std::string outputs;
};

// Runs recaser in a fresh directory made by `make`, with `switches` and the
// sources either as one wildcard or each as an argument of its own.
Outcome RunIn(const std::function<void(const std::string&)>& make, const std::string& setup,
              const std::vector<std::string>& switches, bool one_by_one) {
  ScopedTempDir dir;
  make(dir.path());
  std::vector<std::string> argv = {"/bin/bash", "-c", setup + "; exec \"$0\" \"$@\"", RECASER_EXE};
  argv.insert(argv.end(), switches.begin(), switches.end());
  if (one_by_one) {
    for (const std::string& name : Sources(dir.path())) argv.push_back(name);
  } else {
    argv.push_back("*.PAS");
  }
  RunOptions options;
  options.cwd = dir.path();
  Outcome outcome;
  outcome.run = test_util::Run(argv, options);
  outcome.files = test_util::ListDirectory(dir.path());
  for (const std::string& name : outcome.files) {
    if (!name.ends_with(".FMT")) continue;
    const std::filesystem::path path = dir.Join(name);
    outcome.outputs += name + ":" +
                       (std::filesystem::is_regular_file(path) ? ReadFile(path.string()) : "-") +
                       "\n";
  }
  // The directory's own name differs between the two runs.
  std::string& out = outcome.run.out;
  for (std::size_t at; (at = out.find(dir.path())) != std::string::npos;)
    out.replace(at, dir.path().size(), "DIR");
  return outcome;
}

void ExpectAsOneByOne(const std::function<void(const std::string&)>& make,
                      const std::string& setup = "true",
                      const std::vector<std::string>& switches = {"-o"}) {
  const Outcome together = RunIn(make, setup, switches, false);
  const Outcome alone = RunIn(make, setup, switches, true);
  EXPECT_EQ(together.run.exit_code, alone.run.exit_code);
  EXPECT_EQ(together.run.out, alone.run.out);
  EXPECT_EQ(together.files, alone.files);
  EXPECT_EQ(together.outputs, alone.outputs);
  EXPECT_EQ(together.run.err, "");
}

TEST(ManyFiles, ComeOutAsEachOnItsOwn) {
  ExpectAsOneByOne([](const std::string& dir) { WriteSources(dir, 60); });
}

TEST(ManyFiles, SkippedAndFailingOnesComeOutAsEachOnItsOwn) {
  SCOPED_TRACE("some outputs exist and are skipped");
  ExpectAsOneByOne(
      [](const std::string& dir) {
        WriteSources(dir, 30);
        for (const char* name : {"S003.FMT", "S004.FMT", "S017.FMT"})
          WriteFile(dir + "/" + name, "earlier");
      },
      "true", {"-s"});
  {
    SCOPED_TRACE("an output that cannot be created");
    ExpectAsOneByOne([](const std::string& dir) {
      WriteSources(dir, 30);
      std::filesystem::create_directory(dir + "/S013.FMT");
    });
  }
  {
    SCOPED_TRACE("a file-size limit met in the middle");
    ExpectAsOneByOne([](const std::string& dir) { WriteSources(dir, 30); }, "ulimit -f 8");
  }
  {
    SCOPED_TRACE("a console that cannot be written");
    ExpectAsOneByOne([](const std::string& dir) { WriteSources(dir, 300); }, "exec >/dev/full");
  }
}

// A source read ahead may be an output written just before it, under
// another name: it is read as that output is once written.
TEST(ManyFiles, SourcesThatAreEarlierOutputsComeOutAsEachOnItsOwn) {
  {
    SCOPED_TRACE("a link to the output of the source before");
    ExpectAsOneByOne([](const std::string& dir) {
      WriteSources(dir, 12);
      WriteFile(dir + "/S006.FMT", "program Old; begin end.\r\n");
      std::filesystem::remove(dir + "/S007.PAS");
      std::filesystem::create_symlink("S006.FMT", dir + "/S007.PAS");
    });
  }
  {
    SCOPED_TRACE("an output that is a link to the output before");
    ExpectAsOneByOne(
        [](const std::string& dir) {
          WriteSources(dir, 12);
          std::filesystem::create_symlink("S003.FMT", dir + "/S004.FMT");
        },
        "true", {"-s"});
  }
  {
    SCOPED_TRACE("an output that is a hard link to the output before");
    ExpectAsOneByOne([](const std::string& dir) {
      WriteSources(dir, 12);
      WriteFile(dir + "/S003.FMT", "earlier");
      std::filesystem::create_hard_link(dir + "/S003.FMT", dir + "/S004.FMT");
    });
  }
}

}  // namespace
