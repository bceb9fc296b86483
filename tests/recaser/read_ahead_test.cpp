// The helper's reads ahead come back one per input, in order, whatever the
// helper got through first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recaser/file_pipeline.h"
#include "shared/file_system.h"
#include "test_util.h"

namespace recaser {
namespace {

std::string Bytes(const FilePipeline::Job& read) {
  return {reinterpret_cast<const char*>(read.bytes.get()), read.size};
}

TEST(ReadAhead, OneReadPerInputInOrder) {
  test_util::ScopedTempDir dir;
  std::vector<std::string> inputs;
  std::vector<std::string> expected;  // "" for an input not read
  for (int i = 0; i < 12; ++i) {
    std::string name = dir.Join("S");
    name += std::to_string(i);
    name += ".PAS";
    std::string source = "source ";
    source += std::to_string(i);
    if (i % 4 == 1) {
      inputs.push_back("");  // passed over
      source.clear();
    } else if (i % 4 == 2) {
      inputs.push_back(name);  // not there
      source.clear();
    } else {
      test_util::WriteFile(name, source);
      inputs.push_back(name);
    }
    expected.push_back(source);
  }
  shared::SystemFileSystem files;
  FilePipeline pipeline(files);
  ASSERT_TRUE(pipeline.Start());
  ReadAhead ahead(&pipeline, inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    FilePipeline::Job* read = ahead.Next();
    if (inputs[i].empty()) {
      EXPECT_EQ(read, nullptr);
      continue;
    }
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->input, inputs[i]);
    EXPECT_EQ(read->read, !expected[i].empty());
    if (read->read) {
      EXPECT_EQ(Bytes(*read), expected[i]);
    }
    ahead.Recycle(read);
  }
  // Reads left untaken are waited for and given back.
  ReadAhead unfinished(&pipeline, inputs);
  unfinished.Recycle(unfinished.Next());
}

TEST(ReadAhead, WithoutAHelperNothingIsRead) {
  ReadAhead ahead(nullptr, {"a", "b"});
  EXPECT_EQ(ahead.Next(), nullptr);
  EXPECT_EQ(ahead.Next(), nullptr);
}

}  // namespace
}  // namespace recaser
