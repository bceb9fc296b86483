// The converter's cache of recently converted words of up to 32 bytes, keyed
// by the word as written, padded with zeros: finding a word's slot, taking
// its conversion and remembering one. Nearly every word of a text goes
// through here, so there is a form with 16-byte registers where the
// processor has them, beside the portable one. Most words are written as
// they convert already: taking such a conversion writes nothing, so that on
// a conversion thread the lines of text it leaves alone stay unwritten and
// need not come back from its processor to the one that writes them out.
#ifndef RECASER_RECASER_WORD_CACHE_H_
#define RECASER_RECASER_WORD_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "recaser/padded_word.h"
#include "recaser/working_table.h"

namespace recaser {

struct CachedWord {
  std::uint8_t key[16];  // zeros in an empty slot, which no word begins with
  std::uint8_t converted[16];
};
/// The same for a word of 17 to 32 bytes.
struct CachedLongWord {
  std::uint8_t key[32];
  std::uint8_t converted[32];
};

namespace word_cache {

inline constexpr std::size_t kBits = 12;
inline constexpr std::size_t kLongBits = 10;
/// Bytes of the two caches, the long words' after the others', then a
/// 16-bit mark for each slot of the short words (ScreenMarks()).
inline constexpr std::size_t kBytes = (sizeof(CachedWord) << kBits) +
                                      (sizeof(CachedLongWord) << kLongBits) +
                                      (sizeof(std::uint16_t) << kBits);
inline CachedLongWord* LongWords(CachedWord* cache) {
  return reinterpret_cast<CachedLongWord*>(cache + (std::size_t{1} << kBits));
}
/// One mark for each slot of the short words, for the converter to note what
/// it found out about the slot's word when the slot was filled.
inline std::uint16_t* ScreenMarks(CachedWord* cache) {
  return reinterpret_cast<std::uint16_t*>(LongWords(cache) + (std::size_t{1} << kLongBits));
}

/// A word of 1 to 16 bytes, read with the 16 bytes from its start (text
/// follows a word, so they may be read): the portable form.
class ScalarProbe {
 public:
  ScalarProbe(const std::uint8_t* word, std::size_t n) {
    std::memcpy(half_, word, 16);
    for (int i = 0; i < 2; ++i) {
      mask_[i] = detail::kWordMasks[n].half[i];
      after_[i] = half_[i] & ~mask_[i];
      half_[i] &= mask_[i];
    }
  }
  /// The word padded with zeros.
  PaddedWord key() const { return {half_[0], half_[1]}; }
  std::size_t Slot() const { return key().Slot(kBits); }
  bool IsIn(const CachedWord& slot) const { return std::memcmp(slot.key, half_, 16) == 0; }
  /// Writes the slot's conversion over the word, keeping the bytes after it;
  /// writes nothing when it is the word as written.
  void Take(const CachedWord& slot, std::uint8_t* word) const {
    std::uint64_t converted[2];
    std::memcpy(converted, slot.converted, 16);
    for (int i = 0; i < 2; ++i) converted[i] &= mask_[i];
    if (converted[0] == half_[0] && converted[1] == half_[1]) return;
    for (int i = 0; i < 2; ++i) converted[i] |= after_[i];
    std::memcpy(word, converted, 16);
  }
  /// Remembers the word's conversion, now at `word`.
  void Remember(CachedWord& slot, const std::uint8_t* word) const {
    std::memcpy(slot.key, half_, 16);
    std::memcpy(slot.converted, word, 16);
  }

