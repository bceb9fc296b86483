// Lengths of runs of bytes that the scanner copies or collects as a whole:
// how many leading bytes of a buffer belong to one kind of run. On x86-64
// sixteen bytes are classified at once with SSE2; elsewhere a table lookup
// per byte does the same (both are built where SSE2 is, and tested alike).
#ifndef RECASER_RECASER_BYTE_RUNS_H_
#define RECASER_RECASER_BYTE_RUNS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "shared/buffer_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The run finders are called for every token: a call apiece would cost as
// much as the classification.
#if defined(__GNUC__)
#define RECASER_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define RECASER_ALWAYS_INLINE inline
#endif

namespace recaser::runs {

/// The kinds of run. A run may stop early at a byte that belongs to it (the
/// scanner then handles that byte on its own), never late.
enum class Kind : std::uint8_t {
  Word,       // "0" to "9", "@", "A" to "Z", "_", "a" to "z"
  Code,       // bytes copied as they are between tokens of code: everything
              // but word starts, "{", "(", the quote, "/", "&" and Ctrl-Z
  Blank,      // codes 0 to 32 and 255, but not Ctrl-Z
  BraceText,  // a brace comment's text: everything but "}", "(" and Ctrl-Z
  ParenText,  // a parenthesis comment's text: everything but "*", "{", Ctrl-Z
  Literal,    // a string's text: everything but the quote, CR, LF, "}", "*"
              // and Ctrl-Z
  LineText,   // a line comment's text: everything but CR, LF and Ctrl-Z
  LineEnd,    // everything but CR and LF
};

namespace detail {

constexpr bool InKind(Kind kind, int c) {
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  switch (kind) {
    case Kind::Word:
      return letter || (c >= '0' && c <= '9') || c == '@' || c == '_';
    case Kind::Code:
      return !(letter || c == '@' || c == '_' || c == '{' || c == '(' || c == '\'' || c == '/' ||
               c == '&' || c == shared::kCtrlZ);
    case Kind::Blank:
      return (c <= 32 && c != shared::kCtrlZ) || c == 255;
    case Kind::BraceText:
      return c != '}' && c != '(' && c != shared::kCtrlZ;
    case Kind::ParenText:
      return c != '*' && c != '{' && c != shared::kCtrlZ;
    case Kind::Literal:
      return c != '\'' && c != '\r' && c != '\n' && c != '}' && c != '*' && c != shared::kCtrlZ;
    case Kind::LineText:
      return c != '\r' && c != '\n' && c != shared::kCtrlZ;
    case Kind::LineEnd:
      return c != '\r' && c != '\n';
  }
  return false;
}

/// One bit per kind for each byte value.
constexpr std::array<std::uint8_t, 256> MakeTable() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    for (int k = 0; k <= static_cast<int>(Kind::LineEnd); ++k)
      if (InKind(static_cast<Kind>(k), c)) t[c] |= static_cast<std::uint8_t>(1u << k);
  return t;
}

inline constexpr std::array<std::uint8_t, 256> kTable = MakeTable();

}  // namespace detail

/// True when byte `c` belongs to runs of `kind`.
template <Kind kind>
constexpr bool In(std::uint8_t c) {
  return detail::kTable[c] & (1u << static_cast<int>(kind));
}

/// The portable form: the number of leading bytes of p[0..n) in the run.
template <Kind kind>
std::size_t ScalarRunLength(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && In<kind>(p[i])) ++i;
  return i;
}

#if defined(__SSE2__)

namespace detail {

inline __m128i Splat(char c) { return _mm_set1_epi8(c); }

// Bytes whose value, less `low`, is at most `span` (all unsigned).
inline __m128i InRange(__m128i x, char low, char span) {
  const __m128i d = _mm_sub_epi8(x, Splat(low));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, Splat(span)), d);
}

inline __m128i Letters(__m128i x) { return InRange(_mm_or_si128(x, Splat(0x20)), 'a', 25); }

inline __m128i Is(__m128i x, char c) { return _mm_cmpeq_epi8(x, Splat(c)); }

/// The bytes of `x` that end a run of `kind` (all ones where they do).
template <Kind kind>
inline __m128i Stops(__m128i x) {
  if constexpr (kind == Kind::Word) {
    const __m128i in = _mm_or_si128(_mm_or_si128(Letters(x), InRange(x, '0', 9)),
                                    _mm_or_si128(Is(x, '@'), Is(x, '_')));
    return _mm_xor_si128(in, _mm_set1_epi8(-1));
  } else if constexpr (kind == Kind::Code) {
    return _mm_or_si128(
        _mm_or_si128(_mm_or_si128(Letters(x), Is(x, '@')), _mm_or_si128(Is(x, '_'), Is(x, '{'))),
        _mm_or_si128(_mm_or_si128(_mm_or_si128(Is(x, '('), Is(x, '\'')), Is(x, shared::kCtrlZ)),
                     _mm_or_si128(Is(x, '/'), Is(x, '&'))));
  } else if constexpr (kind == Kind::Blank) {
    const __m128i in =
        _mm_andnot_si128(Is(x, shared::kCtrlZ), _mm_or_si128(InRange(x, 0, 32), Is(x, -1)));
    return _mm_xor_si128(in, _mm_set1_epi8(-1));
  } else if constexpr (kind == Kind::BraceText) {
    return _mm_or_si128(_mm_or_si128(Is(x, '}'), Is(x, '(')), Is(x, shared::kCtrlZ));
  } else if constexpr (kind == Kind::ParenText) {
    return _mm_or_si128(_mm_or_si128(Is(x, '*'), Is(x, '{')), Is(x, shared::kCtrlZ));
  } else if constexpr (kind == Kind::Literal) {
    return _mm_or_si128(
        _mm_or_si128(_mm_or_si128(Is(x, '\''), Is(x, '\r')), _mm_or_si128(Is(x, '\n'), Is(x, '}'))),
        _mm_or_si128(Is(x, '*'), Is(x, shared::kCtrlZ)));
  } else if constexpr (kind == Kind::LineText) {
    return _mm_or_si128(_mm_or_si128(Is(x, '\r'), Is(x, '\n')), Is(x, shared::kCtrlZ));
  } else {
    return _mm_or_si128(Is(x, '\r'), Is(x, '\n'));
  }
}

}  // namespace detail

/// Sixteen bytes at a time while sixteen remain, then byte by byte.
template <Kind kind>
RECASER_ALWAYS_INLINE std::size_t VectorRunLength(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(detail::Stops<kind>(x)));
    if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctz(stops));
  }
  return i + ScalarRunLength<kind>(p + i, n - i);
}

/// Bit i set when p[i] is CR or LF, for the 16 bytes from p.
inline unsigned LineEndMask16(const std::uint8_t* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(detail::Stops<Kind::LineEnd>(x)));
}

/// Bit i set when p[i] is CR.
inline unsigned CrMask16(const std::uint8_t* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(detail::Is(x, '\r')));
}

#endif

/// The number of leading bytes of p[0..n) that form a run of `kind`.
template <Kind kind>
RECASER_ALWAYS_INLINE std::size_t RunLength(const std::uint8_t* p, std::size_t n) {
#if defined(__SSE2__)
  return VectorRunLength<kind>(p, n);
#else
  return ScalarRunLength<kind>(p, n);
#endif
}

}  // namespace recaser::runs

#endif  // RECASER_RECASER_BYTE_RUNS_H_
