// The forms of the sixty-four-byte block classifier, inline, for the code
// that takes blocks in a loop: built into a loop of the same form, a form's
// constants are not made again for each block. code_block.h has the
// forms as functions, and the one this processor runs best.
#ifndef RECASER_RECASER_BLOCK_FORMS_H_
#define RECASER_RECASER_BLOCK_FORMS_H_

#include <cstdint>

#include "recaser/byte_runs.h"
#include "recaser/code_block.h"
#include "shared/buffer_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if RECASER_AVX2_FORM
#include <immintrin.h>
#endif

namespace recaser::runs::forms {

// Bit i of each mask stands for p[i]. Byte p[64] is read too, as the successor of p[63], so 65
// bytes must be readable for every use. Bits are only ever or-ed in, which relies on a new
// BlockMasks being all zero. The masks that a use does not fill stay as they were constructed.
template <BlockUse use>
RECASER_ALWAYS_INLINE BlockMasks MaskScalar(const std::uint8_t* p) {
  BlockMasks m;
  for (int i = 0; i < 64; ++i) {
    const std::uint8_t c = p[i];
    const std::uint8_t next = p[i + 1];
    const std::uint64_t bit = std::uint64_t{1} << i;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // A digit can continue a word but not begin one, so "x1" sets two word bits and a single start
    // bit.
    if (letter || c == '@' || c == '_') m.start |= bit;
    if (letter || c == '@' || c == '_' || (c >= '0' && c <= '9')) m.word |= bit;
    const bool quote_or_end = c == '\'' || c == shared::kCtrlZ;
    bool stop = false;
    // Here "(" and "/" stop the scan only as the first byte of "(*" or "//"; the stop bit is on
    // that first byte. A "(" at p[63] followed by "*" at p[64] therefore sets bit 63 of this
    // block.
    if constexpr (use == BlockUse::Code || use == BlockUse::Observe) {
      stop = c == '{' || quote_or_end || c == '&' || (c == '(' && next == '*') ||
             (c == '/' && next == '/');
    } else if constexpr (use == BlockUse::BraceText) {
      // Inside comment text a "(" stops by itself, whatever follows it; the caller has to look at
      // the next byte.
      stop = quote_or_end || c == '(' || c == '}';
    } else {
      stop = quote_or_end || c == '(' || c == '*' || c == '{';
    }
    if (stop) m.stops |= bit;
    if constexpr (use == BlockUse::Code || use == BlockUse::Observe) {
      if (c == '\'') m.quote |= bit;
      // CR and LF each set a bit, so a CR LF pair gives two adjacent bits. Ctrl-Z counts as a line
      // end as well as a stop.
      if (c == '\r' || c == '\n' || c == shared::kCtrlZ) m.line_ends |= bit;
    }
    if constexpr (use == BlockUse::Code || use == BlockUse::Observe) {
      if (c == '}') m.close |= bit;
      if (c == '(') m.paren |= bit;
    }
    if constexpr (use == BlockUse::Observe) {
      if (c == '&') m.amp |= bit;
      // Every control character is blank here, so CR, LF and Ctrl-Z appear in both this mask and
      // line_ends.
      if (c <= 32 || c == 255) m.blank |= bit;
      if (c == '{') m.brace |= bit;
      if (c == '*' && next == ')') m.star_close |= bit;
    } else {
      // Observe gets no separate CR and LF masks, only the combined line_ends.
      if (c == '\r') m.cr |= bit;
      if (c == '\n') m.lf |= bit;
    }
  }
  return m;
}

// The vector forms compare with every constant a block needs, each read
// from a table in memory as the instruction's operand. The table is reached
// through a pointer the compiler cannot see through (an empty asm
// statement), or it would make every constant afresh for each block, at
// three instructions each.
// The list is laid out by hand: clang-format lays it out anew on each run.
// clang-format off
#define RECASER_BLOCK_CONSTANTS(X) \
  X(case_bit, 0x20)          \
  X(letter_low, 'a')         \
  X(letter_span, 25)         \
  X(at, '@')                 \
  X(underscore, '_')         \
  X(digit_low, '0')          \
  X(digit_span, 9)           \
  X(quote, '\'')             \
  X(ctrl_z, shared::kCtrlZ)  \
  X(brace, '{')              \
  X(brace_close, '}')        \
  X(amp, '&')                \
  X(paren, '(')              \
  X(star, '*')               \
  X(slash, '/')              \
  X(cr, '\r')                \
  X(lf, '\n')                \
  X(paren_close, ')')        \
  X(blank_span, 32)          \
  X(all_ones, 0xff)
// clang-format on

#if defined(__SSE2__)
enum : int {
#define RECASER_INDEX(name, value) k_##name,
  // Expands to one index per constant in list order, k_case_bit being 0, and leaves kConstantCount
  // equal to the length of the list.
  RECASER_BLOCK_CONSTANTS(RECASER_INDEX)
#undef RECASER_INDEX
      kConstantCount
};

// Each constant's byte, repeated to 32 bytes.
struct alignas(32) ConstantRow {
  // The SSE2 form reads the first 16 bytes with an aligned load, which needs the struct's
  // alignment; the AVX2 form reads all 32.
  std::uint8_t bytes[32];
};
constexpr ConstantRow Row(int value) {
  ConstantRow row{};
  for (std::uint8_t& b : row.bytes) b = static_cast<std::uint8_t>(value);
  return row;
}
// Rows and indexes come from the same list, so rows[k_quote] holds the quote byte however the list
// is reordered.
inline constexpr ConstantRow kConstantRows[kConstantCount] = {
#define RECASER_ROW(name, value) Row(value),
    RECASER_BLOCK_CONSTANTS(RECASER_ROW)
#undef RECASER_ROW
};

// The table, through a pointer the compiler takes as unknown.
RECASER_ALWAYS_INLINE const ConstantRow* OpaqueRows() {
  const ConstantRow* rows = kConstantRows;
  // The empty statement emits no instruction, but "+r" declares the pointer both read and written,
  // so the compiler must assume it may now point elsewhere and cannot fold the loads into known
  // values.
  asm("" : "+r"(rows));
  return rows;
}

// Holds just the table pointer; k.quote() and its siblings load their row at the point of use.
// Each new object runs OpaqueRows again, so one made before a loop serves all its blocks.
struct Sse2Constants {
  const ConstantRow* rows = OpaqueRows();
#define RECASER_GET(name, value)                                                   \
  RECASER_ALWAYS_INLINE __m128i name() const {                                     \
    return _mm_load_si128(reinterpret_cast<const __m128i*>(rows[k_##name].bytes)); \
  }
  RECASER_BLOCK_CONSTANTS(RECASER_GET)
#undef RECASER_GET
};

// Bytes whose value, less `low`, is at most `span` (all unsigned).
RECASER_ALWAYS_INLINE __m128i InRange(__m128i x, __m128i low, __m128i span) {
  // The subtraction wraps modulo 256, so bytes below `low` become large and one comparison tests
  // both ends. For letters, "[" (91) with the case bit is 123, less 97 is 26, and min(26, 25)
  // differs from 26: not in range. "0" (48) gives 207, also out.
  const __m128i d = _mm_sub_epi8(x, low);
  return _mm_cmpeq_epi8(_mm_min_epu8(d, span), d);
}
RECASER_ALWAYS_INLINE std::uint64_t Bits(__m128i v, int i) {
  // Widened to 64 bits before the shift, since the last quarter moves up by 48.
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * i);
}

// Gives the same masks as MaskScalar, 16 bytes at a time. For Code and Observe p[64] must be
// readable too; the other uses read just 64 bytes.
template <BlockUse use>
RECASER_ALWAYS_INLINE BlockMasks MaskSse2(const std::uint8_t* p, const Sse2Constants& k) {
  BlockMasks m;
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const auto is = [x](__m128i c) { return _mm_cmpeq_epi8(x, c); };
    // Setting the case bit folds "A" to "Z" onto "a" to "z", and no byte other than a letter lands
    // in that range, so one range test covers both cases.
    const __m128i letters = InRange(_mm_or_si128(x, k.case_bit()), k.letter_low(), k.letter_span());
    const __m128i start = _mm_or_si128(letters, _mm_or_si128(is(k.at()), is(k.underscore())));
    m.start |= Bits(start, i);
    m.word |= Bits(_mm_or_si128(start, InRange(x, k.digit_low(), k.digit_span())), i);
    const __m128i quote = is(k.quote()), ctrl_z = is(k.ctrl_z());
    const __m128i quote_or_end = _mm_or_si128(quote, ctrl_z);
    if constexpr (use == BlockUse::Code || use == BlockUse::Observe) {
      // The same bytes shifted by one, so each lane of `next` holds the successor of that lane in
      // x, even across the 16-byte steps.
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 1));
      const __m128i opens =
          _mm_or_si128(_mm_and_si128(is(k.paren()), _mm_cmpeq_epi8(next, k.star())),
                       _mm_and_si128(is(k.slash()), _mm_cmpeq_epi8(next, k.slash())));
      const __m128i amp = is(k.amp());
      m.stops |= Bits(
          _mm_or_si128(_mm_or_si128(is(k.brace()), quote_or_end), _mm_or_si128(amp, opens)), i);
      m.quote |= Bits(quote, i);
      m.line_ends |= Bits(_mm_or_si128(_mm_or_si128(is(k.cr()), is(k.lf())), ctrl_z), i);
      m.close |= Bits(is(k.brace_close()), i);
      m.paren |= Bits(is(k.paren()), i);
      if constexpr (use == BlockUse::Observe) {
        m.amp |= Bits(amp, i);
        // The minimum with 32 equals x exactly when x is at most 32, as an unsigned comparison.
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, k.blank_span()), x);
        m.blank |= Bits(_mm_or_si128(low, is(k.all_ones())), i);
        m.brace |= Bits(is(k.brace()), i);
        m.star_close |= Bits(_mm_and_si128(is(k.star()), _mm_cmpeq_epi8(next, k.paren_close())), i);
      }
    } else if constexpr (use == BlockUse::BraceText) {
      m.stops |=
          Bits(_mm_or_si128(quote_or_end, _mm_or_si128(is(k.paren()), is(k.brace_close()))), i);
    } else {
      m.stops |= Bits(_mm_or_si128(_mm_or_si128(quote_or_end, is(k.paren())),
                                   _mm_or_si128(is(k.star()), is(k.brace()))),
                      i);
    }
    if constexpr (use != BlockUse::Observe) {
      m.cr |= Bits(is(k.cr()), i);
      m.lf |= Bits(is(k.lf()), i);
    }
  }
  return m;
}
#endif

