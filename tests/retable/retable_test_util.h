// Helpers for the retable tests: console capture, a child process for code
// paths that stop the program, and a compact rendering of a table record.
#ifndef RECASER_TESTS_RETABLE_RETABLE_TEST_UTIL_H_
#define RECASER_TESTS_RETABLE_RETABLE_TEST_UTIL_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "retable/identifier_reader.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/text_file.h"

namespace retable_test {

/// Runs `body` with standard output caught, and answers what it wrote.
template <typename Body>
std::string CaptureStdout(Body&& body) {
  shared::StdOut().FlushAll();
  std::fflush(stdout);
  shared::StdOut().ProgressPending = false;
  std::FILE* file = std::tmpfile();
  const int saved = dup(1);
  dup2(fileno(file), 1);
  body();
  shared::StdOut().FlushAll();
  dup2(saved, 1);
  close(saved);
  shared::StdOut().ProgressPending = false;
  std::string text;
  std::rewind(file);
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  std::fclose(file);
  return text;
}

struct ChildResult {
  int exit_code;  // -1 when the child did not exit normally
  std::string output;
};

/// Runs `body` in a forked child whose standard output is caught; a body
/// that returns ends the child with exit code 0.
template <typename Body>
ChildResult RunInChild(Body&& body) {
  shared::StdOut().FlushAll();
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    shared::StdOut().ProgressPending = false;
    body();
    shared::StdOut().FlushAll();
    _exit(0);
  }
  close(fds[1]);
  ChildResult result{-1, {}};
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

inline std::vector<std::uint8_t> NewRecord() {
  std::vector<std::uint8_t> record(shared::kRecordSize, 0xEE);
  shared::InitIdentifierTable(record);
  return record;
}

/// Runs the identifier file reader over `text`.
inline void ReadText(std::span<std::uint8_t> record, std::string_view text) {
  shared::TextInput input;
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  retable::ReadIdentifierFile(record, input);
}

/// Reads `text` as an identifier file into a fresh record; the console
/// output goes to `console` when it is given.
inline std::vector<std::uint8_t> BuildFromText(std::string_view text,
                                               std::string* console = nullptr) {
  std::vector<std::uint8_t> record = NewRecord();
  const std::string out = CaptureStdout([&] { ReadText(record, text); });
  if (console != nullptr) *console = out;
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
  const auto data = shared::DataArea(record);
  const std::size_t used = shared::GetField(record, shared::Field::UsedSize);
  std::size_t k = 2;  // the Mark of the next entry
  while (k + 2 <= used) {
    Entry e{k + 1, data[k - 1], {}};
    std::size_t j = k + 2;
    while (j <= used && data[j - 1] != 0) e.text.push_back(static_cast<char>(data[j++ - 1]));
    entries.push_back(e);
    k = j + 1;
  }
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
