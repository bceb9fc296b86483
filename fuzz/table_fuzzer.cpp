// Reads arbitrary text as an identifier file and lays out the table. Checked
// on every input: the record passes the converter's own start-up check; the
// settings survive; the groups come in order, each sorted; the bounds close
// the groups; case twins are marked in pairs; and the entries are exactly the
// words of the text less the duplicates that the order refuses.
//
// Byte 0 is written into the settings bytes before the build; the text
// follows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "retable/identifier_reader.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace {

// Each stored word costs at most two table bytes more than the text it came
// from took, so texts up to this size never overflow the 61440-byte capacity
// (which would fail the layout, as it should).
constexpr std::size_t kMaxText = 30000;

void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "property violated: %s %s\n", what, detail.c_str());
  std::abort();
}

bool IsWordStart(std::uint8_t c) {
  return c == '$' || c == '@' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}
bool IsWordRest(std::uint8_t c) { return c == '.' || (IsWordStart(c) && c != '$' && c != '@'); }

std::string Lower(const std::string& s) { return shared::LowerCopy(s); }

// 0 Reserved, 1 Directive, 2 Borland: the order the groups are stored in.
int GroupOf(const std::string& word) {
  if (word[0] == '$') return 1;
  return Lower(word) == word ? 0 : 2;
}

// The words of an identifier file, each cut to its stored length.
std::vector<std::string> WordsOf(const std::uint8_t* text, std::size_t size) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < size && text[i] != shared::kCtrlZ) {
    const std::uint8_t c = text[i];
    if (c == '{') {
      while (i < size && text[i] != shared::kCtrlZ && text[i] != '}') ++i;
      if (i < size && text[i] == '}') ++i;
    } else if (IsWordStart(c)) {
      std::string word(1, static_cast<char>(c));
      for (++i; i < size && IsWordRest(text[i]); ++i) word.push_back(static_cast<char>(text[i]));
      words.push_back(word.substr(0, retable::kMaxStoredLength));
    } else {
      ++i;
    }
  }
  return words;
}

struct Entry {
  std::uint8_t mark;
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size - 1 > kMaxText) return 0;
  std::vector<std::uint8_t> record(shared::kRecordSize, 0xA5);  // the builder must clear it
  shared::InitIdentifierTable(record);
  shared::ConversionSettings settings;
  settings.Actions = {data[0], static_cast<std::uint8_t>(data[0] >> 1), 3, 4};
  settings.ParenComments = data[0] & 1;
  settings.BraceComments = (data[0] >> 2) & 1;
  settings.SkipExisting = (data[0] >> 3) & 1;
  shared::WriteSettings(record, settings);

  shared::TextInput input;
  input.OpenMemory({data + 1, size - 1});
  // The reader's progress and duplicate lines are of no interest here.
  std::string printed;
  shared::Console console(&printed);
  shared::Reporter reporter(console);
  if (!retable::ReadIdentifierFile(record, input, reporter).status.ok()) Fail("the layout failed");

  const std::string damage = shared::CheckTableRecord(record);
  if (!damage.empty()) Fail("record check:", damage);
  if (!(shared::ReadSettings(record) == settings)) Fail("settings changed");

  const auto area = shared::DataArea(std::span<const std::uint8_t>(record));
  const std::size_t used = shared::GetField(record, shared::Field::UsedSize);
  std::vector<Entry> entries;
  std::size_t group_size[3] = {0, 0, 0};
  shared::TableEntries walk(area, used);
  shared::TableEntry entry;
  while (walk.Next(entry)) {
    Entry e{entry.mark, std::string(entry.text.begin(), entry.text.end())};
    const int g = GroupOf(e.text);
    if (!entries.empty()) {
      const std::string& prev = entries.back().text;
      const int pg = GroupOf(prev);
      if (g < pg) Fail("groups out of order at", e.text);
      const bool sorted = g != pg || (g == 0 ? prev < e.text
                                             : (Lower(prev) < Lower(e.text) ||
                                                (Lower(prev) == Lower(e.text) && prev < e.text)));
      if (!sorted) Fail("entries out of order at", e.text);
    }
    group_size[g] += e.text.size() + 3;
    entries.push_back(e);
  }
  // Each bound is the used size after its group and every earlier one, less 1.
  const std::size_t reserved_end = group_size[0];
  const std::size_t directive_end = reserved_end + group_size[1];
  if (directive_end + group_size[2] + 1 != used) Fail("entries do not end at the used size");
  if (shared::GetField(record, shared::Field::ReservedEnd) != reserved_end ||
      shared::GetField(record, shared::Field::DirectiveEnd) != directive_end ||
      shared::GetField(record, shared::Field::BorlandEnd) != used - 1)
    Fail("bounds do not close the groups");

  // Twins: outside the Reserved group at most two spellings, marked as a
  // pair; a lone Borland spelling pairs with its plain lower-case twin.
  std::map<std::string, std::vector<const Entry*>> by_key;
  std::set<std::string> stored;
  for (const Entry& e : entries) {
    by_key[Lower(e.text)].push_back(&e);
    stored.insert(e.text);
  }
  for (const auto& [key, list] : by_key) {
    const Entry* plain = nullptr;
    std::vector<const Entry*> others;
    for (const Entry* e : list) {
      if (GroupOf(e->text) == 0) {
        plain = e;
      } else {
        others.push_back(e);
      }
    }
    if (others.size() > 2) Fail("more than two spellings of", key);
    bool expect_plain = false, expect_others = false;
    if (others.size() == 2) {
      expect_others = true;
    } else if (others.size() == 1 && plain != nullptr && GroupOf(others[0]->text) == 2) {
      expect_plain = expect_others = true;
    }
    if (plain != nullptr && plain->mark != expect_plain) Fail("wrong mark on", plain->text);
    for (const Entry* e : others)
      if (e->mark != expect_others) Fail("wrong mark on", e->text);
  }

  const std::vector<std::string> words = WordsOf(data + 1, size - 1);
  const std::set<std::string> word_set(words.begin(), words.end());
  for (const Entry& e : entries)
    if (word_set.count(e.text) == 0) Fail("entry that is no word of the text:", e.text);
  // Every word is stored, or refused because two other spellings of it
  // already stand outside the Reserved group.
  for (const std::string& word : words) {
    if (stored.count(word) != 0) continue;
    const auto it = by_key.find(Lower(word));
    std::size_t others = 0;
    if (it != by_key.end())
      for (const Entry* e : it->second) others += GroupOf(e->text) != 0;
    if (GroupOf(word) == 0 || others < 2) Fail("word lost:", word);
  }
  return 0;
}
