// A word of up to 16 bytes as the converter holds it: two eight-byte halves,
// the bytes past the word zero. It owns the hashes taken of such words, so
// that the word cache, the table's index, the keyword set and the filters
// all mix a word's bytes one way.
#ifndef RECASER_RECASER_PADDED_WORD_H_
#define RECASER_RECASER_PADDED_WORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shared/buffer_search.h"

namespace recaser {

struct PaddedWord {
  // Odd multipliers whose products spread every input bit over the top bits.
  static constexpr std::uint64_t kMixLow = 0x9e3779b97f4a7c15ull;
  static constexpr std::uint64_t kMixHigh = 0xff51afd7ed558ccdull;
  static constexpr std::uint64_t kMixLength = 0xc2b2ae3d27d4eb4full;

  std::uint64_t low = 0;
  std::uint64_t high = 0;

  /// The n bytes at p, n at most 16.
  static PaddedWord Of(const void* p, std::size_t n) {
    std::uint64_t half[2] = {0, 0};
    if (n > 0) std::memcpy(half, p, n);
    return {half[0], half[1]};
  }
  constexpr bool operator==(const PaddedWord&) const = default;

  /// The word with its ASCII letters lower-cased.
  PaddedWord Lower() const { return {shared::LowerEight(low), shared::LowerEight(high)}; }

  /// The slot of a table of 2 to the `bits` (1 to 63), from one
  /// multiplication: for tables that compare the whole word once there.
  constexpr std::size_t Slot(unsigned bits) const {
    return static_cast<std::size_t>(((low ^ (high * kMixHigh)) * kMixLow) >> (64 - bits));
  }

  /// A hash in all 64 bits of a word of n bytes, never 0 (which marks an
  /// empty slot): a product of the halves, so that each byte reaches every
  /// bit, in one multiplication.
  std::uint64_t Hash(std::size_t n) const {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 product =
        static_cast<unsigned __int128>(low ^ kMixLow) * (high ^ (n * kMixHigh) ^ kMixLength);
    const auto h = static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
#else
    std::uint64_t h = (low ^ (n * kMixHigh)) * kMixLow;
    h = (h ^ (h >> 29) ^ high) * kMixLength;
    h ^= h >> 32;
#endif
    return h | 1;
  }
};
static_assert(sizeof(PaddedWord) == 16, "two halves, no padding: read as the word's bytes");

}  // namespace recaser

#endif  // RECASER_RECASER_PADDED_WORD_H_
