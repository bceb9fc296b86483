// Recasing changes nothing a Pascal compiler sees: the examples compile to
// the same assembler before and after conversion, once letter case is folded
// outside the program's own string data.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "shared/buffer_search.h"
#include "test_util.h"

namespace {

using test_util::Run;
using test_util::ScopedTempDir;

std::string FindCompiler() {
  for (const char* path : {"/usr/bin/fpc", "/usr/local/bin/fpc"})
    if (std::filesystem::exists(path)) return path;
  return {};
}

// String literals and typed constants keep their bytes; names, which reach
// symbols and type information, are compared without case.
std::string Normalize(const std::string& assembler) {
  std::istringstream in(assembler);
  std::string line, result;
  bool string_data = false;
  while (std::getline(in, line)) {
    if (line.rfind(".section", 0) == 0)
      string_data = line.find("_Ld") != std::string::npos || line.find("TC_") != std::string::npos;
    if (line.find(".file") != std::string::npos) continue;
    result += string_data ? line : shared::LowerCopy(line);
    result += '\n';
  }
  return result;
}

std::string Compile(const std::string& compiler, const ScopedTempDir& dir,
                    const std::string& name) {
  test_util::RunOptions options;
  options.cwd = dir.path();
  const auto r = Run({compiler, "-Mtp", "-a", name + ".PAS"}, options);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return Normalize(test_util::ReadFile(dir.Join(name + ".s")));
}

TEST(CompilerTest, ExamplesCompileToTheSameCode) {
  const std::string compiler = FindCompiler();
  if (compiler.empty()) GTEST_SKIP() << "no Pascal compiler (fpc) on this machine";
  for (const char* name : {"HELLO", "SHAPES", "DIRECTIV", "COMMENTS"}) {
    SCOPED_TRACE(name);
    const std::string source = std::string(RECASER_SOURCE_DIR) + "/examples/" + name + ".PAS";
    ScopedTempDir before, after;
    std::filesystem::copy_file(source, before.Join(std::string(name) + ".PAS"));
    std::filesystem::copy_file(source, after.Join(std::string(name) + ".PAS"));
    test_util::RunOptions options;
    options.cwd = after.path();
    ASSERT_EQ(test_util::Run({RECASER_EXE, name}, options).exit_code, 0);
    std::filesystem::rename(after.Join(std::string(name) + ".FMT"),
                            after.Join(std::string(name) + ".PAS"));
    const std::string original = Compile(compiler, before, name);
    const std::string converted = Compile(compiler, after, name);
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(original, converted);
    EXPECT_NE(test_util::ReadFile(before.Join(std::string(name) + ".PAS")),
              test_util::ReadFile(after.Join(std::string(name) + ".PAS")));
  }
}

}  // namespace
