#include "recaser/declared_spellings.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "recaser/conversion.h"
#include "recaser/padded_word.h"
#include "recaser/scanner.h"
#include "shared/buffer_search.h"

namespace recaser {

namespace {

// The slot of a table of 2 to the `bits` for `name`, of its length and its
// first and last eight bytes, lower-cased where `ignoring_case`: names that
// share all three are few, and the comparison tells them apart.
std::size_t SlotOf(std::string_view name, unsigned bits, bool ignoring_case) {
  const std::size_t n = name.size();
  PaddedWord ends = PaddedWord::Of(name.data(), n < 8 ? n : 8);
  if (n > 8) ends.high = shared::LoadEight(name.data() + n - 8);
  if (ignoring_case) ends = ends.Lower();
  ends.low ^= n;
  return ends.Slot(bits);
}

std::size_t SlotIgnoringCase(std::string_view name, unsigned bits) {
  return SlotOf(name, bits, true);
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

std::uint32_t SpellingSet::Add(std::string_view spelling) {
  if (2 * (ends_.size() + 1) > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = SlotOf(spelling, static_cast<unsigned>(std::countr_zero(slots_.size())), false);
  for (; slots_[i] != 0; i = (i + 1) & mask)
    if ((*this)[slots_[i] - 1] == spelling) return slots_[i] - 1;
  // The last number is kNone, and each slot holds one more than a number.
  if (ends_.size() >= kNone - 1) return kNone;
  text_ += spelling;
  ends_.push_back(text_.size());
  slots_[i] = static_cast<std::uint32_t>(ends_.size());
  return slots_[i] - 1;
}

void SpellingSet::Grow() {
  slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), 0);
  const std::size_t mask = slots_.size() - 1;
  const auto bits = static_cast<unsigned>(std::countr_zero(slots_.size()));
  for (std::size_t number = 0; number < ends_.size(); ++number) {
    std::size_t i = SlotOf((*this)[static_cast<std::uint32_t>(number)], bits, false);
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(number + 1);
  }
}

void DeclaredNames::Add(std::string_view name, std::uint64_t offset, std::uint32_t file) {
  const std::uint32_t number = spellings_.Add(name);
  if (number == SpellingSet::kNone) return;  // past every number: not kept
  if (file_runs_.empty() ? file != 0 : file_runs_.back().file != file)
    file_runs_.push_back({numbers_.size(), file});
  numbers_.push_back(number);
  offsets_.push_back(offset);
}

std::uint32_t DeclaredNames::FileOf(std::size_t i) const {
  // The last run that begins at or before i; before the first, the source.
  const auto after =
      std::upper_bound(file_runs_.begin(), file_runs_.end(), i,
                       [](std::size_t at, const FileRun& run) { return at < run.first; });
  return after == file_runs_.begin() ? 0 : std::prev(after)->file;
}

std::vector<std::string> DeclaredNames::Strings() const {
  std::vector<std::string> strings;
  strings.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) strings.emplace_back((*this)[i]);
  return strings;
}

void DeclaredSpellings::AddFile(const DeclaredNames& names, const WorkingTable& table,
                                std::vector<bool>* unlike_first) {
  if (own_.empty()) loaded_end_ = table.UsedSize();
  // Only a source's first declaration of a name counts for it: the others
  // are not kept (a source may declare one name thousands of times).
  // Spellings are numbered in the order they first appear, so the first
  // declaration of a name is spelled as the lowest number among the
  // spellings that differ from it in letter case alone.
  const SpellingSet& spellings = names.Spellings();
  const std::size_t count = spellings.size();
  std::vector<std::uint32_t> first(count);
  // The first spelling of each name, by open addressing: 1 + its number.
  std::size_t slots = 16;
  unsigned bits = 4;
  while (slots < 2 * count) {
    slots *= 2;
    ++bits;
  }
  std::vector<std::uint32_t> firsts(slots, 0);
  for (std::uint32_t number = 0; number < count; ++number) {
    const std::string_view spelling = spellings[number];
    std::size_t j = SlotIgnoringCase(spelling, bits);
    while (firsts[j] != 0 && !EqualIgnoringCase(spellings[firsts[j] - 1], spelling))
      j = (j + 1) & (slots - 1);
    if (firsts[j] == 0) {
      firsts[j] = number + 1;
      spellings_ += spelling;
      name_ends_.push_back(spellings_.size());
    }
    first[number] = firsts[j] - 1;
  }
  if (unlike_first != nullptr) {
    unlike_first->assign(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::uint32_t number = names.SpellingNumber(i);
      (*unlike_first)[i] = first[number] != number;
    }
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

void DeclarationSites::Reserve(std::size_t more) {
  const std::size_t needed = sites_.size() + more;
  // A file read again and again grows as a vector grows.
  if (needed > sites_.capacity()) sites_.reserve(std::max(needed, 2 * sites_.capacity()));
}

void DeclarationSites::Add(std::uint64_t offset, std::string_view spelling) {
  const std::uint32_t number = spellings_.Add(spelling);
  // Past every number a name is kept nowhere: it stays as converted.
  if (number == SpellingSet::kNone) return;
  if (!sites_.empty() && offset <= sites_.back().offset()) sorted_ = false;
  sites_.push_back(
      {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(offset >> 32), number});
  if (sites_.size() >= 2 * compacted_ + 4096) Compact();
}

void DeclarationSites::Compact() {
  // Sites found in one reading of a file come in order, each once.
  if (sorted_) {
    compacted_ = sites_.size();
    return;
  }
  std::stable_sort(sites_.begin(), sites_.end(),
                   [](const Site& a, const Site& b) { return a.offset() < b.offset(); });
  sites_.erase(std::unique(sites_.begin(), sites_.end(),
                           [](const Site& a, const Site& b) { return a.offset() == b.offset(); }),
               sites_.end());
  compacted_ = sites_.size();
  sorted_ = true;
}

DeclarationsKept::DeclarationsKept(shared::ByteSink& sink, const DeclarationSites& sites,
                                   const IdentifierConverter& converter, const WorkingTable& table,
                                   const shared::ConversionSettings& settings)
    : sink_(sink), sites_(sites) {
  std::string lower;
  // What is done depends on the spelling alone, and a file declares the
  // same few names over and over: each spelling is looked up once.
  std::vector<std::optional<Patch>> by_spelling(sites.SpellingCount());
  patches_.assign(sites.sites().size(), Patch::None);
  for (std::size_t k = 0; k < patches_.size(); ++k) {
    const DeclarationSites::Site& site = sites.sites()[k];
    std::optional<Patch>& patch = by_spelling[site.spelling];
    if (!patch) {
      const std::string_view spelling = sites.SpellingOf(site);
      lower.resize(spelling.size());
      for (std::size_t i = 0; i < spelling.size(); ++i)
        lower[i] = static_cast<char>(shared::ToLowerAscii(static_cast<std::uint8_t>(spelling[i])));
      patch = PatchOf(spelling, lower, converter, table, settings);
    }
    patches_[k] = *patch;
  }
}

DeclarationsKept::Patch DeclarationsKept::PatchOf(std::string_view spelling, std::string_view lower,
                                                  const IdentifierConverter& converter,
                                                  const WorkingTable& table,
                                                  const shared::ConversionSettings& settings) {
  // A word the settings keep is written as they spell it.
  if (converter.IsKept(lower)) return Patch::None;
  // The class the conversion will give the word: a word the table does not
  // hold yet is a user identifier.
  const WorkingTable::Match match = table.Find(lower);
  std::size_t p = match.first;
  if (p != 0 && table.MarkAt(p) != 0) p = converter.ChooseSpelling(p, match.second, spelling);
  const shared::IdentifierClass cls =
      p == 0 ? shared::IdentifierClass::User
             : shared::ClassOfPosition(p, table.ReservedEnd(), table.DirectiveEnd(),
                                       table.BorlandEnd());
  // The other actions do not look at the table's spelling.
  const auto action = static_cast<shared::CaseAction>(settings.ActionOf(cls));
  if (action == shared::CaseAction::UseTable) return Patch::Declared;
  if (action == shared::CaseAction::UseTableFirstUpper) return Patch::FirstUpper;
  return Patch::None;
}

int DeclarationsKept::Write(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t end = written_ + size;
  const DeclarationSites::Sites& sites = sites_.sites();
  const auto written_whole = [&](std::size_t k) {
    return sites[k].offset() + sites_.SpellingOf(sites[k]).size() <= written_;
  };
  while (next_ < sites.size() && (patches_[next_] == Patch::None || written_whole(next_))) ++next_;
  if (next_ == sites.size() || sites[next_].offset() >= end) {
    written_ = end;
    return sink_.Write(data, size);
  }
  scratch_.assign(data, data + size);
  for (std::size_t k = next_; k < sites.size() && sites[k].offset() < end; ++k) {
    if (patches_[k] == Patch::None) continue;
    const struct {
      std::uint64_t offset;
      std::string_view spelling;
      bool first_upper;
    } patch{sites[k].offset(), sites_.SpellingOf(sites[k]), patches_[k] == Patch::FirstUpper};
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
