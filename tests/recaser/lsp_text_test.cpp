// The language server's arithmetic of positions, edits and URIs.
#include "recaser/lsp_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recaser/json_rpc.h"
#include "recaser/lsp_server.h"

namespace recaser::lsp {
namespace {

TEST(LspText, PositionsAndOffsetsAgree) {
  // "ü" is 2 bytes and 1 UTF-16 unit, "𝄞" 4 bytes and 2 units.
  const std::string text = "ab\r\nü𝄞x\rcd\n\r\nend";
  struct Row {
    Position position;
    std::size_t utf16_offset;
    std::size_t utf8_offset;
  } rows[] = {
      {{0, 0}, 0, 0},   {{0, 2}, 2, 2},   {{0, 9}, 2, 2},  // past the line's end
      {{1, 0}, 4, 4},   {{1, 1}, 6, 4},   {{1, 3}, 10, 6},  {{1, 4}, 11, 6},
      {{1, 2}, 6, 6},  // inside the surrogate pair, or a byte into "ü" (its start)
      {{2, 1}, 13, 13}, {{3, 0}, 15, 15}, {{4, 3}, 20, 20}, {{9, 0}, 20, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.position.line) + ":" + std::to_string(row.position.character));
    EXPECT_EQ(OffsetOf(text, row.position, PositionEncoding::Utf16), row.utf16_offset);
    EXPECT_EQ(OffsetOf(text, row.position, PositionEncoding::Utf8), row.utf8_offset);
  }
  // Every offset that starts a character comes back as the position of it.
  for (const PositionEncoding encoding : {PositionEncoding::Utf16, PositionEncoding::Utf8}) {
    PositionCounter counter(text, encoding);
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
      // The counter is asked at every offset in ascending order, also at those skipped below, so
      // an offset inside a character must not upset later answers.
      const Position position = counter.At(offset);
      // UTF-8 continuation bytes have the form 10xxxxxx; no position names the middle of a
      // character, so the round trip cannot hold there.
      if (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xc0) == 0x80)
        continue;
      if (offset > 0 && text[offset - 1] == '\r' && offset < text.size() && text[offset] == '\n')
        continue;  // between CR and LF
      EXPECT_EQ(OffsetOf(text, position, encoding), offset) << offset;
    }
  }
}

TEST(LspText, EditsCoverChangedWordsAndRunsOfThem) {
  struct Row {
    std::string before, after;
    std::size_t start = 0, end = SIZE_MAX;
    std::vector<std::string> edits;  // the bytes of `before` each covers
  } rows[] = {
      {"BEGIN END.", "begin end.", 0, SIZE_MAX, {"BEGIN END"}},
      {"WriteLN x WRITELN", "WriteLn x WriteLn", 0, SIZE_MAX, {"WriteLN", "WRITELN"}},
      {"BEGIN\r\nEND", "begin\r\nend", 0, SIZE_MAX, {"BEGIN", "END"}},
      {"A_B1c", "a_b1C", 0, SIZE_MAX, {"A_B1c"}},
      {"same", "same", 0, SIZE_MAX, {}},
      {"IF A THEN B", "if A then B", 3, 11, {"THEN"}},
      {"IF A THEN B", "if A then B", 0, 8, {"IF"}},
      {"IF A THEN B", "if A then B", 5, 5, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    std::vector<std::string> edits;
    // Neighbouring changed words on one line merge into one edit, as in "BEGIN END", while an
    // unchanged word or a line end splits them. An edit has to lie wholly inside the range: THEN
    // starts at byte 5 and ends before 9, so a range of 0 to 8 yields just IF.
    ForEachWordEdit(row.before, row.after, row.start, row.end, [&](const ByteEdit& edit) {
      edits.push_back(row.before.substr(edit.start, edit.end - edit.start));
    });
    EXPECT_EQ(edits, row.edits);
  }
}

TEST(LspText, FileUris) {
  EXPECT_EQ(PathOfFileUri("file:///home/a%20b/x.pas"), "/home/a b/x.pas");
  EXPECT_EQ(PathOfFileUri("FILE://localhost/x.pas"), "/x.pas");
  // Hex digits are taken in either case, and an escape cut short, here "%2", stays as written.
  EXPECT_EQ(PathOfFileUri("file:///%E2%82%ac%2"), "/\xe2\x82\xac%2");
  EXPECT_EQ(PathOfFileUri("untitled:Untitled-1"), "");
  EXPECT_EQ(PathOfFileUri("file://"), "");
}

TEST(JsonRpc, FramesAreReadWhateverTheChunks) {
  const std::string input =
      "Content-Length: 2\r\n\r\n{}\n\ncontent-length:3\nX-Other: 1\n\n[1]Content-Length: "
      "9\r\n\r\nabc";
  // One byte at a time splits headers and bodies everywhere, while 4096 hands over all the frames
  // at once, so the reader must keep what follows a body for the next call.
  for (const std::size_t chunk : {1u, 7u, 4096u}) {
    SCOPED_TRACE(chunk);
    std::size_t at = 0;
    MessageReader reader([&](char* data, std::size_t size) -> long long {
      const std::size_t n = std::min({size, chunk, input.size() - at});
      input.copy(data, n, at);
      at += n;
      return static_cast<long long>(n);
    });
    std::string body;
    EXPECT_EQ(reader.Next(body), MessageReader::Result::Message);
    EXPECT_EQ(body, "{}");
    EXPECT_EQ(reader.Next(body), MessageReader::Result::Message);
    EXPECT_EQ(body, "[1]");
    EXPECT_EQ(reader.Next(body), MessageReader::Result::End);  // cut short
  }
}

}  // namespace
}  // namespace recaser::lsp
