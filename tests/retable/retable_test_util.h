// Helpers for the retable tests: laying out a table with its console caught,
// and a compact rendering of a table record.
#ifndef RECASER_TESTS_RETABLE_RETABLE_TEST_UTIL_H_
#define RECASER_TESTS_RETABLE_RETABLE_TEST_UTIL_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "retable/identifier_reader.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace retable_test {

inline std::vector<std::uint8_t> NewRecord() {
  std::vector<std::uint8_t> record(shared::kRecordSize, 0xEE);
  shared::InitIdentifierTable(record);
  return record;
}

/// What a run of the layout wrote and the exit code it would end with.
struct LayoutRun {
  int exit_code = 0;
  std::string console;
  retable::LayoutResult layout;
};

/// Runs the identifier file reader and the builder over `text` into
/// `record`, and reports a failure as the program would.
inline LayoutRun ReadText(std::span<std::uint8_t> record, std::string_view text) {
  LayoutRun run;
  shared::Console console(&run.console);
  shared::Reporter reporter(console);
  shared::TextInput input;
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  run.layout = retable::ReadIdentifierFile(record, input, reporter);
  run.exit_code = reporter.Fail(run.layout.status);
  console.FlushAll();
  return run;
}

/// Reads `text` as an identifier file into a fresh record; the console
/// output goes to `console` when it is given.
inline std::vector<std::uint8_t> BuildFromText(std::string_view text,
                                               std::string* console = nullptr) {
  std::vector<std::uint8_t> record = NewRecord();
  const LayoutRun run = ReadText(record, text);
  if (console != nullptr) *console = run.console;
  return record;
}

/// The words one a line, CR LF after each.
inline std::string AsIdentifierFile(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + "\r\n";
  return text;
}

struct Entry {
  std::size_t position;
  std::uint8_t mark;
  std::string text;
};

/// The entries of the record's data area in stored order.
inline std::vector<Entry> Entries(std::span<const std::uint8_t> record) {
  std::vector<Entry> entries;
  shared::TableEntries walk(shared::DataArea(record),
                            shared::GetField(record, shared::Field::UsedSize));
  shared::TableEntry e;
  while (walk.Next(e)) entries.push_back({e.position, e.mark, {e.text.begin(), e.text.end()}});
  return entries;
}

/// The entries grouped by the class their position gets from the bounds,
/// marked ones with a "*": "R[and begin] D[$ELSE] B[WriteLn*]". A class with
/// no entry is left out.
inline std::string DescribeTable(std::span<const std::uint8_t> record) {
  using shared::Field;
  static constexpr char kClassLetter[] = {'R', 'B', 'D', 'U'};
  std::string out;
  int open_class = -1;
  for (const Entry& e : Entries(record)) {
    const int c = static_cast<int>(
        shared::ClassOfPosition(e.position, shared::GetField(record, Field::ReservedEnd),
                                shared::GetField(record, Field::DirectiveEnd),
                                shared::GetField(record, Field::BorlandEnd)));
    if (c != open_class) {
      if (open_class >= 0) out += "] ";
      out += kClassLetter[c];
      out += '[';
      open_class = c;
    } else {
      out += ' ';
    }
    out += e.text;
    if (e.mark != 0) out += '*';
  }
  if (open_class >= 0) out += ']';
  return out;
}

/// The bounds and used size: "R14 D32 B42 U43".
inline std::string DescribeBounds(std::span<const std::uint8_t> record) {
  using shared::Field;
  using shared::GetField;
  std::string out;
  for (auto [letter, field] :
       {std::pair{'R', Field::ReservedEnd}, std::pair{'D', Field::DirectiveEnd},
        std::pair{'B', Field::BorlandEnd}, std::pair{'U', Field::UsedSize}}) {
    if (!out.empty()) out += ' ';
    out += letter;
    out += std::to_string(GetField(record, field));
  }
  return out;
}

}  // namespace retable_test

#endif  // RECASER_TESTS_RETABLE_RETABLE_TEST_UTIL_H_
