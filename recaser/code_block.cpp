#include "recaser/code_block.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define RECASER_AVX2_FORM 1
#endif

namespace recaser::runs {
namespace {

// "(" before "*" and "/" before "/" open comments.
void AddOpeners(BlockMasks& m, std::uint64_t paren, std::uint64_t slash, std::uint64_t star,
                const std::uint8_t* p) {
  const std::uint64_t next_star = star >> 1 | std::uint64_t{p[64] == '*'} << 63;
  const std::uint64_t next_slash = slash >> 1 | std::uint64_t{p[64] == '/'} << 63;
  m.stops |= (paren & next_star) | (slash & next_slash);
}

#if defined(__SSE2__)
BlockMasks MaskBlockSse2(const std::uint8_t* p) {
  BlockMasks m;
  std::uint64_t paren = 0, slash = 0, star = 0;
  const auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  // Bytes whose value, less `low`, is at most `span` (all unsigned).
  const auto in_range = [](__m128i x, char low, char span) {
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
  };
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i letters = in_range(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 25);
    const __m128i start = _mm_or_si128(letters, _mm_or_si128(is(x, '@'), is(x, '_')));
    const auto bits = [i](__m128i v) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * i);
    };
    m.start |= bits(start);
    m.word |= bits(_mm_or_si128(start, in_range(x, '0', 9)));
    m.cr |= bits(is(x, '\r'));
    m.lf |= bits(is(x, '\n'));
    const __m128i open_paren = is(x, '('), open_brace = is(x, '{'), star_here = is(x, '*');
    const __m128i quote_or_end = _mm_or_si128(is(x, '\''), is(x, 26));
    m.stops |= bits(_mm_or_si128(_mm_or_si128(open_brace, quote_or_end), is(x, '&')));
    const __m128i in_comment = _mm_or_si128(quote_or_end, open_paren);
    m.brace_stops |= bits(_mm_or_si128(in_comment, is(x, '}')));
    m.paren_stops |= bits(_mm_or_si128(in_comment, _mm_or_si128(star_here, open_brace)));
    paren |= bits(open_paren);
    slash |= bits(is(x, '/'));
    star |= bits(star_here);
  }
  AddOpeners(m, paren, slash, star, p);
  return m;
}
#endif

#if RECASER_AVX2_FORM
#define RECASER_AVX2 __attribute__((target("avx2"), always_inline)) inline
RECASER_AVX2 __m256i Is256(__m256i x, char c) { return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c)); }
RECASER_AVX2 __m256i InRange256(__m256i x, char low, char span) {
  const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8(low));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(span)), d);
}
RECASER_AVX2 std::uint64_t Bits256(__m256i v, int half) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)))
         << (32 * half);
}

__attribute__((target("avx2"))) BlockMasks MaskBlockAvx2(const std::uint8_t* p) {
  BlockMasks m;
  std::uint64_t paren = 0, slash = 0, star = 0;
  for (int i = 0; i < 2; ++i) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i letters = InRange256(_mm256_or_si256(x, _mm256_set1_epi8(0x20)), 'a', 25);
    const __m256i start = _mm256_or_si256(letters, _mm256_or_si256(Is256(x, '@'), Is256(x, '_')));
    m.start |= Bits256(start, i);
    m.word |= Bits256(_mm256_or_si256(start, InRange256(x, '0', 9)), i);
    m.cr |= Bits256(Is256(x, '\r'), i);
    m.lf |= Bits256(Is256(x, '\n'), i);
    const __m256i open_paren = Is256(x, '('), open_brace = Is256(x, '{'), star_here = Is256(x, '*');
    const __m256i quote_or_end = _mm256_or_si256(Is256(x, '\''), Is256(x, 26));
    m.stops |=
        Bits256(_mm256_or_si256(_mm256_or_si256(open_brace, quote_or_end), Is256(x, '&')), i);
    const __m256i in_comment = _mm256_or_si256(quote_or_end, open_paren);
    m.brace_stops |= Bits256(_mm256_or_si256(in_comment, Is256(x, '}')), i);
    m.paren_stops |=
        Bits256(_mm256_or_si256(in_comment, _mm256_or_si256(star_here, open_brace)), i);
    paren |= Bits256(open_paren, i);
    slash |= Bits256(Is256(x, '/'), i);
    star |= Bits256(star_here, i);
  }
  AddOpeners(m, paren, slash, star, p);
  return m;
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

BlockMasks MaskBlockScalar(const std::uint8_t* p) {
  BlockMasks m;
  std::uint64_t paren = 0, slash = 0, star = 0;
  for (int i = 0; i < 64; ++i) {
    const std::uint8_t c = p[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter || c == '@' || c == '_') m.start |= bit;
    if (letter || c == '@' || c == '_' || (c >= '0' && c <= '9')) m.word |= bit;
    if (c == '\r') m.cr |= bit;
    if (c == '\n') m.lf |= bit;
    if (c == '{' || c == '\'' || c == '&' || c == 26) m.stops |= bit;
    if (c == '\'' || c == 26 || c == '(' || c == '}') m.brace_stops |= bit;
    if (c == '\'' || c == 26 || c == '(' || c == '*' || c == '{') m.paren_stops |= bit;
    if (c == '(') paren |= bit;
    if (c == '/') slash |= bit;
    if (c == '*') star |= bit;
  }
  AddOpeners(m, paren, slash, star, p);
  return m;
}

#if defined(__SSE2__)
const MaskBlockFunction kMaskBlockSse2 = MaskBlockSse2;
#define RECASER_PORTABLE_FORM MaskBlockSse2
#else
const MaskBlockFunction kMaskBlockSse2 = nullptr;
#define RECASER_PORTABLE_FORM MaskBlockScalar
#endif

#if RECASER_AVX2_FORM
const MaskBlockFunction kMaskBlockAvx2 = HasAvx2() ? MaskBlockAvx2 : nullptr;
const MaskBlockFunction kMaskBlock =
    kMaskBlockAvx2 != nullptr ? kMaskBlockAvx2 : RECASER_PORTABLE_FORM;
#else
const MaskBlockFunction kMaskBlockAvx2 = nullptr;
const MaskBlockFunction kMaskBlock = RECASER_PORTABLE_FORM;
#endif

}  // namespace recaser::runs
