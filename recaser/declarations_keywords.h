// The words the declaration recogniser tells apart, and how a word is told
// to be one of them: by a hash of the word packed into two numbers, as most
// words of a source are looked at.
#ifndef RECASER_RECASER_DECLARATIONS_KEYWORDS_H_
#define RECASER_RECASER_DECLARATIONS_KEYWORDS_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recaser/padded_word.h"
#include "shared/buffer_search.h"

namespace recaser::declarations {

// The words the recogniser tells apart. `Reserved` stands for every other
// word that can never be a name; `None` for a word that can.
enum class Kw : std::uint8_t {
  None,
  Reserved,
  // Reserved words with a part to play.
  Asm,
  Begin,
  Case,
  Class,
  Const,
  Constructor,
  Destructor,
  Dispinterface,
  End,
  Exports,
  Finalization,
  For,
  Function,
  Implementation,
  Initialization,
  Interface,
  Label,
  Library,
  Object,
  Of,
  Procedure,
  Program,
  Record,
  Resourcestring,
  Threadvar,
  Try,
  Type,
  Unit,
  Uses,
  Var,
  // Words that are names in some places and keywords in others.
  Abstract,
  Automated,
  Constref,
  Generic,
  Helper,
  Operator,
  Out,
  Package,
  Private,
  Property,
  Protected,
  Public,
  Published,
  Sealed,
  Strict,
};

struct KeywordEntry {
  std::string_view text;
  Kw kw;
};

inline constexpr KeywordEntry kKeywords[] = {
    {"abstract", Kw::Abstract},
    {"and", Kw::Reserved},
    {"array", Kw::Reserved},
    {"as", Kw::Reserved},
    {"asm", Kw::Asm},
    {"automated", Kw::Automated},
    {"begin", Kw::Begin},
    {"bitpacked", Kw::Reserved},
    {"case", Kw::Case},
    {"class", Kw::Class},
    {"const", Kw::Const},
    {"constref", Kw::Constref},
    {"constructor", Kw::Constructor},
    {"cppclass", Kw::Class},
    {"destructor", Kw::Destructor},
    {"dispinterface", Kw::Dispinterface},
    {"div", Kw::Reserved},
    {"do", Kw::Reserved},
    {"downto", Kw::Reserved},
    {"else", Kw::Reserved},
    {"end", Kw::End},
    {"except", Kw::Reserved},
    {"exports", Kw::Exports},
    {"file", Kw::Reserved},
    {"finalization", Kw::Finalization},
    {"finally", Kw::Reserved},
    {"for", Kw::For},
    {"function", Kw::Function},
    {"generic", Kw::Generic},
    {"goto", Kw::Reserved},
    {"helper", Kw::Helper},
    {"if", Kw::Reserved},
    {"implementation", Kw::Implementation},
    {"in", Kw::Reserved},
    {"inherited", Kw::Reserved},
    {"initialization", Kw::Initialization},
    {"inline", Kw::Reserved},
    {"interface", Kw::Interface},
    {"is", Kw::Reserved},
    {"label", Kw::Label},
    {"library", Kw::Library},
    {"mod", Kw::Reserved},
    {"nil", Kw::Reserved},
    {"not", Kw::Reserved},
    {"objcclass", Kw::Class},
    {"objcprotocol", Kw::Class},
    {"object", Kw::Object},
    {"of", Kw::Of},
    {"operator", Kw::Operator},
    {"or", Kw::Reserved},
    {"out", Kw::Out},
    {"package", Kw::Package},
    {"packed", Kw::Reserved},
    {"private", Kw::Private},
    {"procedure", Kw::Procedure},
    {"program", Kw::Program},
    {"property", Kw::Property},
    {"protected", Kw::Protected},
    {"public", Kw::Public},
    {"published", Kw::Published},
    {"raise", Kw::Reserved},
    {"record", Kw::Record},
    {"repeat", Kw::Reserved},
    {"resourcestring", Kw::Resourcestring},
    {"sealed", Kw::Sealed},
    {"set", Kw::Reserved},
    {"shl", Kw::Reserved},
    {"shr", Kw::Reserved},
    {"strict", Kw::Strict},
    {"string", Kw::Reserved},
    {"then", Kw::Reserved},
    {"threadvar", Kw::Threadvar},
    {"to", Kw::Reserved},
    {"try", Kw::Try},
    {"type", Kw::Type},
    {"unit", Kw::Unit},
    {"until", Kw::Reserved},
    {"uses", Kw::Uses},
    {"var", Kw::Var},
    {"while", Kw::Reserved},
    {"with", Kw::Reserved},
    {"xor", Kw::Reserved},
};

inline constexpr std::size_t kLongestKeyword = 14;  // "implementation", "initialization"

// A keyword, lower-cased and padded with zeros, as two numbers: the
// keywords are told apart by comparing two numbers, not text.
constexpr PaddedWord PackKeyword(std::string_view text) {
  PaddedWord p;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint64_t byte = static_cast<std::uint8_t>(text[i]);
    if (i < 8) {
      p.low |= byte << (8 * i);
    } else {
      p.high |= byte << (8 * (i - 8));
    }
  }
  return p;
}

