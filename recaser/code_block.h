// Sixty-four bytes of code classified at once, one bit a byte, so that the
// scanner copies a block of statements whole and finds its words and line
// ends from bit masks. The widest instructions the processor has are taken
// (looked up once); every form gives the same masks.
#ifndef RECASER_RECASER_CODE_BLOCK_H_
#define RECASER_RECASER_CODE_BLOCK_H_

#include <cstdint>

// The AVX2 form is built wherever the compiler can target it, and run where
// the processor has it.
#if defined(__GNUC__) && defined(__x86_64__)
#define RECASER_AVX2_FORM 1
#define RECASER_AVX2 __attribute__((target("avx2")))
#else
#define RECASER_AVX2_FORM 0
#define RECASER_AVX2
#endif

namespace recaser::runs {

/// The forms of the classifier: a byte at a time, sixteen bytes (SSE2) and
/// thirty-two bytes (AVX2) at a time.
enum class Form : std::uint8_t { Scalar, Sse2, Avx2 };

/// Whether this build and this processor can run a form.
bool HasForm(Form form);
/// The fastest form this processor has (looked up once).
Form BestForm();

/// What a block is read for; each use has its own stops, and is given only
/// the masks it reads.
enum class BlockUse : int {
  Code,       // statements being converted
  BraceText,  // the text of a brace comment whose words are converted
  ParenText,  // the same for a parenthesis comment
  Observe,    // statements seen by an observer
  kCount,
};

struct BlockMasks {
  std::uint64_t word = 0;   // "0" to "9", "@", "A" to "Z", "_", "a" to "z"
  std::uint64_t start = 0;  // those that may start a word: all but the digits
  // What needs the token rules. Code and Observe: "{", the quote, "&",
  // Ctrl-Z, and "(" or "/" that opens a comment. Comment text: the quote,
  // Ctrl-Z, "(", and "}" (BraceText) or "*" and "{" (ParenText).
  std::uint64_t stops = 0;
  std::uint64_t cr = 0;  // not for Observe
  std::uint64_t lf = 0;  // not for Observe
  // Code and Observe: the quote, and CR, LF and Ctrl-Z; Observe only: "&".
  std::uint64_t quote = 0;
  std::uint64_t line_ends = 0;
  std::uint64_t amp = 0;
  // Code and Observe: "}" and "(".
  std::uint64_t close = 0;
  std::uint64_t paren = 0;
  // Observe only: blanks (codes 0 to 32 and 255), "{", and "*" before ")".
  std::uint64_t blank = 0;
  std::uint64_t brace = 0;
  std::uint64_t star_close = 0;
};

using MaskBlockFunction = BlockMasks (*)(const std::uint8_t* p);

/// The masks of p[0..64) for each use; p[64] is read too. Each form, where
/// it is built; nullptr where it is not, or where this processor lacks it.
extern const MaskBlockFunction kMaskBlockScalar[];
extern const MaskBlockFunction kMaskBlockSse2[];
extern const MaskBlockFunction kMaskBlockAvx2[];

/// The fastest form this processor has.
extern const MaskBlockFunction kMaskBlock[];

inline BlockMasks MaskBlock(BlockUse use, const std::uint8_t* p) {
  return kMaskBlock[static_cast<int>(use)](p);
}

}  // namespace recaser::runs

#endif  // RECASER_RECASER_CODE_BLOCK_H_
