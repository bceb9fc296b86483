// Sixty-four bytes of code classified at once, one bit a byte, so that the
// scanner copies a block of statements whole and finds its words and line
// ends from bit masks. The widest instructions the processor has are taken
// (looked up once); every form gives the same masks.
#ifndef RECASER_RECASER_CODE_BLOCK_H_
#define RECASER_RECASER_CODE_BLOCK_H_

#include <cstdint>

namespace recaser::runs {

struct BlockMasks {
  std::uint64_t word = 0;   // "0" to "9", "@", "A" to "Z", "_", "a" to "z"
  std::uint64_t start = 0;  // those that may start a word: all but the digits
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  // What needs the token rules in code: "{", the quote, "&", Ctrl-Z, and
  // "(" or "/" that opens a comment.
  std::uint64_t stops = 0;
  // The same in the text of a comment whose words are converted: the quote,
  // Ctrl-Z, "(", and "}" in a brace comment, "*" and "{" in a parenthesis
  // comment.
  std::uint64_t brace_stops = 0;
  std::uint64_t paren_stops = 0;
};

using MaskBlockFunction = BlockMasks (*)(const std::uint8_t* p);

/// The masks of p[0..64); p[64] is read too. Each form, where it is built;
/// nullptr where it is not, or where this processor lacks it.
BlockMasks MaskBlockScalar(const std::uint8_t* p);
extern const MaskBlockFunction kMaskBlockSse2;
extern const MaskBlockFunction kMaskBlockAvx2;

/// The fastest form this processor has.
extern const MaskBlockFunction kMaskBlock;

}  // namespace recaser::runs

#endif  // RECASER_RECASER_CODE_BLOCK_H_