// The n bytes at p (2 to 16), lower-cased. Little-endian machines load them
// as the word converter does: the last load overlaps the one before it, and
// the overlap is shifted out.
inline PaddedWord PackWord(const char* p, std::size_t n) {
  constexpr bool kLittle = std::endian::native == std::endian::little;
  PaddedWord w;
  if (kLittle && n >= 8) {
    w.low = shared::LoadEight(p);
    if (n > 8) w.high = shared::LoadEight(p + n - 8) >> (8 * (16 - n));
  } else if (kLittle && n >= 4) {
    w.low = shared::LoadFour(p) | (std::uint64_t{shared::LoadFour(p + n - 4)} >> (8 * (8 - n)))
                                      << 32;
  } else {
    w = PackKeyword({p, n});
  }
  return w.Lower();
}

inline constexpr std::size_t kKeywordBits = 8;

constexpr std::size_t KeywordSlot(const PaddedWord& w) { return w.Slot(kKeywordBits); }

struct KeywordSlotEntry {
  PaddedWord word;  // all zeros in an empty slot, which no word packs to
  Kw kw = Kw::None;
};

// The keywords by hash, the next free slot taking a collision.
constexpr std::array<KeywordSlotEntry, std::size_t{1} << kKeywordBits> MakeKeywordSlots() {
  std::array<KeywordSlotEntry, std::size_t{1} << kKeywordBits> slots{};
  for (const KeywordEntry& entry : kKeywords) {
    const PaddedWord w = PackKeyword(entry.text);
    std::size_t i = KeywordSlot(w);
    while (slots[i].word.low != 0) i = (i + 1) & (slots.size() - 1);
    slots[i] = {w, entry.kw};
  }
  return slots;
}

inline constexpr auto kKeywordSlots = MakeKeywordSlots();

constexpr bool KeywordsFit() {
  for (const KeywordEntry& entry : kKeywords)
    if (entry.text.size() < 2 || entry.text.size() > kLongestKeyword || entry.text[0] < 'a' ||
        entry.text[0] > 'z')
      return false;
  return std::size(kKeywords) * 2 <= kKeywordSlots.size();
}
static_assert(KeywordsFit(), "keywords of 2 to 14 small letters, in a table at most half full");

// For each length, the first letters of the keywords of that length (bit 0
// for "a"): most names are told from every keyword by these alone.
constexpr std::array<std::uint32_t, kLongestKeyword + 1> MakeFirstLetters() {
  std::array<std::uint32_t, kLongestKeyword + 1> letters{};
  for (const KeywordEntry& entry : kKeywords)
    letters[entry.text.size()] |= std::uint32_t{1} << (entry.text[0] - 'a');
  return letters;
}

inline constexpr auto kFirstLetters = MakeFirstLetters();

/// The keyword `word` is (compared without regard to case), or Kw::None.
inline Kw Classify(std::string_view word) {
  if (word.size() < 2 || word.size() > kLongestKeyword) return Kw::None;
  const unsigned letter = (static_cast<unsigned>(word[0]) | 0x20u) - 'a';
  if (letter >= 26 || !(kFirstLetters[word.size()] >> letter & 1)) return Kw::None;
  const PaddedWord w = PackWord(word.data(), word.size());
  for (std::size_t i = KeywordSlot(w);; i = (i + 1) & (kKeywordSlots.size() - 1)) {
    const KeywordSlotEntry& slot = kKeywordSlots[i];
    if (slot.word == w) return slot.kw;
    if (slot.word.low == 0) return Kw::None;
  }
}

}  // namespace recaser::declarations

#endif  // RECASER_RECASER_DECLARATIONS_KEYWORDS_H_
