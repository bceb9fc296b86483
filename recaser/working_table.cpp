#include "recaser/working_table.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/buffer_search.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"

namespace recaser {
namespace {

std::uint64_t Load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint32_t Load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Eight bytes per multiplication, the last load overlapping the one before
// it: every word of every source is hashed, and a byte at a time took a
// multiplication per byte.
inline std::uint64_t HashWord(std::string_view word) {
  constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
  const char* p = word.data();
  const std::size_t n = word.size();
  std::uint64_t h = n * kMultiplier;
  auto mix = [&](std::uint64_t chunk) {
    h = (h ^ chunk) * kMultiplier;
    h ^= h >> 29;
  };
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) mix(Load64(p + i));
    mix(Load64(p + n - 8));
  } else if (n >= 4) {
    mix(Load32(p) | std::uint64_t{Load32(p + n - 4)} << 32);
  } else if (n > 0) {
    const auto byte = [&](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    mix(byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
  }
  h *= kMultiplier;
  h ^= h >> 32;
  return h | 1;  // never 0, which marks an empty slot
}

// Equality of n bytes, with the loads of HashWord.
inline bool BytesEqual(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (Load64(a + i) != Load64(b + i)) return false;
    return Load64(a + n - 8) == Load64(b + n - 8);
  }
  if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
  if (n > 0) return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
  return true;
}

// What a failed allocation of `size` bytes is reported with.
shared::Status OutOfMemory(std::size_t size) {
  return shared::Status::Fatal("Not enough memory allocating " + std::to_string(size) +
                               " bytes.\r\n" + std::string(shared::kNeedMoreMemory));
}

}  // namespace

WorkingTable::~WorkingTable() {
  std::free(spelling_);
  std::free(key_);
  std::free(slots_);
}

WorkingTable::WorkingTable(const WorkingTable& other)
    : reserved_end_(other.reserved_end_),
      directive_end_(other.directive_end_),
      borland_end_(other.borland_end_),
      longest_at_entry_(other.longest_at_entry_) {
  if (!Reserve(other.capacity_)) shared::Reporter::StopOnHeapFailure(other.capacity_);
  used_ = other.used_;
  std::memcpy(spelling_, other.spelling_, used_);
  std::memcpy(key_, other.key_, used_);
  if (other.slot_count_ > 0) {
    slots_ = static_cast<Slot*>(std::malloc(other.slot_count_ * sizeof(Slot)));
    if (slots_ == nullptr) shared::Reporter::StopOnHeapFailure(other.slot_count_ * sizeof(Slot));
    std::memcpy(slots_, other.slots_, other.slot_count_ * sizeof(Slot));
    slot_count_ = other.slot_count_;
    slots_used_ = other.slots_used_;
  }
}

bool WorkingTable::Reserve(std::size_t bytes) {
  if (bytes <= capacity_) return true;
  std::size_t capacity = capacity_ < 65536 ? 65536 : capacity_;
  while (capacity < bytes) capacity *= 2;
  // Plain realloc: a failure is reported as a full table, not a stop.
  auto* spelling = static_cast<std::uint8_t*>(std::realloc(spelling_, capacity));
  if (spelling == nullptr) return false;
  spelling_ = spelling;
  auto* key = static_cast<std::uint8_t*>(std::realloc(key_, capacity));
  if (key == nullptr) return false;
  key_ = key;
  capacity_ = capacity;
  return true;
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
  reserved_end_ = reserved_end;
  directive_end_ = directive_end;
  borland_end_ = borland_end;
  if (!Reserve(used + 1024)) return OutOfMemory(used + 1024);
  std::memcpy(spelling_, data.data(), used);
  std::memcpy(key_, spelling_, used);
  shared::LowerBufferInPlace({key_, used});
  used_ = used;
  longest_at_entry_ = 0;
  shared::TableEntries entries({key_, used_}, used_);
  shared::TableEntry entry;
  while (entries.Next(entry)) {
    const std::size_t length = entry.text.size();
    if (!Index(entry.position, length)) return OutOfMemory(slot_count_ * 2 * sizeof(Slot));
    if (entry.text[0] == '@' && length > longest_at_entry_) longest_at_entry_ = length;
  }
  return {};
}

bool WorkingTable::KeyEquals(std::size_t position, std::string_view lower_word) const {
  const std::size_t n = lower_word.size();
  if (position + n + 1 > used_) return false;
  return key_[position + n] == 0 &&
         BytesEqual(reinterpret_cast<const char*>(key_ + position), lower_word.data(), n);
}

bool WorkingTable::GrowIndex() {
  const std::size_t count = slot_count_ == 0 ? 8192 : slot_count_ * 2;
  auto* slots = static_cast<Slot*>(std::calloc(count, sizeof(Slot)));
  if (slots == nullptr) return false;
  for (std::size_t i = 0; i < slot_count_; ++i) {
    if (slots_[i].hash == 0) continue;
    std::size_t j = slots_[i].hash & (count - 1);
    while (slots[j].hash != 0) j = (j + 1) & (count - 1);
    slots[j] = slots_[i];
  }
  std::free(slots_);
  slots_ = slots;
  slot_count_ = count;
  return true;
}

bool WorkingTable::Index(std::size_t position, std::size_t length) {
  if ((slots_used_ + 1) * 2 > slot_count_ && !GrowIndex()) return false;
  const std::string_view word(reinterpret_cast<const char*>(key_ + position), length);
  const std::uint64_t hash = HashWord(word);
  std::size_t j = hash & (slot_count_ - 1);
  while (slots_[j].hash != 0) {
    if (slots_[j].hash == hash && KeyEquals(slots_[j].first, word)) {
      if (slots_[j].second == 0) slots_[j].second = position;
      return true;
    }
    j = (j + 1) & (slot_count_ - 1);
  }
  slots_[j] = Slot{hash, position, 0};
  ++slots_used_;
  return true;
}

WorkingTable::Match WorkingTable::Find(std::string_view lower_word) const {
  if (slot_count_ == 0) return {};
  const std::uint64_t hash = HashWord(lower_word);
  std::size_t j = hash & (slot_count_ - 1);
  while (slots_[j].hash != 0) {
    if (slots_[j].hash == hash && KeyEquals(slots_[j].first, lower_word))
      return {slots_[j].first, slots_[j].second};
    j = (j + 1) & (slot_count_ - 1);
  }
  return {};
}

std::size_t WorkingTable::Learn(std::string_view spelling, std::string_view lower_word) {
  const std::size_t n = spelling.size();
  const std::size_t u = used_;
  if (!Reserve(u + n + 3)) return 0;
  if ((slots_used_ + 1) * 2 > slot_count_ && !GrowIndex()) return 0;
  spelling_[u] = 0;  // Mark
  key_[u] = 0;
  spelling_[u + 1] = 0;
  key_[u + 1] = 0;
  std::memcpy(spelling_ + u + 2, spelling.data(), n);
  std::memcpy(key_ + u + 2, lower_word.data(), n);
  spelling_[u + n + 2] = 0;
  key_[u + n + 2] = 0;
  used_ = u + n + 3;
  const std::size_t position = u + 2;
  Index(position, n);
  return position;
}

}  // namespace recaser
