// The first pass of --declarations on helper threads learns what it learns
// on one thread: the same spellings in the same order, the same places of
// declarations, whatever the sources, their settings and their order.
#include "recaser/declaration_scans.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "builtin_record.h"
#include "recaser/command_line.h"
#include "recaser/declaration_pass.h"
#include "recaser/working_table.h"
#include "test_util.h"

namespace recaser {
namespace {

// A source whose declarations depend on the settings (a name inside each
// kind of comment) and on what came before (spellings that differ from
// source to source, a word of the loaded table declared).
std::string Source(int i) {
  const char* const spellings[] = {"counter", "COUNTER", "Counter", "cOUNTER"};
  std::string text = "unit U" + std::to_string(i) + ";\r\ninterface\r\n";
  if (i % 3 == 0) text += "{$I common.inc}\r\n";
  if (i % 5 == 2) text += "{$INCLUDE nest00}\r\n";
  text += "var " + std::string(spellings[i % 4]) + ": Integer;\r\n";
  // A comment that ends at the "}" only where comments are parsed.
  text += "{ don't (* } var Parsed" + std::to_string(i % 5) + ": Byte; *) }\r\n";
  if (i % 7 == 4) text += "procedure WRITELN;\r\n";
  text += "type TShape" + std::to_string(i % 6) + " = (shRound, SHSQUARE, ShEdge" +
          std::to_string(i) + ");\r\n";
  text += "implementation\r\nend.\r\n";
  return text;
}

// Everything the pass leaves for the run: the spellings the table learned,
// in order, and each source's own spellings and places of declarations.
std::string Learned(const DeclarationPass& pass, const WorkingTable& table,
                    const std::vector<std::string>& paths) {
  std::string out(reinterpret_cast<const char*>(table.SpellingAt(0)), table.UsedSize());
  const auto sorted = [](const SpellingsByPosition* map) {
    std::vector<std::pair<std::size_t, std::string>> entries;
    if (map != nullptr) entries.assign(map->begin(), map->end());
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& [position, spelling] : entries)
      text += std::to_string(position) + "=" + spelling + " ";
    return text;
  };
  // What every source the pass did not read gets.
  const OwnSpellings* unread = pass.OwnSpellingsOf("/none/such.pas");
  for (const std::string& path : paths) {
    out += "\n" + path + ": ";
    const OwnSpellings* own = pass.OwnSpellingsOf(path);
    if (own == nullptr || own == unread) {
      out += "not read";
      continue;
    }
    out += "own " + sorted(own->source) + "run " + sorted(own->run) + "sites ";
    if (own->sites != nullptr) {
      for (const DeclarationSites::Site& site : own->sites->sites())
        out +=
            std::to_string(site.offset()) + ":" + std::string(own->sites->SpellingOf(site)) + " ";
    }
  }
  return out;
}

class DeclarationScansTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.Join("sub"));
    for (int i = 0; i < 46; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, i < 40 ? "S%02d.PAS" : "sub/T%d.pas", i);
      test_util::WriteFile(dir_.Join(name), Source(i));
      paths_.push_back(dir_.Join(name));
    }
    test_util::WriteFile(dir_.Join("common.inc"), "const CommonLimit = 10; commonlimit2 = 2;\r\n");
    // Include files nested deeper than the compiler allows, on every thread.
    for (int i = 0; i < 40; ++i) {
      char name[24];  // room for any int
      std::snprintf(name, sizeof name, "nest%02d.inc", i);
      char next[16];
      std::snprintf(next, sizeof next, "nest%02d", i + 1);
      test_util::WriteFile(dir_.Join(name), "{$I " + std::string(next) + "} var Nested" +
                                                std::to_string(i) + ": Byte;\r\n");
    }
    // Not readable: a file that cannot be opened (but by root), one whose
    // read fails (reading the process's memory at address 0), one not there.
    test_util::WriteFile(dir_.Join("LOCKED.PAS"), Source(99));
    chmod(dir_.Join("LOCKED.PAS").c_str(), 0);
    paths_.push_back(dir_.Join("LOCKED.PAS"));
    paths_.push_back("/proc/self/mem");
    symlink("nowhere", dir_.Join("DANGLING.PAS").c_str());
    paths_.push_back(dir_.Join("DANGLING.PAS"));
    record_ = testing::BuiltinRecord();
  }

  // What a pass over `arguments` learns on `threads` threads; each argument
  // has settings of its own, from `settings_at`.
  std::string Run(const std::vector<std::string>& arguments, bool recursive, std::size_t threads,
                  bool select) {
    CommandLine line;
    line.options.check = true;
    line.options.recursive = recursive;
    line.options.declarations = true;
    for (const std::string& argument : arguments)
      line.arguments.push_back({ArgumentKind::FileSpec, argument});
    std::vector<shared::ConversionSettings> settings;
    for (std::size_t i = 0; i <= arguments.size(); ++i) {
      shared::ConversionSettings here = shared::ReadSettings(record_);
      here.ParenComments = i % 2 == 0 ? 1 : 0;
      here.BraceComments = i % 3 == 1 ? 0 : 1;
      settings.push_back(here);
    }
    // A settings file's choice: some sources left out, others read with
    // settings of their own.
    shared::ConversionSettings own = settings[0];
    own.ParenComments = 0;
    own.BraceComments = 0;
    DeclarationPass pass;
    pass.SetThreads(threads);
    if (select) {
      pass.SelectSources([&own](const std::string& path, std::size_t,
                                const shared::ConversionSettings& line_settings)
                             -> const shared::ConversionSettings* {
        const char last = path[path.size() - 5];
        if (last == '3') return nullptr;
        return last == '1' || last == '8' ? &own : &line_settings;
      });
    }
    WorkingTable table;
    EXPECT_TRUE(table.Load(record_).ok());
    pass.Run(line, settings, false, table);
    return Learned(pass, table, paths_);
  }

  test_util::ScopedTempDir dir_;
  std::vector<std::string> paths_;
  std::array<std::uint8_t, shared::kRecordSize> record_{};
};

