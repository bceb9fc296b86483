#include "recaser/conversion.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "shared/buffer_search.h"
#include "shared/console.h"

namespace recaser {
namespace {

using shared::CaseAction;

void UpperFirstLetter(char* word, std::size_t n) {
  // A directive word's first letter is the one after its "$".
  const std::size_t i = (n > 0 && word[0] == '$') ? 1 : 0;
  if (i < n) word[i] = static_cast<char>(shared::ToUpperAscii(static_cast<std::uint8_t>(word[i])));
}

// Writes the lower-case form of n bytes. Words are short: a few moves of
// eight or four bytes, the last one overlapping, take fewer steps than a
// loop over the bytes.
void LowerWord(const char* from, char* to, std::size_t n) {
  if (n >= 8) {
    std::uint64_t x;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&x, from + i, 8);
      x = shared::LowerEight(x);
      std::memcpy(to + i, &x, 8);
    }
    std::memcpy(&x, from + n - 8, 8);
    x = shared::LowerEight(x);
    std::memcpy(to + n - 8, &x, 8);
    return;
  }
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    const std::uint64_t x = shared::LowerEight(head | std::uint64_t{tail} << 32);
    head = static_cast<std::uint32_t>(x);
    tail = static_cast<std::uint32_t>(x >> 32);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
    return;
  }
  for (std::size_t i = 0; i < n; ++i)
    to[i] = static_cast<char>(shared::ToLowerAscii(static_cast<std::uint8_t>(from[i])));
}

}  // namespace

std::size_t IdentifierConverter::ChooseSpelling(std::size_t p, std::size_t q,
                                                std::string_view word) const {
  // A marked entry without a twin cannot come from the table builder; keep
  // the entry that was found.
  if (q == 0) return p;
  auto agreement = [&](std::size_t candidate) {
    const std::uint8_t* stored = table_.SpellingAt(candidate);
    std::size_t count = 2;  // the framing zeros always agree
    for (std::size_t i = 0; i < word.size(); ++i)
      if (static_cast<std::uint8_t>(word[i]) == stored[i]) ++count;
    return count;
  };
  return agreement(p) > agreement(q) ? p : q;
}

void IdentifierConverter::ApplyAction(std::uint8_t action, const std::uint8_t* stored,
                                      const char* lower, char* word, std::size_t n) {
  switch (static_cast<CaseAction>(action)) {
    case CaseAction::UseTable:
      std::memcpy(word, stored, n);
      break;
    case CaseAction::UpperCase:
      for (std::size_t i = 0; i < n; ++i)
        word[i] = static_cast<char>(shared::ToUpperAscii(static_cast<std::uint8_t>(word[i])));
      break;
    case CaseAction::LowerCase:
      std::memcpy(word, lower, n);
      break;
    case CaseAction::FirstUpper:
      UpperFirstLetter(word, n);
      break;
    case CaseAction::AsWritten:
      break;
    case CaseAction::UseTableFirstUpper:
      std::memcpy(word, stored, n);
      UpperFirstLetter(word, n);
      break;
    case CaseAction::LowerFirstUpper:
      std::memcpy(word, lower, n);
      UpperFirstLetter(word, n);
      break;
    default:  // values 7 to 255 leave the word as written
      break;
  }
}

IdentifierConverter::Reuse IdentifierConverter::ConvertFrom(char* word, const std::size_t size,
                                                            std::uint64_t hash) {
  // A word not in the table loses one leading "@" at a time and is looked up
  // again; the "@"s stay in front of the converted rest.
  WorkingTable::Match match;
  std::size_t offset = 0;
  for (;;) {
    // Only a loaded entry can begin with "@", so a longer rest that begins
    // with one is never found: a long run of "@"s costs one pass, not a
    // lookup per "@".
    while (offset < size && word[offset] == '@' && size - offset > table_.LongestAtEntry())
      ++offset;
    if (offset == size) return Reuse::Always;
    const std::size_t n = size - offset;
    // lower_ only ever grows: its first n bytes hold the lower-cased word.
    if (lower_.size() < n) lower_.resize(n);
    LowerWord(word + offset, lower_.data(), n);
    // The hash given is that of the whole word, which is looked up first.
    if (offset != 0) hash = 0;
    if (hash == 0) hash = WorkingTable::HashOf({lower_.data(), n});
    match = table_.Find({lower_.data(), n}, hash);
    if (match.first != 0 || word[offset] != '@') break;
    ++offset;
  }
  return ConvertFound(word + offset, size - offset, match, hash, lower_.data());
}

