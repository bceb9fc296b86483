// A region left as written, through the programs: classic outputs, the Unix
// modes and a run that reads its sources twice all leave it alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

using test_util::ReadFile;
using test_util::RunResult;
using test_util::ScopedTempDir;
using test_util::WriteFile;

RunResult Recaser(const ScopedTempDir& dir, std::vector<std::string> args,
                  std::string stdin_data = "") {
  return test_util::RunIn(dir.path(), RECASER_EXE, std::move(args), std::move(stdin_data));
}

// Generated code kept as its generator wrote it; a.pas uses a name that
// b.pas declares only inside a region.
const std::string kUser = "uses GENERATED; begin WRITELN(TABLESIZE) end.\r\n";
const std::string kUnit =
    "unit Generated; interface\r\n"
    "// recaser: off\r\n"
    "CONST TableSize = 3; BEGIN_MARK = 1;\r\n"
    "// recaser: on\r\n"
    "procedure Reset;\r\n";
const std::string kUserConverted = "uses Generated; begin WriteLn(TABLESIZE) end.\r\n";

TEST(RecaserRegions, LeftAsWrittenInEveryMode) {
  ScopedTempDir dir;
  WriteFile(dir.Join("a.pas"), kUser);
  WriteFile(dir.Join("b.pas"), kUnit);
  RunResult r = Recaser(dir, {"--declarations", "a.pas", "b.pas"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(dir.Join("a.fmt")), kUserConverted);
  EXPECT_EQ(ReadFile(dir.Join("b.fmt")), kUnit);
  // Only the region is not as the run would write it.
  r = Recaser(dir, {"--check", "b.pas"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
  r = Recaser(dir, {"-"}, kUnit);
  EXPECT_EQ(r.out, kUnit);
}

}  // namespace