#if RECASER_AVX2_FORM
struct Avx2Constants {
  const ConstantRow* rows = OpaqueRows();
#define RECASER_GET(name, value)                                                       \
  RECASER_AVX2 RECASER_ALWAYS_INLINE __m256i name() const {                            \
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k_##name].bytes)); \
  }
  RECASER_BLOCK_CONSTANTS(RECASER_GET)
#undef RECASER_GET
};

// The same wrapping range test as InRange, on 32 bytes.
RECASER_AVX2 RECASER_ALWAYS_INLINE __m256i InRange256(__m256i x, __m256i low, __m256i span) {
  const __m256i d = _mm256_sub_epi8(x, low);
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, span), d);
}
RECASER_AVX2 RECASER_ALWAYS_INLINE std::uint64_t Bits256(__m256i v, int i) {
  // The cast to 32 unsigned bits must come first: with byte 31 set, the int result is negative,
  // and widening it directly would fill bits 32 to 63 as well.
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)))
         << (32 * i);
}
RECASER_AVX2 RECASER_ALWAYS_INLINE __m256i Or(__m256i a, __m256i b) {
  return _mm256_or_si256(a, b);
}
RECASER_AVX2 RECASER_ALWAYS_INLINE __m256i And(__m256i a, __m256i b) {
  return _mm256_and_si256(a, b);
}
RECASER_AVX2 RECASER_ALWAYS_INLINE __m256i Is256(__m256i x, __m256i c) {
  return _mm256_cmpeq_epi8(x, c);
}