IdentifierConverter::Reuse IdentifierConverter::ConvertShort(std::uint8_t* word, std::size_t n,
                                                             const word_cache::Probe& probe,
                                                             std::uint64_t hash) {
  char* const text = reinterpret_cast<char*>(word);
  // A word that begins with "@" may be looked up again without it.
  if (word[0] == '@') return ConvertFrom(text, n, hash);
  const PaddedWord lower = probe.key().Lower();
  return ConvertFound(text, n, table_.FindShort(lower, n, hash), hash,
                      reinterpret_cast<const char*>(&lower));
}

IdentifierConverter::Reuse IdentifierConverter::ConvertFound(char* rest, std::size_t n,
                                                             WorkingTable::Match match,
                                                             std::uint64_t hash,
                                                             const char* lower) {
  std::size_t p = match.first;
  shared::IdentifierClass cls = shared::IdentifierClass::User;
  if (p != 0) {
    if (table_.MarkAt(p) != 0) p = ChooseSpelling(p, match.second, {rest, n});
    cls = shared::ClassOfPosition(p, table_.ReservedEnd(), table_.DirectiveEnd(),
                                  table_.BorlandEnd());
  } else {
    p = table_.Learn({rest, n}, hash);
    if (p == 0) {
      if (!table_.FullReported) {
        console_.Write("\nIdentifier table full, no more user identifiers will be added.");
        console_.WriteLineEnd();
        console_.Write("Last identifier added : ");
        console_.Write({rest, n});
        console_.WriteLineEnd();
        console_.Flush();
        table_.FullReported = true;
      }
      if (keep_ != nullptr) {
        const std::string* kept = keep_->Find({lower, n});
        if (kept != nullptr) std::memcpy(rest, kept->data(), n);
      }
      return Reuse::Never;
    }
  }
  const std::uint8_t action = settings_.ActionOf(cls);
  const std::uint8_t* stored = table_.SpellingAt(p);
  Reuse reuse = Reuse::Always;
  // The filter tells most words from the own spellings and kept words
  // without a search.
  const bool may_be_own =
      screened_ && (n > 16 ? own_long_ : FilterHas(PaddedWord::Of(lower, n).Slot(kOwnFilterBits)));
  if (own_ != nullptr && may_be_own) {
    const auto own = own_->find(p);
    if (own != own_->end()) {
      stored = reinterpret_cast<const std::uint8_t*>(own->second.data());
      reuse = Reuse::InSource;  // this source's spelling, not the run's
    }
  }
  // Learned words have the run's declared spellings in the table already.
  if (reuse == Reuse::Always && run_ != nullptr && p < table_.BorlandEnd()) {
    const auto run = run_->find(p);
    if (run != run_->end()) stored = reinterpret_cast<const std::uint8_t*>(run->second.data());
  }
  // The shipped action of every class, so the one taken for nearly every word.
  if (action == static_cast<std::uint8_t>(CaseAction::UseTable)) {
    std::memcpy(rest, stored, n);
  } else {
    ApplyAction(action, stored, lower, rest, n);
  }
  if (keep_ != nullptr && may_be_own) {
    const std::string* kept = keep_->Find({lower, n});
    if (kept != nullptr) {
      std::memcpy(rest, kept->data(), n);
      return Reuse::InSource;
    }
  }
  return reuse;
}

