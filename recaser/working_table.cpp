#include "recaser/working_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/buffer_search.h"
#include "shared/identifier_table.h"
#include "shared/platform.h"
#include "shared/reporter.h"

namespace recaser {
namespace {

// Words of up to 16 bytes, nearly all of them, are hashed as two halves
// padded with zeros, which is how the converter holds them. Longer ones take
// eight bytes per multiplication, the last load overlapping the one before.
inline std::uint64_t HashWord(std::string_view word) {
  const char* p = word.data();
  const std::size_t n = word.size();
  if (n <= 16) return PaddedWord::Of(p, n).Hash(n);
  constexpr std::uint64_t kMultiplier = PaddedWord::kMixLow;
  std::uint64_t h = n * kMultiplier;
  auto mix = [&](std::uint64_t chunk) {
    h = (h ^ chunk) * kMultiplier;
    h ^= h >> 29;
  };
  std::size_t i = 0;
  for (; i + 8 < n; i += 8) mix(shared::LoadEight(p + i));
  mix(shared::LoadEight(p + n - 8));
  h *= kMultiplier;
  h ^= h >> 32;
  return h | 1;  // never 0, which marks an empty slot
}

// Equality of a stored spelling, lower-cased, with n bytes of a lower-cased
// word, with the loads of HashWord.
inline bool LowerEqual(const char* stored, const char* lower, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (shared::LowerEight(shared::LoadEight(stored + i)) != shared::LoadEight(lower + i))
        return false;
    return shared::LowerEight(shared::LoadEight(stored + n - 8)) ==
           shared::LoadEight(lower + n - 8);
  }
  if (n >= 4) {
    const std::uint64_t s =
        shared::LoadFour(stored) | std::uint64_t{shared::LoadFour(stored + n - 4)} << 32;
    const std::uint64_t l = shared::LoadFour(lower) | std::uint64_t{shared::LoadFour(lower + n - 4)}
                                                          << 32;
    return shared::LowerEight(s) == l;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (shared::ToLowerAscii(static_cast<std::uint8_t>(stored[i])) !=
        static_cast<std::uint8_t>(lower[i]))
      return false;
  return true;
}

// What a failed allocation of `size` bytes is reported with.
shared::Status OutOfMemory(std::size_t size) {
  return shared::Status::Fatal("Not enough memory allocating " + std::to_string(size) +
                               " bytes.\r\n" + std::string(shared::kNeedMoreMemory));
}

constexpr std::size_t kMaxPosition = UINT32_MAX;
constexpr std::size_t kSlack = 16;
constexpr std::size_t kPrepareStep = 256 * 1024;

// Three quarters full at most: with eight-byte slots a probe sequence mostly
// stays in one cache line.
bool IndexFull(std::size_t used, std::size_t count) { return (used + 1) * 4 > count * 3; }

}  // namespace

WorkingTable::~WorkingTable() {
  std::free(spelling_);
  shared::FreeTable(slots_, slot_count_ * sizeof(Slot));
}

WorkingTable::WorkingTable(const WorkingTable& other)
    : reserved_end_(other.reserved_end_),
      directive_end_(other.directive_end_),
      borland_end_(other.borland_end_),
      longest_at_entry_(other.longest_at_entry_),
      twins_(other.twins_) {
  if (!Reserve(other.capacity_)) shared::Reporter::StopOnHeapFailure(other.capacity_);
  used_ = other.used_;
  std::memcpy(spelling_, other.spelling_, used_);
  if (other.slot_count_ > 0) {
    slots_ = static_cast<Slot*>(shared::AllocateTable(other.slot_count_ * sizeof(Slot)));
    if (slots_ == nullptr) shared::Reporter::StopOnHeapFailure(other.slot_count_ * sizeof(Slot));
    std::memcpy(slots_, other.slots_, other.slot_count_ * sizeof(Slot));
    slot_count_ = other.slot_count_;
    slots_used_ = other.slots_used_;
  }
}

bool WorkingTable::Reserve(std::size_t bytes) {
  if (bytes <= capacity_) return true;
  // Half again each time: what is reserved and not used yet costs address
  // space only.
  std::size_t capacity = capacity_ < 65536 ? 65536 : capacity_;
  while (capacity < bytes) capacity += capacity / 2;
  // Plain realloc: a failure is reported as a full table, not a stop. The
  // slack lets FindShort() read 16 bytes from any entry.
  auto* spelling = static_cast<std::uint8_t*>(std::realloc(spelling_, capacity + kSlack));
  if (spelling == nullptr) return false;
  if (spelling != spelling_) prepared_ = 0;
  spelling_ = spelling;
  capacity_ = capacity;
  return true;
}

std::vector<std::uint8_t> WorkingTable::KeyCopy() const {
  std::vector<std::uint8_t> key(spelling_, spelling_ + used_);
  shared::LowerBufferInPlace(key);
  return key;
}

shared::Status WorkingTable::Load(std::span<const std::uint8_t> record) {
  const std::size_t used = shared::GetField(record, shared::Field::UsedSize);
  return LoadDataArea(shared::DataArea(record).first(used),
                      shared::GetField(record, shared::Field::ReservedEnd),
                      shared::GetField(record, shared::Field::DirectiveEnd),
                      shared::GetField(record, shared::Field::BorlandEnd));
}

shared::Status WorkingTable::LoadDataArea(std::span<const std::uint8_t> data,
                                          std::size_t reserved_end, std::size_t directive_end,
                                          std::size_t borland_end) {
  const std::size_t used = data.size();
  converted_words_.bytes.reset();  // converted with entries no longer here
  reserved_end_ = reserved_end;
  directive_end_ = directive_end;
  borland_end_ = borland_end;
  if (!Reserve(used + 1024)) return OutOfMemory(used + 1024);
  std::memcpy(spelling_, data.data(), used);
  used_ = used;
  longest_at_entry_ = 0;
  // A table loaded before (the built-in one, when --words replaces it) must
  // leave nothing in the index: its slots would keep their twin bits while
  // the twins they point at are gone.
  twins_.clear();
  if (slots_ != nullptr) std::memset(slots_, 0, slot_count_ * sizeof(Slot));
  slots_used_ = 0;
  shared::TableEntries entries({spelling_, used_}, used_);
  shared::TableEntry entry;
  while (entries.Next(entry)) {
    const std::size_t length = entry.text.size();
    if (!Index(entry.position, length)) return OutOfMemory(GrownIndexCount() * sizeof(Slot));
    if (entry.text[0] == '@' && length > longest_at_entry_) longest_at_entry_ = length;
  }
  // Only loaded entries have twins: a word is learned only when not found.
  std::sort(twins_.begin(), twins_.end());
  return {};
}

bool WorkingTable::KeyEquals(std::size_t position, std::string_view lower_word) const {
  const std::size_t n = lower_word.size();
  if (position + n + 1 > used_) return false;
  return spelling_[position + n] == 0 &&
         LowerEqual(reinterpret_cast<const char*>(spelling_ + position), lower_word.data(), n);
}

std::size_t WorkingTable::GrownIndexCount() const {
  return slot_count_ == 0 ? 8192 : slot_count_ * 2;
}

bool WorkingTable::GrowIndex() {
  const std::size_t count = GrownIndexCount();
  auto* slots = static_cast<Slot*>(shared::AllocateTable(count * sizeof(Slot)));
  if (slots == nullptr) return false;
  for (std::size_t i = 0; i < slot_count_; ++i) {
    if (slots_[i].position == 0) continue;
    std::size_t j = HomeOf(slots_[i].tag, count);
    while (slots[j].position != 0) j = (j + 1) & (count - 1);
    slots[j] = slots_[i];
  }
  shared::FreeTable(slots_, slot_count_ * sizeof(Slot));
  slots_ = slots;
  slot_count_ = count;
  return true;
}

std::uint64_t WorkingTable::HashWordLower(std::size_t position, std::size_t length) {
  if (lower_.size() < length) lower_.resize(length);
  for (std::size_t i = 0; i < length; ++i)
    lower_[i] = static_cast<char>(shared::ToLowerAscii(spelling_[position + i]));
  return HashWord({lower_.data(), length});
}

bool WorkingTable::Index(std::size_t position, std::size_t length) {
  if (position > kMaxPosition) return false;
  if (IndexFull(slots_used_, slot_count_) && !GrowIndex()) return false;
  const std::uint64_t hash = HashWordLower(position, length);
  const std::string_view word(lower_.data(), length);
  const std::uint32_t tag = TagOf(hash);
  std::size_t j = HomeOf(tag, slot_count_);
  while (slots_[j].position != 0) {
    if ((slots_[j].tag & ~1u) == tag && KeyEquals(slots_[j].position, word)) {
      // A later entry of a word already indexed: only the first two count.
      if ((slots_[j].tag & 1u) == 0) {
        slots_[j].tag |= 1u;
        twins_.emplace_back(slots_[j].position, static_cast<std::uint32_t>(position));
      }
      return true;
    }
    j = (j + 1) & (slot_count_ - 1);
  }
  slots_[j] = Slot{static_cast<std::uint32_t>(position), tag};
  ++slots_used_;
  return true;
}

std::size_t WorkingTable::TwinOf(std::size_t first) const {
  const auto it = std::lower_bound(twins_.begin(), twins_.end(),
                                   std::pair<std::uint32_t, std::uint32_t>{first, 0});
  return it != twins_.end() && it->first == first ? it->second : 0;
}

std::uint64_t WorkingTable::HashOf(std::string_view lower_word) { return HashWord(lower_word); }

template <typename KeyEqual>
WorkingTable::Match WorkingTable::FindWith(std::uint64_t hash, KeyEqual key_equal) const {
  if (slot_count_ == 0) return {};
  const std::uint32_t tag = TagOf(hash);
  std::size_t j = HomeOf(tag, slot_count_);
  while (slots_[j].position != 0) {
    const Slot slot = slots_[j];
    if ((slot.tag & ~1u) == tag && key_equal(slot.position))
      return {slot.position, (slot.tag & 1u) != 0 ? TwinOf(slot.position) : 0};
    j = (j + 1) & (slot_count_ - 1);
  }
  return {};
}

WorkingTable::Match WorkingTable::Find(std::string_view lower_word, std::uint64_t hash) const {
  return FindWith(hash, [&](std::size_t p) { return KeyEquals(p, lower_word); });
}

WorkingTable::Match WorkingTable::FindShort(PaddedWord lower, std::size_t n,
                                            std::uint64_t hash) const {
  const detail::WordMask& mask = detail::kWordMasks[n];
  return FindWith(hash, [&](std::size_t p) {
    // The slack after the spellings lets 16 bytes be read from any entry.
    const std::uint64_t low = shared::LowerEight(shared::LoadEight(spelling_ + p));
    const std::uint64_t high = shared::LowerEight(shared::LoadEight(spelling_ + p + 8));
    return p + n + 1 <= used_ && spelling_[p + n] == 0 && ((low ^ lower.low) & mask.half[0]) == 0 &&
           ((high ^ lower.high) & mask.half[1]) == 0;
  });
}

std::size_t WorkingTable::Learn(std::string_view spelling, std::uint64_t hash) {
  const std::size_t n = spelling.size();
  const std::size_t u = used_;
  // Positions are kept in 32 bits: a table beyond 4 GiB counts as full.
  if (u + n + 3 > kMaxPosition) return 0;
  if (!Reserve(u + n + 3)) return 0;
  if (IndexFull(slots_used_, slot_count_) && !GrowIndex()) return 0;
  if (u + n + 3 > prepared_ && capacity_ >= kPrepareStep) {
    // A run that learns many words fills page after page; they are brought
    // in a batch at a time, as a fault for each costs more than its page.
    const std::size_t from = std::max(prepared_, u);
    const std::size_t to = std::min(capacity_, std::max(from + kPrepareStep, u + n + 3));
    shared::PrepareForWriting(spelling_ + from, to - from);
    prepared_ = to;
  }
  spelling_[u] = 0;  // Mark
  spelling_[u + 1] = 0;
  std::memcpy(spelling_ + u + 2, spelling.data(), n);
  spelling_[u + n + 2] = 0;
  used_ = u + n + 3;
  const std::size_t position = u + 2;
  // The word is new, so it takes an empty slot of its own.
  const std::uint32_t tag = TagOf(hash);
  std::size_t j = HomeOf(tag, slot_count_);
  while (slots_[j].position != 0) j = (j + 1) & (slot_count_ - 1);
  slots_[j] = Slot{static_cast<std::uint32_t>(position), tag};
  ++slots_used_;
  return position;
}

}  // namespace recaser
