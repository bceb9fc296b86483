/*
 * Gathers the classifier's forms into tables of function pointers and picks, at program start, the
 * entries that MaskBlock calls. The templates give each form a plain address to store. The tables
 * build on one another from top to bottom: the processor check fills the AVX2 table, which in turn
 * decides kMaskBlock, so their order must stay.
 */
#include "recaser/code_block.h"

#include "recaser/block_forms.h"

namespace recaser::runs {
namespace {

template <BlockUse use>
BlockMasks MaskScalar(const std::uint8_t* p) {
  return forms::MaskScalar<use>(p);
}

#if defined(__SSE2__)
template <BlockUse use>
BlockMasks MaskSse2(const std::uint8_t* p) {
  return forms::MaskSse2<use>(p, forms::Sse2Constants());
}
#endif

#if RECASER_AVX2_FORM
// Built for AVX2 whatever the rest of the build targets, so it may be called only where HasAvx2
// answered true.
template <BlockUse use>
RECASER_AVX2 BlockMasks MaskAvx2(const std::uint8_t* p) {
  return forms::MaskAvx2<use>(p, forms::Avx2Constants());
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

// Entries follow the order of BlockUse, whose value is the index: ParenText is 2 and finds the
// third entry.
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

// A null AVX2 entry falls back to SSE2 where that is built, else to the scalar form, so no entry
// here is null.
const MaskBlockFunction kMaskBlock[] = {
    kMaskBlockAvx2[0] != nullptr ? kMaskBlockAvx2[0] : RECASER_PORTABLE_FORM[0],
    kMaskBlockAvx2[1] != nullptr ? kMaskBlockAvx2[1] : RECASER_PORTABLE_FORM[1],
    kMaskBlockAvx2[2] != nullptr ? kMaskBlockAvx2[2] : RECASER_PORTABLE_FORM[2],
    kMaskBlockAvx2[3] != nullptr ? kMaskBlockAvx2[3] : RECASER_PORTABLE_FORM[3]};

// Entry 0 answers for its whole table, since the four entries of a form are null or set together.
bool HasForm(Form form) {
  switch (form) {
    case Form::Scalar:
      return true;
    case Form::Sse2:
      return kMaskBlockSse2[0] != nullptr;
    case Form::Avx2:
      return kMaskBlockAvx2[0] != nullptr;
  }
  return false;
}

Form BestForm() {
  static const Form best = HasForm(Form::Avx2)   ? Form::Avx2
                           : HasForm(Form::Sse2) ? Form::Sse2
                                                 : Form::Scalar;
  return best;
}

}  // namespace recaser::runs