void IdentifierConverter::SetOwnSpellings(const OwnSpellings* own) {
  const SpellingsByPosition* source = own != nullptr ? own->source : nullptr;
  run_ = own != nullptr ? own->run : nullptr;
  if (source == own_ && source == nullptr) return;  // nothing to screen, as before
  own_ = source;
  MakeFilter();
}

void IdentifierConverter::SetKeep(const KeepSpellings* keep) {
  keep = keep != nullptr && !keep->empty() ? keep : nullptr;
  if (keep == keep_ && keep == nullptr) return;
  keep_ = keep;
  MakeFilter();
}

void IdentifierConverter::AddToFilter(std::string_view word) {
  if (word.size() > 16) {
    own_long_ = true;
    return;
  }
  // Spellings are words, so none begins with "@".
  const std::size_t bit = PaddedWord::Of(word.data(), word.size()).Lower().Slot(kOwnFilterBits);
  own_filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

void IdentifierConverter::MakeFilter() {
  own_filter_ = {};
  own_filter_.back() = ~std::uint64_t{0};  // kAlwaysScreened
  own_long_ = false;
  screened_ = own_ != nullptr || keep_ != nullptr;
  std::size_t count = 0;
  if (own_ != nullptr) {
    for (const auto& [position, spelling] : *own_) AddToFilter(spelling);
    count += own_->size();
  }
  if (keep_ != nullptr) {
    for (const auto& [lower, spelling] : keep_->entries()) AddToFilter(spelling);
    count += keep_->entries().size();
  }
  // Room for a few spellings in other letter cases of each, up to the
  // size of the cache itself.
  std::size_t slots = 64;
  while (slots < 4 * count && slots < (std::size_t{1} << word_cache::kBits)) slots *= 2;
  source_words_.assign(screened_ ? slots : 0, CachedWord{});
  source_mask_ = slots - 1;
  std::memcpy(&source_actions_, settings_.Actions.data(), sizeof source_actions_);
}

void IdentifierConverter::Reset(WorkingTable::ConvertedWords& cache, std::uint32_t actions) {
  if (cache.bytes == nullptr || actions != cache.actions) {
    if (cache.bytes == nullptr)
      cache.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(word_cache::kBytes);
    // An empty slot holds zeros, which no word begins with.
    std::memset(cache.bytes.get(), 0, word_cache::kBytes);
    cache.actions = actions;
  }
  if (actions != source_actions_) {
    std::fill(source_words_.begin(), source_words_.end(), CachedWord{});
    source_actions_ = actions;
  }
}

bool IdentifierConverter::TakeScreened(CachedWord* cache, std::size_t i, std::uint8_t* word,
                                       std::size_t n) const {
  const word_cache::Probe probe(word, n);
  // A slot filled while nothing was screened has its word's filter bit
  // found now, once.
  std::uint16_t& mark = word_cache::ScreenMarks(cache)[i];
  if (probe.IsIn(cache[i])) {
    if (mark == kNotScreened) mark = FilterBitOf(probe.key());
    if (!MayBeOwn(probe.key(), mark)) {
      probe.Take(cache[i], word);
      return true;
    }
  }
  const CachedWord& mine = source_words_[i & source_mask_];
  if (!probe.IsIn(mine)) return false;
  probe.Take(mine, word);
  return true;
}

bool IdentifierConverter::AtWordMayBeOwn(PaddedWord key) const {
  for (PaddedWord rest = key;; rest = {rest.low >> 8 | rest.high << 56, rest.high >> 8}) {
    if (FilterHas(rest.Lower().Slot(kOwnFilterBits))) return true;
    if (static_cast<std::uint8_t>(rest.low) != '@') return false;
  }
}

void IdentifierConverter::RememberScreened(CachedWord* cache, std::size_t i,
                                           const word_cache::Probe& probe, const std::uint8_t* word,
                                           Reuse reuse) {
  if (reuse == Reuse::Never) return;
  bool mine = reuse == Reuse::InSource;
  if (reuse == Reuse::Always) {
    probe.Remember(cache[i], word);
    std::uint16_t& mark = word_cache::ScreenMarks(cache)[i];
    mark = FilterBitOf(probe.key());
    // The filter will keep the cache from serving it in this source.
    mine = MayBeOwn(probe.key(), mark);
  }
  if (mine) probe.Remember(source_words_[i & source_mask_], word);
}

void IdentifierConverter::ConvertIdentifier(std::string& word) {
  ConvertFrom(word.data(), word.size());
}

void IdentifierConverter::ConvertLong(std::uint8_t* word, std::size_t n, CachedWord* cache,
                                      std::uint64_t hash) {
  char* const text = reinterpret_cast<char*>(word);
  if (n > 32 || !LongMayBeCached(word)) {
    ConvertFrom(text, n, hash);
    return;
  }
  const word_cache::LongProbe probe(word, n);
  CachedLongWord& slot = word_cache::LongWords(cache)[probe.Slot()];
  if (probe.IsIn(slot)) {
    probe.Take(slot, word);
    return;
  }
  if (ConvertFrom(text, n, hash) == Reuse::Always) probe.Remember(slot, word);
}

void IdentifierConverter::ConvertInPlace(std::uint8_t* word, std::size_t n) {
  if (n > 16) {
    ConvertLong(word, n, CurrentCache(), 0);
    return;
  }
  const word_cache::Probe probe(word, n);
  CachedWord* const cache = CurrentCache();
  const std::size_t i = probe.Slot();
  if (TakeCached(cache, i, probe, word, n)) return;
  Remember(cache, i, probe, word, ConvertShort(word, n, probe, TableHashOf(probe, n)));
}

void IdentifierConverter::ConvertMissed(CachedWord* cache, std::uint8_t* word, std::size_t n,
                                        std::uint64_t table_hash, bool just_now) {
  if (n > 16) {
    ConvertLong(word, n, cache, table_hash);
    return;
  }
  // A word earlier in the batch may have put it there meanwhile.
  const word_cache::Probe probe(word, n);
  const std::size_t i = probe.Slot();
  if (!just_now && TakeCached(cache, i, probe, word, n)) return;
  Remember(cache, i, probe, word, ConvertShort(word, n, probe, table_hash));
}

std::uint64_t IdentifierConverter::FetchForLookup(const std::uint8_t* word, std::size_t n) {
  if (lower_.size() < n) lower_.resize(n);
  LowerWord(reinterpret_cast<const char*>(word), lower_.data(), n);
  const std::uint64_t hash = WorkingTable::HashOf({lower_.data(), n});
  table_.PrefetchSlot(hash);
  return hash;
}

void IdentifierConverter::ConvertDollarWord(std::string& word) {
  ConvertDollarFrom(word.data(), word.size());
}

void IdentifierConverter::ConvertDollarWord(char* word, std::size_t n) {
  if (n >= 16) {
    ConvertDollarFrom(word, n);
    return;
  }
  // "$" and the word, with the zeros the probe reads after them.
  std::uint8_t dollar[16 + kInPlaceSlack] = {'$'};
  std::memcpy(dollar + 1, word, n);
  const word_cache::Probe probe(dollar, n + 1);
  CachedWord* const cache = CurrentCache();
  const std::size_t i = probe.Slot();
  if (!TakeCached(cache, i, probe, dollar, n + 1))
    Remember(cache, i, probe, dollar,
             ConvertShort(dollar, n + 1, probe, TableHashOf(probe, n + 1)));
  std::memcpy(word, dollar + 1, n);
}

void IdentifierConverter::ConvertDollarFrom(char* word, std::size_t n) {
  dollar_.assign(1, '$');
  dollar_.append(word, n);
  ConvertFrom(dollar_.data(), dollar_.size());
  std::memcpy(word, dollar_.data() + 1, n);
}

}  // namespace recaser