 private:
  std::uint64_t half_[2];
  std::uint64_t mask_[2];
  std::uint64_t after_[2];  // the bytes after the word
};

/// A word of 17 to 32 bytes, read with the 32 bytes from its start (16 of
/// them at most after it): the portable form.
class ScalarLongProbe {
 public:
  ScalarLongProbe(const std::uint8_t* word, std::size_t n) {
    std::memcpy(part_, word, 32);
    for (int i = 0; i < 2; ++i) {
      mask_[i] = detail::kWordMasks[n - 16].half[i];
      after_[i] = part_[2 + i] & ~mask_[i];
      part_[2 + i] &= mask_[i];
    }
  }
  /// Of the two 16-byte halves folded into one.
  std::size_t Slot() const {
    return PaddedWord{part_[0] ^ part_[2], part_[1] ^ part_[3]}.Slot(kLongBits);
  }
  bool IsIn(const CachedLongWord& slot) const { return std::memcmp(slot.key, part_, 32) == 0; }
  void Take(const CachedLongWord& slot, std::uint8_t* word) const {
    std::uint64_t converted[4];
    std::memcpy(converted, slot.converted, 32);
    for (int i = 0; i < 2; ++i) converted[2 + i] &= mask_[i];
    if (std::memcmp(converted, part_, 32) == 0) return;
    for (int i = 0; i < 2; ++i) converted[2 + i] |= after_[i];
    std::memcpy(word, converted, 32);
  }
  void Remember(CachedLongWord& slot, const std::uint8_t* word) const {
    std::memcpy(slot.key, part_, 32);
    std::memcpy(slot.converted, word, 32);
  }

 private:
  std::uint64_t part_[4];
  std::uint64_t mask_[2];   // of the second 16 bytes
  std::uint64_t after_[2];  // the bytes after the word, among them
};

#if defined(__SSE2__)

// Stored whole rather than taken apart a half at a time: the compiler then
// keeps the register and takes out only the halves a caller uses.
inline PaddedWord Halves(__m128i x) {
  PaddedWord w;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&w), x);
  return w;
}

/// The same in 16-byte registers: a probe that hits is a few instructions.
class VectorProbe {
 public:
  VectorProbe(const std::uint8_t* word, std::size_t n)
      : bytes_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(word))),
        mask_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&detail::kWordMasks[n]))),
        key_(_mm_and_si128(bytes_, mask_)) {}
  PaddedWord key() const { return Halves(key_); }
  std::size_t Slot() const { return key().Slot(kBits); }
  bool IsIn(const CachedWord& slot) const {
    const __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot.key));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(key, key_)) == 0xffff;
  }
  void Take(const CachedWord& slot, std::uint8_t* word) const {
    const __m128i converted =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slot.converted)), mask_);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(converted, key_)) == 0xffff) return;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(word),
                     _mm_or_si128(converted, _mm_andnot_si128(mask_, bytes_)));
  }
  void Remember(CachedWord& slot, const std::uint8_t* word) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(slot.key), key_);
    std::memcpy(slot.converted, word, 16);
  }

 private:
  __m128i bytes_;
  __m128i mask_;
  __m128i key_;
};

class VectorLongProbe {
 public:
  VectorLongProbe(const std::uint8_t* word, std::size_t n)
      : head_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(word))),
        bytes_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(word + 16))),
        mask_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&detail::kWordMasks[n - 16]))),
        tail_(_mm_and_si128(bytes_, mask_)) {}
  std::size_t Slot() const { return Halves(_mm_xor_si128(head_, tail_)).Slot(kLongBits); }
  bool IsIn(const CachedLongWord& slot) const {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot.key));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot.key + 16));
    return _mm_movemask_epi8(
               _mm_and_si128(_mm_cmpeq_epi8(head, head_), _mm_cmpeq_epi8(tail, tail_))) == 0xffff;
  }
  void Take(const CachedLongWord& slot, std::uint8_t* word) const {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot.converted));
    const __m128i tail = _mm_and_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot.converted + 16)), mask_);
    if (_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(head, head_), _mm_cmpeq_epi8(tail, tail_))) == 0xffff)
      return;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(word), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(word + 16),
                     _mm_or_si128(tail, _mm_andnot_si128(mask_, bytes_)));
  }
  void Remember(CachedLongWord& slot, const std::uint8_t* word) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(slot.key), head_);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(slot.key + 16), tail_);
    std::memcpy(slot.converted, word, 32);
  }

 private:
  __m128i head_;   // the first 16 bytes
  __m128i bytes_;  // the next 16
  __m128i mask_;   // of the word's bytes among them
  __m128i tail_;   // the word's bytes among them, padded with zeros
};

using Probe = VectorProbe;
using LongProbe = VectorLongProbe;
#else
using Probe = ScalarProbe;
using LongProbe = ScalarLongProbe;
#endif

}  // namespace word_cache
}  // namespace recaser

#endif  // RECASER_RECASER_WORD_CACHE_H_