// Gives the same masks as the other two forms, in two halves of 32 bytes; again Code and Observe
// also read p[64].
template <BlockUse use>
RECASER_AVX2 RECASER_ALWAYS_INLINE BlockMasks MaskAvx2(const std::uint8_t* p,
                                                       const Avx2Constants& k) {
  BlockMasks m;
  for (int i = 0; i < 2; ++i) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i letters = InRange256(Or(x, k.case_bit()), k.letter_low(), k.letter_span());
    const __m256i start = Or(letters, Or(Is256(x, k.at()), Is256(x, k.underscore())));
    m.start |= Bits256(start, i);
    m.word |= Bits256(Or(start, InRange256(x, k.digit_low(), k.digit_span())), i);
    const __m256i quote = Is256(x, k.quote()), ctrl_z = Is256(x, k.ctrl_z());
    const __m256i quote_or_end = Or(quote, ctrl_z);
    if constexpr (use == BlockUse::Code || use == BlockUse::Observe) {
      // In the second half this load covers p[33] to p[64].
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i + 1));
      const __m256i opens = Or(And(Is256(x, k.paren()), Is256(next, k.star())),
                               And(Is256(x, k.slash()), Is256(next, k.slash())));
      const __m256i amp = Is256(x, k.amp());
      m.stops |= Bits256(Or(Or(Is256(x, k.brace()), quote_or_end), Or(amp, opens)), i);
      m.quote |= Bits256(quote, i);
      m.line_ends |= Bits256(Or(Or(Is256(x, k.cr()), Is256(x, k.lf())), ctrl_z), i);
      m.close |= Bits256(Is256(x, k.brace_close()), i);
      m.paren |= Bits256(Is256(x, k.paren()), i);
      if constexpr (use == BlockUse::Observe) {
        m.amp |= Bits256(amp, i);
        const __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(x, k.blank_span()), x);
        m.blank |= Bits256(Or(low, Is256(x, k.all_ones())), i);
        m.brace |= Bits256(Is256(x, k.brace()), i);
        m.star_close |= Bits256(And(Is256(x, k.star()), Is256(next, k.paren_close())), i);
      }
    } else if constexpr (use == BlockUse::BraceText) {
      m.stops |= Bits256(Or(quote_or_end, Or(Is256(x, k.paren()), Is256(x, k.brace_close()))), i);
    } else {
      // As in the other forms, "(" and "*" stop here singly, without a look at the byte after
      // them.
      m.stops |= Bits256(
          Or(Or(quote_or_end, Is256(x, k.paren())), Or(Is256(x, k.star()), Is256(x, k.brace()))),
          i);
    }
    if constexpr (use != BlockUse::Observe) {
      m.cr |= Bits256(Is256(x, k.cr()), i);
      m.lf |= Bits256(Is256(x, k.lf()), i);
    }
  }
  return m;
}
#endif

#undef RECASER_BLOCK_CONSTANTS

}  // namespace recaser::runs::forms

#endif  // RECASER_RECASER_BLOCK_FORMS_H_
