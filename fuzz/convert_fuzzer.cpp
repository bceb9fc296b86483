// Converts arbitrary text with settings taken from its first bytes. Checked on
// every input: nothing is lost or added up to a Ctrl-Z, only the letter case
// of ASCII letters changes, the line count is right, and with the table's
// own spellings in force a second conversion by a fresh converter changes
// nothing.
//
// Input layout: byte 0 chooses the table (bit 0: an empty table instead of
// the built-in one) and the settings (bit 1: the defaults); bytes 1 to 4 are
// the case actions (modulo 8, so 7 stands for every value that leaves words
// alone); bit 0 and bit 1 of byte 5 switch parsing of "(*" and "{" comments.
// The text follows.
//
// With bit 2 of byte 0 set, the declarations of the text are found as well,
// once from the text whole and once read in pieces of 1 to 64 bytes (the
// rest of byte 5): the names must be the same wherever a buffer ends.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "recaser/convert.h"
#include "recaser/declarations.h"
#include "recaser/patch_area.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace {

constexpr std::size_t kHeaderBytes = 6;

// Loaded once: loading the built-in table took most of each run's time.
const recaser::WorkingTable* g_builtin_table = nullptr;
const recaser::WorkingTable* g_empty_table = nullptr;

void Fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

struct Outcome {
  std::string text;
  std::uint64_t lines = 0;
};

Outcome Convert(std::span<const std::uint8_t> source, const recaser::WorkingTable& loaded,
                const shared::ConversionSettings& settings) {
  recaser::WorkingTable table(loaded);
  std::string printed;
  shared::Console console(&printed);
  shared::Reporter reporter(console);
  shared::TextInput input;
  input.OpenMemory(source);
  Outcome outcome;
  shared::StringSink sink(&outcome.text);
  const recaser::ConversionResult result =
      recaser::ConvertText(input, sink, "memory", table, settings, reporter);
  if (!result.status.ok()) Fail("a conversion in memory failed");
  outcome.lines = result.line_count;
  return outcome;
}

// CR LF, a lone CR and a lone LF each end one line.
std::uint64_t CountLines(std::span<const std::uint8_t> text) {
  std::uint64_t lines = 0;
  std::uint8_t last = 0;
  for (std::uint8_t c : text) {
    if (c == '\r' || (c == '\n' && last != '\r')) ++lines;
    last = c;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::array<std::uint8_t, shared::kRecordSize> empty_record;
  shared::InitIdentifierTable(empty_record);
  if (!shared::CheckTableRecord(recaser::PatchArea).empty()) Fail("built-in table damaged");
  auto* builtin = new recaser::WorkingTable;
  auto* empty = new recaser::WorkingTable;
  if (!builtin->Load({recaser::PatchArea, shared::kRecordSize}).ok() ||
      !empty->Load(empty_record).ok())
    Fail("the table did not load");
  g_builtin_table = builtin;
  g_empty_table = empty;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const std::uint8_t mode = data[0];
  const recaser::WorkingTable& table = (mode & 1) ? *g_empty_table : *g_builtin_table;
  shared::ConversionSettings settings;  // the defaults
  if ((mode & 2) == 0) {
    for (std::size_t i = 0; i < 4; ++i) settings.Actions[i] = data[1 + i] % 8;
    settings.ParenComments = data[5] & 1;
    settings.BraceComments = (data[5] >> 1) & 1;
  }
  std::span<const std::uint8_t> source(data + kHeaderBytes, size - kHeaderBytes);
  // Conversion ends at the first Ctrl-Z; it and what follows are copied.
  std::size_t text_size = 0;
  while (text_size < source.size() && source[text_size] != shared::kCtrlZ) ++text_size;
  const auto text = source.first(text_size);

  if (mode & 4) {
    const auto declared = [&](std::size_t piece) {
      shared::TextInput input;
      input.OpenMemory(source, piece);
      return recaser::FindDeclarations(input, settings);
    };
    if (declared(SIZE_MAX) != declared(1 + (data[5] >> 2)))
      Fail("the declarations found depend on where a buffer ends");
  }

  const Outcome first = Convert(source, table, settings);
  if (first.text.size() != source.size()) Fail("output length differs from the source's");
  if (first.text.compare(text.size(), std::string::npos,
                         reinterpret_cast<const char*>(source.data()) + text.size(),
                         source.size() - text.size()) != 0)
    Fail("the bytes from the Ctrl-Z on changed");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto out = static_cast<std::uint8_t>(first.text[i]);
    if (out != text[i] && shared::ToLowerAscii(out) != shared::ToLowerAscii(text[i]))
      Fail("a byte other than a letter's case changed");
  }
  if (first.lines != CountLines(text)) Fail("wrong line count");

  // The stored spellings are a fixed point; this holds for either comment
  // setting, not only for the defaults.
  if (settings.Actions == std::array<std::uint8_t, 4>{}) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(first.text.data());
    const Outcome second = Convert({bytes, first.text.size()}, table, settings);
    if (second.text != first.text) Fail("a second conversion changed the output");
  }
  return 0;
}