TEST_F(DeclarationScansTest, ThreadsLearnWhatOneThreadLearns) {
  const std::string d = dir_.path() + "/";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    bool recursive = false;
    bool select = false;
  } cases[] = {
      {"one wildcard", {d + "S*.PAS"}},
      {"sources named twice, across arguments", {d + "S0*.PAS", d + "S1*.PAS", d + "S0*.PAS"}},
      {"one source an argument, spelled two ways",
       {d + "S05.PAS", d + "./S05.PAS", d + "S12.PAS", d + "sub/../S05.PAS", d + "S2*.PAS"}},
      {"reads that fail among the sources",
       {d + "S3*.PAS", d + "LOCKED.PAS", "/proc/self/mem", d + "DANGLING.PAS", d + "S0*.PAS"}},
      {"a failed read, then the same source", {"/proc/self/mem", d + "S1*.PAS", "/proc/self/mem"}},
      {"recursive", {dir_.path()}, true},
      {"recursive, and the sources again", {d + "S2*.PAS", dir_.path(), d + "S*.PAS"}, true},
      {"sources chosen by a settings file", {d + "S*.PAS", d + "sub/*.pas"}, false, true},
      {"a single source", {d + "S07.PAS"}},
      {"nothing", {d + "NONE*.PAS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string one = Run(c.arguments, c.recursive, 1, c.select);
    for (const std::size_t threads : {2, 4}) {
      SCOPED_TRACE(threads);
      // Scans take turns differently from run to run: a few runs each.
      for (int repeat = 0; repeat < 3; ++repeat)
        EXPECT_EQ(Run(c.arguments, c.recursive, threads, c.select), one);
    }
  }
}

// Under a limit on the address space a run keeps the room one thread has:
// helpers would take stacks and buffers of their own.
TEST(DeclarationScansLimits, OneThreadUnderALimitOnMemory) {
  EXPECT_GE(DeclarationScans::DefaultThreads(), 1u);
  EXPECT_LE(DeclarationScans::DefaultThreads(), 4u);
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    SCOPED_TRACE(resource);
    EXPECT_EXIT(
        {
          struct rlimit limit;
          getrlimit(resource, &limit);
          const rlim_t large = rlim_t{1} << 47;  // the whole address space
          if (limit.rlim_cur == RLIM_INFINITY)
            limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? large : limit.rlim_max;
          setrlimit(resource, &limit);
          std::_Exit(DeclarationScans::DefaultThreads() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The address space the process has mapped, in bytes.
std::size_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string field;
  std::size_t kib = 0;
  while (status >> field)
    if (field == "VmSize:" && status >> kib) break;
  return kib * 1024;
}

// Runs the first pass on four threads over `pattern` in a process of its
// own, with `room` bytes more address space than it has mapped: its exit
// code and what it wrote.
std::pair<int, std::string> RunWithRoom(const std::string& pattern, std::size_t room) {
  const auto record = testing::BuiltinRecord();
  int out[2];
  if (pipe(out) != 0) return {-1, "no pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], 1);
    alarm(30);  // a hang ends here, by a signal
    CommandLine line;
    line.options.declarations = true;
    line.arguments.push_back({ArgumentKind::FileSpec, pattern});
    const std::vector<shared::ConversionSettings> settings(2, shared::ReadSettings(record));
    WorkingTable table;
    if (!table.Load(record).ok()) std::_Exit(2);
    DeclarationPass pass;
    pass.SetThreads(4);
    // The heap's free room is used up first, so that `room` is all there is.
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = MappedBytes();
    setrlimit(RLIMIT_AS, &limit);
    for (const std::size_t size : {65536, 4096, 256, 16})
      while (std::malloc(size) != nullptr) {
      }
    limit.rlim_cur = MappedBytes() + room;
    setrlimit(RLIMIT_AS, &limit);
    pass.Run(line, settings, false, table);
    std::_Exit(0);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

// What is wrong with the ends of runs that leave a little more room each
// time, from none on; empty when nothing is.
std::string FaultsUnderLimits() {
  test_util::ScopedTempDir dir;
  std::string big = "unit Big;\r\ninterface\r\n";
  for (int i = 0; big.size() < 100000; ++i) big += "var Name" + std::to_string(i) + ": Byte;\r\n";
  for (int i = 0; i < 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%02d.PAS", i);
    test_util::WriteFile(dir.Join(name), big);
  }
  const std::string stop =
      " bytes.\r\nRecaser needs at least 128 k free memory to run properly.\r\n";
  std::string faults;
  int failures = 0;
  int runs = 0;
  for (std::size_t room = 0; room <= (std::size_t{12} << 20); room += 256 << 10) {
    const auto [code, text] = RunWithRoom(dir.Join("S*.PAS"), room);
    if (code == 0 && text.empty()) {
      ++runs;
    } else if (code == 1 && text.starts_with("Not enough memory allocating ") &&
               text.ends_with(stop)) {
      ++failures;
    } else {
      faults += std::to_string(room) + " bytes more: exit code " + std::to_string(code) + ", " +
                text + "\n";
    }
  }
  if (failures == 0) faults += "no limit tried made an allocation fail\n";
  if (runs == 0) faults += "no limit tried left room for the pass\n";
  return faults;
}

#endif

// A failed allocation on a helper ends the run as on one thread: the heap
// message and exit code 1 from the calling thread, never a hang or another
// end. The runs are made from a process of their own, which no earlier
// test has left memory to spare.
TEST(DeclarationScansLimits, AFailedAllocationOnAHelperStopsTheRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limits tried here";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string faults = FaultsUnderLimits();
        std::fputs(faults.c_str(), stderr);
        std::_Exit(faults.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace recaser
