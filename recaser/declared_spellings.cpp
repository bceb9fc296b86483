#include "recaser/declared_spellings.h"

#include <cstring>
#include <unordered_set>

#include "shared/buffer_search.h"

namespace recaser {

void DeclaredSpellings::AddFile(const std::vector<std::string>& names, const WorkingTable& table) {
  File& file = files_.emplace_back();
  std::unordered_set<std::string> seen;
  for (const std::string& name : names) {
    std::string lower = shared::LowerCopy(name);
    if (table.Find(lower).first != 0 || !seen.insert(lower).second) continue;
    file.names.emplace_back(std::move(lower), name);
  }
}

void DeclaredSpellings::LearnInto(WorkingTable& table) {
  for (File& file : files_) {
    for (const auto& [lower, spelling] : file.names) {
      std::size_t p = table.Find(lower).first;
      if (p == 0) {
        p = table.Learn(spelling, lower);
        if (p == 0) continue;  // no memory for it: first occurrences decide
      } else if (std::memcmp(table.SpellingAt(p), spelling.data(), spelling.size()) != 0) {
        file.own.emplace(p, spelling);
      }
    }
    file.names = {};
  }
}

const OwnSpellings* DeclaredSpellings::OwnSpellingsOf(std::size_t index) const {
  const OwnSpellings& own = files_[index].own;
  return own.empty() ? nullptr : &own;
}

}  // namespace recaser
