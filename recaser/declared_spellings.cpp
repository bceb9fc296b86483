#include "recaser/declared_spellings.h"

#include <cstring>
#include <string_view>

#include "shared/buffer_search.h"

namespace recaser {

std::vector<std::string> DeclaredNames::Strings() const {
  std::vector<std::string> strings;
  strings.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) strings.emplace_back((*this)[i]);
  return strings;
}

namespace {

// Of the length and the first and last eight bytes, lower-cased: names that
// share all three are few, and the comparison tells them apart.
std::uint64_t HashIgnoringCase(std::string_view name) {
  const std::size_t n = name.size();
  std::uint64_t head = 0, tail = 0;
  std::memcpy(&head, name.data(), n < 8 ? n : 8);
  if (n > 8) std::memcpy(&tail, name.data() + n - 8, 8);
  std::uint64_t h = (n + 1) * 0x9e3779b97f4a7c15ull;
  h = (h ^ shared::LowerEight(head)) * 0xff51afd7ed558ccdull;
  h = (h ^ shared::LowerEight(tail)) * 0x9e3779b97f4a7c15ull;
  return h ^ h >> 32;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (shared::ToLowerAscii(static_cast<std::uint8_t>(a[i])) !=
        shared::ToLowerAscii(static_cast<std::uint8_t>(b[i])))
      return false;
  return true;
}

}  // namespace

void DeclaredSpellings::AddFile(const DeclaredNames& names, const WorkingTable& table) {
  if (own_.empty()) loaded_end_ = table.UsedSize();
  // Only a source's first declaration of a name counts for it: the others
  // are not kept (a source may declare one name thousands of times). The
  // set holds 1 + the index of each name kept, in open addressing.
  std::size_t slots = 16;
  while (slots < 2 * names.size()) slots *= 2;
  const bool dedupe = names.size() < (std::size_t{1} << 31);
  std::vector<std::uint32_t> kept(dedupe ? slots : 0, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (dedupe) {
      std::size_t j = HashIgnoringCase(name) & (slots - 1);
      while (kept[j] != 0 && !EqualIgnoringCase(names[kept[j] - 1], name))
        j = (j + 1) & (slots - 1);
      if (kept[j] != 0) continue;
      kept[j] = static_cast<std::uint32_t>(i + 1);
    }
    spellings_ += name;
    name_ends_.push_back(spellings_.size());
  }
  file_ends_.push_back(name_ends_.size());
  own_.emplace_back();
}

void DeclaredSpellings::AddFile(const std::vector<std::string>& names, const WorkingTable& table) {
  DeclaredNames declared;
  for (const std::string& name : names) declared.Add(name);
  AddFile(declared, table);
}

void DeclaredSpellings::LearnInto(WorkingTable& table) {
  std::string lower;
  // The table positions of the names the current source has declared, in
  // open addressing (0 is an empty slot): only its first declaration of a
  // name counts.
  std::vector<std::uint32_t> seen;
  std::size_t name = 0;
  std::size_t start = 0;
  for (std::size_t file = 0; file < own_.size(); ++file) {
    const std::size_t names_end = file_ends_[file];
    std::size_t slots = 16;
    while (slots < 2 * (names_end - name)) slots *= 2;
    seen.assign(slots, 0);
    for (; name < names_end; ++name) {
      const std::string_view spelling(spellings_.data() + start, name_ends_[name] - start);
      start = name_ends_[name];
      lower.resize(spelling.size());
      for (std::size_t i = 0; i < spelling.size(); ++i)
        lower[i] = static_cast<char>(shared::ToLowerAscii(static_cast<std::uint8_t>(spelling[i])));
      std::size_t p = table.Find(lower).first;
      if (p != 0 && p < loaded_end_) continue;  // a word of the table
      const bool learned = p == 0;
      if (learned) {
        p = table.Learn(spelling, lower);
        if (p == 0) continue;  // no memory for it: first occurrences decide
      }
      std::size_t i = (p * 0x9e3779b97f4a7c15ull) >> 32 & (slots - 1);
      while (seen[i] != 0 && seen[i] != p) i = (i + 1) & (slots - 1);
      if (seen[i] == p) continue;
      seen[i] = static_cast<std::uint32_t>(p);
      if (!learned && std::memcmp(table.SpellingAt(p), spelling.data(), spelling.size()) != 0)
        own_[file].emplace(p, spelling);
    }
  }
  spellings_ = {};
  name_ends_ = {};
  file_ends_ = {};
}

const OwnSpellings* DeclaredSpellings::OwnSpellingsOf(std::size_t index) const {
  const OwnSpellings& own = own_[index];
  return own.empty() ? nullptr : &own;
}

}  // namespace recaser
