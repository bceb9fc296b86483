#include "recaser/code_block.h"

#include "shared/buffer_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define RECASER_AVX2_FORM 1
#endif

namespace recaser::runs {
namespace {

template <BlockUse use>
BlockMasks MaskScalar(const std::uint8_t* p) {
  BlockMasks m;
  for (int i = 0; i < 64; ++i) {
    const std::uint8_t c = p[i];
    const std::uint8_t next = p[i + 1];
    const std::uint64_t bit = std::uint64_t{1} << i;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter || c == '@' || c == '_') m.start |= bit;
    if (letter || c == '@' || c == '_' || (c >= '0' && c <= '9')) m.word |= bit;
    const bool quote_or_end = c == '\'' || c == shared::kCtrlZ;
    bool stop = false;
    if constexpr (use == BlockUse::Code || use == BlockUse::Observe) {
      stop = c == '{' || quote_or_end || c == '&' || (c == '(' && next == '*') ||
             (c == '/' && next == '/');
    } else if constexpr (use == BlockUse::BraceText) {
      stop = quote_or_end || c == '(' || c == '}';
    } else {
      stop = quote_or_end || c == '(' || c == '*' || c == '{';
    }
    if (stop) m.stops |= bit;
    if constexpr (use == BlockUse::Observe) {
      if (c == '\'') m.quote |= bit;
      if (c == '&') m.amp |= bit;
      if (c == '\r' || c == '\n' || c == shared::kCtrlZ) m.line_ends |= bit;
    } else {
      if (c == '\r') m.cr |= bit;
      if (c == '\n') m.lf |= bit;
    }
  }
  return m;
}

#if defined(__SSE2__)
inline __m128i Is(__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); }
// Bytes whose value, less `low`, is at most `span` (all unsigned).
inline __m128i InRange(__m128i x, char low, char span) {
  const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(low));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
}
inline std::uint64_t Bits(__m128i v, int i) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * i);
}

template <BlockUse use>
BlockMasks MaskSse2(const std::uint8_t* p) {
  BlockMasks m;
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i letters = InRange(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 25);
    const __m128i start = _mm_or_si128(letters, _mm_or_si128(Is(x, '@'), Is(x, '_')));
    m.start |= Bits(start, i);
    m.word |= Bits(_mm_or_si128(start, InRange(x, '0', 9)), i);
    const __m128i quote = Is(x, '\''), ctrl_z = Is(x, shared::kCtrlZ);
    const __m128i quote_or_end = _mm_or_si128(quote, ctrl_z);
    if constexpr (use == BlockUse::Code || use == BlockUse::Observe) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 1));
      const __m128i opens = _mm_or_si128(_mm_and_si128(Is(x, '('), Is(next, '*')),
                                         _mm_and_si128(Is(x, '/'), Is(next, '/')));
      const __m128i amp = Is(x, '&');
      m.stops |=
          Bits(_mm_or_si128(_mm_or_si128(Is(x, '{'), quote_or_end), _mm_or_si128(amp, opens)), i);
      if constexpr (use == BlockUse::Observe) {
        m.quote |= Bits(quote, i);
        m.amp |= Bits(amp, i);
        m.line_ends |= Bits(_mm_or_si128(_mm_or_si128(Is(x, '\r'), Is(x, '\n')), ctrl_z), i);
      }
    } else if constexpr (use == BlockUse::BraceText) {
      m.stops |= Bits(_mm_or_si128(quote_or_end, _mm_or_si128(Is(x, '('), Is(x, '}'))), i);
    } else {
      m.stops |= Bits(_mm_or_si128(_mm_or_si128(quote_or_end, Is(x, '(')),
                                   _mm_or_si128(Is(x, '*'), Is(x, '{'))),
                      i);
    }
    if constexpr (use != BlockUse::Observe) {
      m.cr |= Bits(Is(x, '\r'), i);
      m.lf |= Bits(Is(x, '\n'), i);
    }
  }
  return m;
}
#endif

#if RECASER_AVX2_FORM
#define RECASER_AVX2 __attribute__((target("avx2")))
RECASER_AVX2 inline __m256i Is256(__m256i x, char c) {
  return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c));
}
RECASER_AVX2 inline __m256i InRange256(__m256i x, char low, char span) {
  const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8(low));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(span)), d);
}
RECASER_AVX2 inline std::uint64_t Bits256(__m256i v, int i) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)))
         << (32 * i);
}
RECASER_AVX2 inline __m256i Or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }

