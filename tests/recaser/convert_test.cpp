// The conversion entry point: what it reports when the sink or the console
// fails, and that a failure ends the conversion early.
#include "recaser/convert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "recaser/working_table.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace recaser {
namespace {

// Takes `room` bytes, then fails every write with a full disk.
class FullSink : public shared::ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  // Returns 0 for success or 101 for a write that does not fit. A refused write takes up no room
  // but is still counted, so a test can see whether the converter tried again.
  int Write(const std::uint8_t*, std::size_t size) override {
    ++writes;
    if (size > room_) return 101;
    room_ -= size;
    return 0;
  }
  int writes = 0;

 private:
  std::size_t room_;
};

// Starts from a freshly initialized record, not the one in the executable, so the expected
// spellings come from the text itself.
struct Fixture {
  Fixture() {
    shared::InitIdentifierTable(record);
    EXPECT_TRUE(table.Load(record).ok());
  }
  // The input reads straight from the caller's text, which lives until the call is over.
  ConversionResult Convert(const std::string& text, shared::ByteSink& sink,
                           const ProgressFunction& progress = {}) {
    shared::TextInput input;
    input.OpenMemory({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return ConvertText(input, sink, "OUT.FMT", table, settings, reporter, progress);
  }
  std::array<std::uint8_t, shared::kRecordSize> record{};
  WorkingTable table;
  shared::ConversionSettings settings;
  std::string printed;
  shared::Console console{&printed};
  shared::Reporter reporter{console};
};

// "BEGIN" takes the spelling learned from the first line. Both kinds of line end count, but the
// one after Ctrl-Z does not, hence two lines and not three.
TEST(ConvertText, CopiesTheCtrlZAndWhatFollowsAndCountsLines) {
  Fixture f;
  std::string out;
  shared::StringSink sink(&out);
  const ConversionResult r = f.Convert("Begin\r\nBEGIN\n\x1a tail\r\n", sink);
  EXPECT_TRUE(r.status.ok());
  EXPECT_EQ(out, "Begin\r\nBegin\n\x1a tail\r\n");
  EXPECT_EQ(r.line_count, 2);
}

TEST(ConvertText, AFailedWriteEndsTheConversionWithItsError) {
  const std::string big(10 * shared::kLargeTextBufferSize, 'x');
  Fixture f;
  // There is room for one full buffer: the first write succeeds, the second fails, and the
  // remaining text must not lead to a third.
  FullSink early(shared::kLargeTextBufferSize);
  const ConversionResult r = f.Convert(big, early);
  EXPECT_EQ(r.status.kind(), shared::Status::Kind::IoError);
  EXPECT_EQ(r.status.exit_code(), 101);
  EXPECT_EQ(r.status.text(), "writing OUT.FMT");
  EXPECT_FALSE(r.failed_at_end);
  EXPECT_EQ(early.writes, 2) << "nothing is written after the failure";

  // Only the last write failed: the text was converted whole.
  Fixture g;
  // One byte too little for the whole text, so the failure comes only with the final write.
  FullSink late(big.size() - 1);
  const ConversionResult at_end = g.Convert(big, late);
  EXPECT_EQ(at_end.status.exit_code(), 101);
  EXPECT_TRUE(at_end.failed_at_end);
}

TEST(ConvertText, ProgressEverySixteenLinesStopsWhenTheConsoleFails) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "x\r\n";
  Fixture f;
  std::string out;
  shared::StringSink sink(&out);
  std::vector<int> counts;
  EXPECT_TRUE(f.Convert(text, sink, [&](std::uint64_t n) { counts.push_back(n); }).status.ok());
  // Forty lines pass 16 and 32 but do not reach 48, so there are two calls.
  EXPECT_EQ(counts, (std::vector<int>{16, 32}));

  // A console whose reader has gone: the first progress line fails, and the
  // conversion ends with the console's error.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the read end closed, writes to the pipe fail.
  close(fds[0]);
  shared::Console broken(fds[1]);
  shared::Reporter reporter(broken);
  counts.clear();
  shared::TextInput input;
  // The added line ends fill several buffers, so a conversion that went on after the failure would
  // report 32 and more.
  const std::string long_text = text + std::string(4 * shared::kLargeTextBufferSize, '\n');
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(long_text.data()), long_text.size()});
  const ConversionResult r =
      ConvertText(input, sink, "OUT.FMT", f.table, f.settings, reporter, [&](std::uint64_t n) {
        counts.push_back(n);
        broken.Write("progress\r");
        // Flushing pushes the text out at once, so the console has its error before the callback
        // returns.
        broken.FlushAll();
      });
  close(fds[1]);
  EXPECT_EQ(r.status.exit_code(), 160);
  EXPECT_EQ(r.status.text(), "writing standard output");
  EXPECT_EQ(counts, (std::vector<int>{16}));
}

}  // namespace
}  // namespace recaser
