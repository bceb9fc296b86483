#include "recaser/declared_spellings.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "recaser/conversion.h"
#include "recaser/padded_word.h"
#include "recaser/scanner.h"
#include "shared/buffer_search.h"

namespace recaser {

std::vector<std::string> DeclaredNames::Strings() const {
  std::vector<std::string> strings;
  strings.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) strings.emplace_back((*this)[i]);
  return strings;
}

namespace {

// The slot of a table of 2 to the `bits` for `name`, of its length and its
// first and last eight bytes, lower-cased: names that share all three are
// few, and the comparison tells them apart.
std::size_t SlotIgnoringCase(std::string_view name, unsigned bits) {
  const std::size_t n = name.size();
  PaddedWord ends = PaddedWord::Of(name.data(), n < 8 ? n : 8);
  if (n > 8) ends.high = shared::LoadEight(name.data() + n - 8);
  ends = ends.Lower();
  ends.low ^= n;
  return ends.Slot(bits);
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

void DeclaredSpellings::AddFile(const DeclaredNames& names, const WorkingTable& table,
                                std::vector<bool>* unlike_first) {
  if (own_.empty()) loaded_end_ = table.UsedSize();
  if (unlike_first != nullptr) unlike_first->assign(names.size(), false);
  // Only a source's first declaration of a name counts for it: the others
  // are not kept (a source may declare one name thousands of times). The
  // set holds 1 + the index of each name kept, in open addressing.
  unsigned bits = 4;
  while ((std::size_t{1} << bits) < 2 * names.size()) ++bits;
  const std::size_t slots = std::size_t{1} << bits;
  const bool dedupe = names.size() < (std::size_t{1} << 31);
  std::vector<std::uint32_t> kept(dedupe ? slots : 0, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (dedupe) {
      std::size_t j = SlotIgnoringCase(name, bits);
      while (kept[j] != 0 && !EqualIgnoringCase(names[kept[j] - 1], name))
        j = (j + 1) & (slots - 1);
      if (kept[j] != 0) {
        if (unlike_first != nullptr) (*unlike_first)[i] = names[kept[j] - 1] != name;
        continue;
      }
      kept[j] = static_cast<std::uint32_t>(i + 1);
    } else if (unlike_first != nullptr) {
      (*unlike_first)[i] = true;  // not told apart: every declaration counts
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
      const WorkingTable::Match match = table.Find(lower);
      std::size_t p = match.first;
      const bool loaded = p != 0 && p < loaded_end_;
      const bool learned = p == 0;
      if (learned) {
        p = table.Learn(spelling, lower);
        if (p == 0) continue;  // no memory for it: first occurrences decide
      }
      std::size_t i = (p * PaddedWord::kMixLow) >> 32 & (slots - 1);
      while (seen[i] != 0 && seen[i] != p) i = (i + 1) & (slots - 1);
      if (seen[i] == p) continue;
      seen[i] = static_cast<std::uint32_t>(p);
      // A word the table holds in two spellings is converted through either
      // entry, so both take the declared spelling.
      const std::size_t twin = loaded && table.MarkAt(p) != 0 ? match.second : 0;
      if (loaded) {
        const auto [run, first] = run_.emplace(p, spelling);
        if (first) {
          if (twin != 0) run_.emplace(twin, spelling);
          continue;
        }
        if (run->second == spelling) continue;
      } else if (learned ||
                 std::memcmp(table.SpellingAt(p), spelling.data(), spelling.size()) == 0) {
        continue;
      }
      own_[file].emplace(p, spelling);
      if (twin != 0) own_[file].emplace(twin, spelling);
    }
  }
  spellings_ = {};
  name_ends_ = {};
  file_ends_ = {};
}

void DeclarationSites::Add(std::uint64_t offset, std::string_view spelling) {
  // A name longer than a text can keep is kept nowhere: it stays as converted.
  if (spelling.size() > UINT32_MAX || text_.size() > UINT32_MAX - spelling.size()) return;
  if (!sites_.empty() && offset <= sites_.back().offset) sorted_ = false;
  sites_.push_back({offset, static_cast<std::uint32_t>(text_.size()),
                    static_cast<std::uint32_t>(spelling.size())});
  text_ += spelling;
  if (sites_.size() >= 2 * compacted_ + 4096) Compact();
}

void DeclarationSites::Compact() {
  // Sites found in one reading of a file come in order, each once.
  if (sorted_) {
    compacted_ = sites_.size();
    return;
  }
  std::stable_sort(sites_.begin(), sites_.end(),
                   [](const Site& a, const Site& b) { return a.offset < b.offset; });
  sites_.erase(std::unique(sites_.begin(), sites_.end(),
                           [](const Site& a, const Site& b) { return a.offset == b.offset; }),
               sites_.end());
  std::string text;
  text.reserve(text_.size());
  for (Site& site : sites_) {
    const std::uint32_t start = static_cast<std::uint32_t>(text.size());
    text.append(text_, site.start, site.length);
    site.start = start;
  }
  text_ = std::move(text);
  compacted_ = sites_.size();
  sorted_ = true;
}

DeclarationsKept::DeclarationsKept(shared::ByteSink& sink, const DeclarationSites& sites,
                                   const IdentifierConverter& converter, const WorkingTable& table,
                                   const shared::ConversionSettings& settings)
    : sink_(sink) {
  std::string lower;
  for (const DeclarationSites::Site& site : sites.sites()) {
    const std::string_view spelling = sites.SpellingOf(site);
    lower.resize(spelling.size());
    for (std::size_t i = 0; i < spelling.size(); ++i)
      lower[i] = static_cast<char>(shared::ToLowerAscii(static_cast<std::uint8_t>(spelling[i])));
    // A word the settings keep is written as they spell it.
    if (converter.IsKept(lower)) continue;
    // The class the conversion will give the word: a word the table does
    // not hold yet is a user identifier.
    const WorkingTable::Match match = table.Find(lower);
    std::size_t p = match.first;
    if (p != 0 && table.MarkAt(p) != 0) p = converter.ChooseSpelling(p, match.second, spelling);
    const shared::IdentifierClass cls =
        p == 0 ? shared::IdentifierClass::User
               : shared::ClassOfPosition(p, table.ReservedEnd(), table.DirectiveEnd(),
                                         table.BorlandEnd());
    // The other actions do not look at the table's spelling.
    const auto action = static_cast<shared::CaseAction>(settings.ActionOf(cls));
    if (action == shared::CaseAction::UseTable || action == shared::CaseAction::UseTableFirstUpper)
      patches_.push_back({site.offset, spelling, action == shared::CaseAction::UseTableFirstUpper});
  }
}

int DeclarationsKept::Write(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t end = written_ + size;
  while (next_ < patches_.size() &&
         patches_[next_].offset + patches_[next_].spelling.size() <= written_)
    ++next_;
  if (next_ == patches_.size() || patches_[next_].offset >= end) {
    written_ = end;
    return sink_.Write(data, size);
  }
  scratch_.assign(data, data + size);
  for (std::size_t k = next_; k < patches_.size() && patches_[k].offset < end; ++k) {
    const Patch& patch = patches_[k];
    const std::uint64_t from = patch.offset > written_ ? patch.offset : written_;
    const std::uint64_t to = std::min<std::uint64_t>(patch.offset + patch.spelling.size(), end);
    // Only the name itself, whole, as far as these bytes show it: a source
    // that changed between the passes keeps its bytes.
    const auto at_word = [&](std::uint64_t at) {
      return at >= written_ && at < end && IsWordChar(scratch_[at - written_]);
    };
    bool same = !at_word(patch.offset - 1) && !at_word(patch.offset + patch.spelling.size());
    for (std::uint64_t at = from; same && at < to; ++at)
      same = shared::ToLowerAscii(scratch_[at - written_]) ==
             shared::ToLowerAscii(static_cast<std::uint8_t>(patch.spelling[at - patch.offset]));
    if (!same) continue;
    for (std::uint64_t at = from; at < to; ++at) {
      std::uint8_t c = static_cast<std::uint8_t>(patch.spelling[at - patch.offset]);
      if (patch.first_upper && at == patch.offset) c = shared::ToUpperAscii(c);
      scratch_[at - written_] = c;
    }
  }
  written_ = end;
  return sink_.Write(scratch_.data(), size);
}

const SpellingsByPosition* DeclaredSpellings::OwnSpellingsOf(std::size_t index) const {
  const SpellingsByPosition& own = own_[index];
  return own.empty() ? nullptr : &own;
}

}  // namespace recaser