template <BlockUse use>
RECASER_AVX2 BlockMasks MaskAvx2(const std::uint8_t* p) {
  BlockMasks m;
  for (int i = 0; i < 2; ++i) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i letters = InRange256(Or(x, _mm256_set1_epi8(0x20)), 'a', 25);
    const __m256i start = Or(letters, Or(Is256(x, '@'), Is256(x, '_')));
    m.start |= Bits256(start, i);
    m.word |= Bits256(Or(start, InRange256(x, '0', 9)), i);
    const __m256i quote = Is256(x, '\''), ctrl_z = Is256(x, shared::kCtrlZ);
    const __m256i quote_or_end = Or(quote, ctrl_z);
    if constexpr (use == BlockUse::Code || use == BlockUse::Observe) {
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i + 1));
      const __m256i opens = Or(_mm256_and_si256(Is256(x, '('), Is256(next, '*')),
                               _mm256_and_si256(Is256(x, '/'), Is256(next, '/')));
      const __m256i amp = Is256(x, '&');
      m.stops |= Bits256(Or(Or(Is256(x, '{'), quote_or_end), Or(amp, opens)), i);
      if constexpr (use == BlockUse::Observe) {
        m.quote |= Bits256(quote, i);
        m.amp |= Bits256(amp, i);
        m.line_ends |= Bits256(Or(Or(Is256(x, '\r'), Is256(x, '\n')), ctrl_z), i);
      }
    } else if constexpr (use == BlockUse::BraceText) {
      m.stops |= Bits256(Or(quote_or_end, Or(Is256(x, '('), Is256(x, '}'))), i);
    } else {
      m.stops |= Bits256(Or(Or(quote_or_end, Is256(x, '(')), Or(Is256(x, '*'), Is256(x, '{'))), i);
    }
    if constexpr (use != BlockUse::Observe) {
      m.cr |= Bits256(Is256(x, '\r'), i);
      m.lf |= Bits256(Is256(x, '\n'), i);
    }
  }
  return m;
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

const MaskBlockFunction kMaskBlockScalar[] = {
    MaskScalar<BlockUse::Code>, MaskScalar<BlockUse::BraceText>, MaskScalar<BlockUse::ParenText>,
    MaskScalar<BlockUse::Observe>};

#if defined(__SSE2__)
const MaskBlockFunction kMaskBlockSse2[] = {MaskSse2<BlockUse::Code>, MaskSse2<BlockUse::BraceText>,
                                            MaskSse2<BlockUse::ParenText>,
                                            MaskSse2<BlockUse::Observe>};
#define RECASER_PORTABLE_FORM kMaskBlockSse2
#else
const MaskBlockFunction kMaskBlockSse2[] = {nullptr, nullptr, nullptr, nullptr};
#define RECASER_PORTABLE_FORM kMaskBlockScalar
#endif

#if RECASER_AVX2_FORM
namespace {
const bool kHasAvx2 = HasAvx2();
}  // namespace
const MaskBlockFunction kMaskBlockAvx2[] = {kHasAvx2 ? MaskAvx2<BlockUse::Code> : nullptr,
                                            kHasAvx2 ? MaskAvx2<BlockUse::BraceText> : nullptr,
                                            kHasAvx2 ? MaskAvx2<BlockUse::ParenText> : nullptr,
                                            kHasAvx2 ? MaskAvx2<BlockUse::Observe> : nullptr};
#else
const MaskBlockFunction kMaskBlockAvx2[] = {nullptr, nullptr, nullptr, nullptr};
#endif

const MaskBlockFunction kMaskBlock[] = {
    kMaskBlockAvx2[0] != nullptr ? kMaskBlockAvx2[0] : RECASER_PORTABLE_FORM[0],
    kMaskBlockAvx2[1] != nullptr ? kMaskBlockAvx2[1] : RECASER_PORTABLE_FORM[1],
    kMaskBlockAvx2[2] != nullptr ? kMaskBlockAvx2[2] : RECASER_PORTABLE_FORM[2],
    kMaskBlockAvx2[3] != nullptr ? kMaskBlockAvx2[3] : RECASER_PORTABLE_FORM[3]};

}  // namespace recaser::runs
