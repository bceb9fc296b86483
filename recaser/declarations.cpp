#include "recaser/declarations.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "recaser/conversion.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/platform.h"

namespace recaser {
namespace {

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

constexpr KeywordEntry kKeywords[] = {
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

constexpr std::size_t kLongestKeyword = 14;  // "implementation", "initialization"

// A word of up to sixteen bytes, lower-cased and padded with zeros, as two
// numbers: the keywords are told apart by comparing two numbers, not text.
struct Packed {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  constexpr bool operator==(const Packed&) const = default;
};

constexpr Packed PackKeyword(std::string_view text) {
  Packed p;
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
Packed PackWord(const char* p, std::size_t n) {
  constexpr bool kLittle = std::endian::native == std::endian::little;
  Packed w;
  if (kLittle && n >= 8) {
    w.low = shared::LoadEight(p);
    if (n > 8) w.high = shared::LoadEight(p + n - 8) >> (8 * (16 - n));
  } else if (kLittle && n >= 4) {
    w.low = shared::LoadFour(p) | (std::uint64_t{shared::LoadFour(p + n - 4)} >> (8 * (8 - n)))
                                      << 32;
  } else {
    w = PackKeyword({p, n});
  }
  w.low = shared::LowerEight(w.low);
  w.high = shared::LowerEight(w.high);
  return w;
}

constexpr std::size_t kKeywordBits = 8;

constexpr std::size_t KeywordSlot(const Packed& w) {
  return static_cast<std::size_t>(
      ((w.low ^ (w.high * 0xff51afd7ed558ccdull)) * 0x9e3779b97f4a7c15ull) >> (64 - kKeywordBits));
}

struct KeywordSlotEntry {
  Packed word;  // all zeros in an empty slot, which no word packs to
  Kw kw = Kw::None;
};

// The keywords by hash, the next free slot taking a collision.
constexpr std::array<KeywordSlotEntry, std::size_t{1} << kKeywordBits> MakeKeywordSlots() {
  std::array<KeywordSlotEntry, std::size_t{1} << kKeywordBits> slots{};
  for (const KeywordEntry& entry : kKeywords) {
    const Packed w = PackKeyword(entry.text);
    std::size_t i = KeywordSlot(w);
    while (slots[i].word.low != 0) i = (i + 1) & (slots.size() - 1);
    slots[i] = {w, entry.kw};
  }
  return slots;
}

constexpr auto kKeywordSlots = MakeKeywordSlots();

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

constexpr auto kFirstLetters = MakeFirstLetters();

inline Kw Classify(std::string_view word) {
  if (word.size() < 2 || word.size() > kLongestKeyword) return Kw::None;
  const unsigned letter = (static_cast<unsigned>(word[0]) | 0x20u) - 'a';
  if (letter >= 26 || !(kFirstLetters[word.size()] >> letter & 1)) return Kw::None;
  const Packed w = PackWord(word.data(), word.size());
  for (std::size_t i = KeywordSlot(w);; i = (i + 1) & (kKeywordSlots.size() - 1)) {
    const KeywordSlotEntry& slot = kKeywordSlots[i];
    if (slot.word == w) return slot.kw;
    if (slot.word.low == 0) return Kw::None;
  }
}

// The lengths of the words that count in statements: "end", "try", "asm",
// "case", "begin", "finalization", "implementation", "initialization".
constexpr std::uint32_t kStatementWordLengths = 1u << 3 | 1u << 4 | 1u << 5 | 1u << 12 | 1u << 14;
// The same in a value, or the rest of a heading: "end", and the words that
// end every construct but statements ("begin", "asm" and the sections).
constexpr std::uint32_t kValueWordLengths = 1u << 3 | 1u << 5 | 1u << 12 | 1u << 14;

// Words below Abstract in the enumeration are reserved: never a name.
bool IsReserved(Kw kw) { return kw != Kw::None && kw < Kw::Abstract; }

bool IsVisibility(Kw kw) {
  return kw == Kw::Private || kw == Kw::Protected || kw == Kw::Public || kw == Kw::Published ||
         kw == Kw::Automated || kw == Kw::Strict;
}

// Words after which the tokens have surely left whatever construct was open:
// every frame but the outermost and a statement block gives way to them.
bool IsSyncWord(Kw kw) {
  return kw == Kw::Begin || kw == Kw::Asm || kw == Kw::Implementation || kw == Kw::Initialization ||
         kw == Kw::Finalization;
}

constexpr std::uint8_t kAssign = 1;  // ":=" as one symbol

enum class FrameKind : std::uint8_t {
  Decls,     // a declaration level: the source, a body, a variant's field list
  Type,      // a type, or a value, after ":" or "="
  Enum,      // an enumeration's members
  Params,    // a formal parameter list
  Routine,   // a procedure heading
  Property,  // a property after its name
  Variant,   // the variant part of a record
  Block,     // statements
  Skip,      // anything else, up to its ";"
};

// What the names at the start of a declaration are, by the section they are
// in; None where no name is declared.
enum class Section : std::uint8_t { None, Type, Const, Var, Label };

enum class Closer : std::uint8_t { None, End, Paren, Bracket };

}  // namespace

struct DeclarationFinder::Token {
  bool word = false;
  bool escaped = false;   // after an "&": written as it stands
  std::string_view text;  // the word as written
  std::uint64_t offset = 0;
  std::uint8_t symbol = 0;
  Kw kw = Kw::None;

  bool Is(std::uint8_t c) const { return !word && symbol == c; }
  bool Is(Kw k) const { return word && kw == k; }
  bool IsName() const { return word && !IsReserved(kw); }
};

struct DeclarationFinder::Frame {
  FrameKind kind;
  std::uint8_t state = 0;
  Section section = Section::None;
  Closer closer = Closer::None;
  bool record = false;         // a record body: "case" begins its variant part
  bool value = false;          // a Type past "=", or a Const section's value
  bool first = true;           // a Type's first token
  bool after_of = false;       // a Type's token after "of"
  bool after_routine = false;  // a Type's token after "procedure" or "function"
  bool record_head = false;    // a Type's class head is a record's
  bool flag = false;           // Params: a modifier stands before the names; Routine:
                               // qualified; Block: in assembler; Skip: brackets only
  std::uint8_t head = 0;       // a Type's class head, see HandleType
  Kw pending_kw = Kw::None;
  int depth = 0;
  int head_depth = 0;
  Name pending;             // a word that may be a name
  std::vector<Name> names;  // names waiting for the token that confirms them

  explicit Frame(FrameKind k) : kind(k) {}
};

namespace {

using Frame = DeclarationFinder::Frame;

// States of a Decls frame.
enum : std::uint8_t { kStart, kPending, kNext, kGeneric, kHeadingName, kHeadingAfter };

Frame Body(Closer closer, bool record) {
  Frame f(FrameKind::Decls);
  f.closer = closer;
  f.section = Section::Var;
  f.record = record;
  return f;
}

Frame TypePart(bool value) {
  Frame f(FrameKind::Type);
  f.value = value;
  return f;
}

Frame ParamList(Closer closer) {
  Frame f(FrameKind::Params);
  f.closer = closer;
  return f;
}

Frame SkipFrame(bool brackets_only = false) {
  Frame f(FrameKind::Skip);
  f.flag = brackets_only;
  return f;
}

}  // namespace

DeclarationFinder::DeclarationFinder() { frames_.emplace_back(FrameKind::Decls); }
DeclarationFinder::~DeclarationFinder() = default;

void DeclarationFinder::Word(std::string_view word, bool escaped, std::uint64_t offset) {
  if (passing_ != Passing::None) {
    // Nearly every word of a source stands in statements or values, where
    // only a few words change anything: the others are passed over here. A
    // ":" changes nothing there either.
    held_colon_ = false;
    const std::size_t n = word.size();
    const std::uint32_t lengths =
        passing_ == Passing::Statements ? kStatementWordLengths : kValueWordLengths;
    if (escaped || n >= 31 || !(lengths >> n & 1)) return;
    const Kw kw = Classify(word);
    if (passing_ == Passing::Statements) {
      switch (kw) {
        case Kw::End:
        case Kw::Begin:
        case Kw::Case:
        case Kw::Try:
        case Kw::Asm:
        case Kw::Finalization:
        case Kw::Implementation:
        case Kw::Initialization:
          break;
        default:
          return;
      }
    } else if (kw != Kw::End && !IsSyncWord(kw)) {
      return;
    }
  }
  if (held_colon_) {
    held_colon_ = false;
    Token colon;
    colon.symbol = ':';
    Feed(colon);
  }
  Token t;
  t.word = true;
  t.escaped = escaped;
  t.text = word;
  t.offset = offset;
  t.kw = escaped ? Kw::None : Classify(word);
  Feed(t);
}

void DeclarationFinder::Symbol(std::uint8_t c) {
  // As in Word(): a value counts only its brackets, up to its ";".
  if (passing_ == Passing::Statements) return;
  if (passing_ == Passing::Values && c != '(' && c != ')' && c != '[' && c != ']' && c != ';')
    return;
  Token t;
  if (held_colon_) {
    held_colon_ = false;
    if (c == '=') {
      t.symbol = kAssign;
      Feed(t);
      return;
    }
    t.symbol = ':';
    Feed(t);
  }
  if (c == ':') {
    held_colon_ = true;
    return;
  }
  t.symbol = c;
  Feed(t);
}

DeclaredNames DeclarationFinder::Finish() {
  if (held_colon_) {
    held_colon_ = false;
    Token colon;
    colon.symbol = ':';
    Feed(colon);
  }
  frames_.clear();
  frames_.emplace_back(FrameKind::Decls);
  started_ = false;
  file_ = 0;
  passing_ = Passing::None;
  wants_symbols = true;
  word_lengths = ~std::uint32_t{0};
  return std::exchange(names_, {});
}

void DeclarationFinder::Push(Frame frame) { frames_.push_back(std::move(frame)); }

void DeclarationFinder::Pop() {
  assert(frames_.size() > 1 && "the outermost frame stays");
  frames_.pop_back();
}

void DeclarationFinder::Name::Hold(const Token& t) {
  text.assign(t.text);
  offset = t.escaped ? kNoSite : t.offset;
}

void DeclarationFinder::Declare(const Name& name) {
  if (!name.text.empty() && name.text[0] != '@') names_.Add(name.text, name.offset, file_);
}

void DeclarationFinder::DeclareAll(std::vector<Name>& names) {
  for (const Name& name : names) Declare(name);
  names.clear();
}

void DeclarationFinder::Feed(const Token& t) {
  if (!started_) {
    started_ = true;
    if (t.Is(Kw::Program) || t.Is(Kw::Unit) || t.Is(Kw::Library) || t.Is(Kw::Package)) {
      frames_.back().state = kHeadingName;
      return;
    }
  }
  // A handler that does not take the token has popped its frame or pushed
  // one that will take it, so this ends.
  while (!Handle(frames_.back(), t)) {
  }
  // Statements are told apart by a few words alone. A value (a type's or a
  // constant's after "="), the rest of a routine's heading and a property's
  // specifiers need only their brackets, their ";", "end", and the words
  // that end every construct but statements.
  const Frame& top = frames_.back();
  if (top.kind == FrameKind::Block) {
    passing_ = Passing::Statements;
  } else if ((top.kind == FrameKind::Type && top.value && top.head == 0) ||
             (top.kind == FrameKind::Routine && top.state == 3) ||
             (top.kind == FrameKind::Property && top.state == 1)) {
    passing_ = Passing::Values;
  } else {
    passing_ = Passing::None;
  }
  wants_symbols = passing_ != Passing::Statements;
  word_lengths = passing_ == Passing::Statements ? kStatementWordLengths
                 : passing_ == Passing::Values   ? kValueWordLengths
                                                 : ~std::uint32_t{0};
}

bool DeclarationFinder::Handle(Frame& f, const Token& t) {
  if (t.word && IsSyncWord(t.kw) && f.kind != FrameKind::Block &&
      !(f.kind == FrameKind::Decls && f.closer == Closer::None)) {
    Pop();
    return false;
  }
  switch (f.kind) {
    case FrameKind::Decls:
      return HandleDecls(f, t);
    case FrameKind::Type:
      return HandleType(f, t);
    case FrameKind::Enum:
      return HandleEnum(f, t);
    case FrameKind::Params:
      return HandleParams(f, t);
    case FrameKind::Routine:
      return HandleRoutine(f, t);
    case FrameKind::Property:
      return HandleProperty(f, t);
    case FrameKind::Variant:
      return HandleVariant(f, t);
    case FrameKind::Block:
      return HandleBlock(f, t);
    case FrameKind::Skip:
      return HandleSkip(f, t);
  }
  return true;
}

bool DeclarationFinder::HandleDecls(Frame& f, const Token& t) {
  const bool body = f.closer != Closer::None;
  switch (f.state) {
    case kHeadingName:
      if (t.IsName()) {
        f.pending.Hold(t);
        f.state = kHeadingAfter;
        return true;
      }
      f.state = kStart;
      Push(SkipFrame());
      return false;
    case kHeadingAfter:
      f.state = kStart;
      if (t.Is('.') || t.Is(';') || t.Is('(')) {
        Declare(f.pending);
        if (t.Is('.')) {
          f.state = kHeadingName;
          return true;
        }
        if (t.Is(';')) return true;
      }
      Push(SkipFrame());
      return false;
    case kGeneric:
      if (t.Is('<')) {
        ++f.depth;
      } else if (t.Is('>')) {
        if (--f.depth == 0) f.state = kPending;
      } else if (t.Is(';')) {
        f.state = kStart;
      }
      return true;
    case kNext:
      if (t.IsName()) {
        f.pending.Hold(t);
        f.pending_kw = t.kw;
        f.state = kPending;
        return true;
      }
      f.names.clear();
      f.state = kStart;
      Push(SkipFrame());
      return false;
    case kPending: {
      const Kw w = f.pending_kw;
      f.state = kStart;
      if (t.Is(',') && f.section != Section::None && f.section != Section::Type) {
        if (f.section == Section::Label) {
          Declare(f.pending);
          return true;
        }
        f.names.push_back(std::move(f.pending));
        f.state = kNext;
        return true;
      }
      if (t.Is(';') && f.section == Section::Label) {
        Declare(f.pending);
        f.section = Section::None;
        return true;
      }
      if (t.Is(':') && (f.section == Section::Var || f.section == Section::Const)) {
        f.names.push_back(std::move(f.pending));
        DeclareAll(f.names);
        Push(TypePart(false));
        return true;
      }
      if (t.Is('=') && f.names.empty() &&
          (f.section == Section::Type || f.section == Section::Const)) {
        Declare(f.pending);
        Push(TypePart(f.section == Section::Const));
        return true;
      }
      if (t.Is('<') && f.names.empty() && f.section == Section::Type) {
        f.depth = 1;
        f.state = kGeneric;
        return true;
      }
      f.names.clear();
      if (t.word) {
        if (w == Kw::Property && t.IsName()) {
          Declare(Name(t));
          Push(Frame(FrameKind::Property));
          return true;
        }
        if (IsVisibility(w) || w == Kw::Generic) {
          if (body && w != Kw::Generic) f.section = Section::Var;
          return false;  // this frame, at a start again, takes the word
        }
      }
      if (w == Kw::Operator) {
        Frame routine(FrameKind::Routine);
        routine.state = 4;
        Push(std::move(routine));
        return false;
      }
      if (t.Is(';')) return true;
      Push(SkipFrame());
      return false;
    }
  }
  // At the start of a declaration.
  if (!t.word) {
    if (f.section == Section::Label) {
      if (t.Is(';')) f.section = Section::None;
      return true;  // a label may be a number
    }
    if (t.Is(';')) return true;
    if (t.Is('[')) {
      Frame skip = SkipFrame(true);
      skip.depth = 1;
      Push(std::move(skip));
      return true;
    }
    if (t.Is(')') && f.closer == Closer::Paren) {
      Pop();
      return true;
    }
    if (t.Is(')') || t.Is(']')) return true;  // unmatched: nothing to skip to
    Push(SkipFrame());
    return false;
  }
  switch (t.kw) {
    case Kw::Begin:
    case Kw::Asm:
    case Kw::Initialization:
    case Kw::Finalization: {
      f.section = Section::None;
      Frame block(FrameKind::Block);
      block.depth = 1;
      block.flag = t.kw == Kw::Asm;
      Push(std::move(block));
      return true;
    }
    case Kw::Implementation:
    case Kw::Interface:
      f.section = Section::None;
      return true;
    case Kw::End:
      if (f.closer == Closer::End) {
        Pop();
        return true;
      }
      if (body) {
        Pop();
        return false;
      }
      return true;  // a stray "end" at the outermost level
    case Kw::Type:
      f.section = Section::Type;
      return true;
    case Kw::Const:
    case Kw::Resourcestring:
      f.section = Section::Const;
      return true;
    case Kw::Var:
    case Kw::Threadvar:
      f.section = Section::Var;
      return true;
    case Kw::Label:
      f.section = body ? Section::Var : Section::Label;
      return true;
    case Kw::Class:
      return true;  // "class procedure", "class var": the word after it counts
    case Kw::Procedure:
    case Kw::Function:
    case Kw::Constructor:
    case Kw::Destructor:
      f.section = body ? Section::Var : Section::None;
      Push(Frame(FrameKind::Routine));
      return true;
    case Kw::Case:
      Push(f.record ? Frame(FrameKind::Variant) : SkipFrame());
      return true;
    case Kw::Uses:
    case Kw::Exports:
      Push(SkipFrame());
      return true;
    default:
      break;
  }
  if (IsReserved(t.kw)) {
    Push(SkipFrame());
    return false;
  }
  f.pending.Hold(t);
  f.pending_kw = t.kw;
  f.state = kPending;
  return true;
}

// The head of a class, object, interface or record type, between its word and
// its body: 1 after the word, 2 inside the parent list, 3 after "for".
bool DeclarationFinder::HandleType(Frame& f, const Token& t) {
  if (f.head == 2) {
    if (t.Is('(')) {
      ++f.head_depth;
    } else if (t.Is(')') && --f.head_depth == 0) {
      f.head = 1;
    }
    return true;
  }
  if (f.head == 3) {
    f.head = 1;
    if (t.word) return true;
  }
  if (f.head == 1) {
    if (t.Is('(')) {
      f.head = 2;
      f.head_depth = 1;
      return true;
    }
    if (t.Is(Kw::Of)) {  // "class of": a class reference, no body
      f.head = 0;
      f.after_of = true;
      return true;
    }
    if (t.Is(Kw::Abstract) || t.Is(Kw::Sealed) || t.Is(Kw::Helper)) return true;
    if (t.Is(Kw::For)) {
      f.head = 3;
      return true;
    }
    f.head = 0;
    if (!t.Is(';')) {  // a ";" right after the head is a forward declaration
      Push(Body(Closer::End, f.record_head));
      return false;
    }
  }
  const bool first = std::exchange(f.first, false);
  const bool after_of = std::exchange(f.after_of, false);
  const bool after_routine = std::exchange(f.after_routine, false);
  if (f.depth == 0) {
    if (t.Is(';')) {
      Pop();
      return true;
    }
    if (t.Is(')') || t.Is(']') || t.Is(Kw::End)) {
      Pop();
      return false;
    }
    if (t.Is('=')) {
      f.value = true;
      return true;
    }
  }
  if (!t.word) {
    if (t.Is('(')) {
      if (!f.value && (first || after_of)) {
        Push(Frame(FrameKind::Enum));
      } else if (!f.value && after_routine) {
        Push(ParamList(Closer::Paren));
      } else {
        ++f.depth;
      }
    } else if (t.Is('[')) {
      ++f.depth;
    } else if ((t.Is(')') || t.Is(']')) && f.depth > 0) {
      --f.depth;
    }
    return true;
  }
  if (f.value) return true;
  switch (t.kw) {
    case Kw::Object:
      if (after_of) return true;  // "procedure ... of object"
      [[fallthrough]];
    case Kw::Class:
    case Kw::Interface:
    case Kw::Dispinterface:
    case Kw::Record:
      f.head = 1;
      f.record_head = t.kw == Kw::Record;
      return true;
    case Kw::Procedure:
    case Kw::Function:
      f.after_routine = true;
      return true;
    case Kw::Of:
      f.after_of = true;
      return true;
    default:
      return true;
  }
}

// States: 0 before a member, 1 after a member's name, 2 in a member's value,
// 3 after the closing parenthesis.
bool DeclarationFinder::HandleEnum(Frame& f, const Token& t) {
  switch (f.state) {
    case 0:
      if (t.IsName()) {
        f.pending.Hold(t);
        f.state = 1;
        return true;
      }
      break;
    case 1:
      if (t.Is(',') || t.Is(')') || t.Is('=') || t.Is(kAssign)) {
        f.names.push_back(std::move(f.pending));
        f.state = t.Is(')') ? 3 : t.Is(',') ? 0 : 2;
        return true;
      }
      break;
    case 2:
      if (t.Is('(') || t.Is('[')) {
        ++f.depth;
      } else if (t.Is(')') || t.Is(']')) {
        if (f.depth == 0) {
          if (!t.Is(')')) break;
          f.state = 3;
          return true;
        }
        --f.depth;
      } else if (t.Is(',') && f.depth == 0) {
        f.state = 0;
      } else if (t.word && (t.kw == Kw::End || IsSyncWord(t.kw))) {
        break;
      }
      return true;
    case 3:
      // "(Low)..High" is a subrange of values, not an enumeration.
      if (t.Is('.')) {
        f.names.clear();
      } else {
        DeclareAll(f.names);
      }
      Pop();
      return false;
  }
  // Not an enumeration after all (a parenthesised expression): nothing
  // declared, and the type goes on inside the parenthesis.
  Pop();
  ++frames_.back().depth;
  return false;
}

// States: 0 before a parameter, 1 after its modifier, 2 after a name, 3 after
// a comma, 4 in a parameter that is not understood.
bool DeclarationFinder::HandleParams(Frame& f, const Token& t) {
  const std::uint8_t closer = f.closer == Closer::Paren ? ')' : ']';
  switch (f.state) {
    case 0:
    case 1:
    case 3:
      if (t.word) {
        if (f.state == 0 &&
            (t.kw == Kw::Const || t.kw == Kw::Var || t.kw == Kw::Out || t.kw == Kw::Constref)) {
          f.flag = true;
          f.state = 1;
          return true;
        }
        if (t.IsName()) {
          f.pending.Hold(t);
          f.state = 2;
          return true;
        }
      } else if (f.state == 0) {
        if (t.Is(closer)) {
          Pop();
          return true;
        }
        if (t.Is(';')) return true;
        if (t.Is('[')) {
          Frame skip = SkipFrame(true);
          skip.depth = 1;
          Push(std::move(skip));
          return true;
        }
      }
      break;
    case 2:
      if (t.Is(',')) {
        f.names.push_back(std::move(f.pending));
        f.state = 3;
        return true;
      }
      if (t.Is(':') || (f.flag && (t.Is(';') || t.Is(closer)))) {
        f.names.push_back(std::move(f.pending));
        DeclareAll(f.names);
        f.state = 0;
        f.flag = false;
        if (t.Is(':')) {
          Push(TypePart(false));
        } else if (t.Is(closer)) {
          Pop();
        }
        return true;
      }
      break;
    case 4:
      if (t.Is('(') || t.Is('[')) {
        ++f.depth;
      } else if (f.depth == 0 && (t.Is(')') || t.Is(']') || t.Is(Kw::End))) {
        Pop();
        return t.Is(closer);
      } else if (t.Is(')') || t.Is(']')) {
        --f.depth;
      } else if (f.depth == 0 && t.Is(';')) {
        f.state = 0;
      }
      return true;
  }
  f.names.clear();
  f.flag = false;
  f.state = 4;
  f.depth = 0;
  return false;
}

// States: 0 before the name, 1 after a name, 2 in a generic's parameters, 3
// after the name (parameters done, result and directives up to ";"), 4 an
// operator's symbol or name, which declares nothing.
bool DeclarationFinder::HandleRoutine(Frame& f, const Token& t) {
  switch (f.state) {
    case 0:
      if (t.IsName()) {
        f.pending.Hold(t);
        f.state = 1;
        return true;
      }
      f.state = 3;
      return false;
    case 1:
      if (t.Is('.')) {
        f.flag = true;  // qualified: the class body declared it
        f.state = 0;
        return true;
      }
      if (t.Is('<')) {
        f.state = 2;
        f.depth = 1;
        return true;
      }
      f.state = 3;
      if (t.Is('(') || t.Is(';') || t.Is(':')) {
        if (!f.flag) Declare(f.pending);
        if (t.Is('(')) {
          Push(ParamList(Closer::Paren));
          return true;
        }
      }
      return t.Is(':') || t.Is('=');
    case 2:
      if (t.Is('<')) {
        ++f.depth;
      } else if (t.Is('>')) {
        if (--f.depth == 0) f.state = 1;
      } else if (t.Is(';')) {
        f.state = 3;
        return false;
      }
      return true;
    case 4:
      if (t.Is('(')) {
        f.state = 3;
        Push(ParamList(Closer::Paren));
      } else if (t.Is(';')) {
        Pop();
      }
      return true;
  }
  // The rest of the heading.
  if (t.Is('(') || t.Is('[')) {
    ++f.depth;
  } else if ((t.Is(')') || t.Is(']')) && f.depth > 0) {
    --f.depth;
  } else if (f.depth == 0 && t.Is(';')) {
    Pop();
  } else if (f.depth == 0 && t.Is(Kw::End)) {
    Pop();
    return false;
  }
  return true;
}

// States: 0 right after the name, 1 the rest up to ";".
bool DeclarationFinder::HandleProperty(Frame& f, const Token& t) {
  if (f.state == 0) {
    f.state = 1;
    if (t.Is('[')) {
      Push(ParamList(Closer::Bracket));
      return true;
    }
  }
  if (t.Is('(') || t.Is('[')) {
    ++f.depth;
  } else if (t.Is(')') || t.Is(']')) {
    if (f.depth == 0) {
      Pop();
      return false;
    }
    --f.depth;
  } else if (f.depth == 0 && t.Is(';')) {
    Pop();
  } else if (f.depth == 0 && t.Is(Kw::End)) {
    Pop();
    return false;
  }
  return true;
}

// States: 0 after "case", 1 after a word that may name the tag, 2 up to "of",
// 3 in the labels of a variant, 4 after a variant's labels, 5 after a
// variant's field list.
bool DeclarationFinder::HandleVariant(Frame& f, const Token& t) {
  if (t.Is(Kw::End) || (t.Is(')') && f.depth == 0 && f.state != 1)) {
    Pop();  // the record's "end", or the ")" of an enclosing variant
    return false;
  }
  switch (f.state) {
    case 0:
      f.state = 2;
      if (t.IsName()) {
        f.pending.Hold(t);
        f.state = 1;
        return true;
      }
      return false;
    case 1:
      f.state = 2;
      if (t.Is(':')) {
        Declare(f.pending);
        return true;
      }
      return false;
    case 2:
      if (t.Is(Kw::Of)) f.state = 3;
      return true;
    case 3:
      if (t.Is('(') || t.Is('[')) {
        ++f.depth;
      } else if ((t.Is(')') || t.Is(']')) && f.depth > 0) {
        --f.depth;
      } else if (f.depth == 0 && t.Is(':')) {
        f.state = 4;
      }
      return true;
    case 4:
      if (t.Is('(')) {
        f.state = 5;
        Push(Body(Closer::Paren, true));
        return true;
      }
      f.state = 3;
      return false;
    default:
      f.state = 3;
      return t.Is(';');
  }
}

bool DeclarationFinder::HandleBlock(Frame& f, const Token& t) {
  if (!t.word) return true;
  if (t.kw == Kw::End) {
    f.flag = false;
    if (--f.depth == 0) Pop();
    return true;
  }
  if (f.flag) return true;  // assembler: only its "end" counts
  switch (t.kw) {
    case Kw::Begin:
    case Kw::Case:
    case Kw::Try:
      ++f.depth;
      return true;
    case Kw::Asm:
      ++f.depth;
      f.flag = true;
      return true;
    case Kw::Finalization:
      if (f.depth == 1 && frames_.size() == 2) return true;  // after "initialization"
      Pop();
      return false;
    case Kw::Implementation:
    case Kw::Initialization:
      Pop();
      return false;
    default:
      return true;
  }
}

namespace {

// Words that begin a declaration or a section: an unknown construct surely
// ends before one of them.
bool BeginsDeclaration(Kw kw) {
  switch (kw) {
    case Kw::Type:
    case Kw::Const:
    case Kw::Var:
    case Kw::Threadvar:
    case Kw::Resourcestring:
    case Kw::Label:
    case Kw::Procedure:
    case Kw::Function:
    case Kw::Constructor:
    case Kw::Destructor:
    case Kw::Uses:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool DeclarationFinder::HandleSkip(Frame& f, const Token& t) {
  if (t.word && f.depth == 0 && BeginsDeclaration(t.kw)) {
    Pop();
    return false;
  }
  if (t.Is('(') || t.Is('[')) {
    ++f.depth;
  } else if (t.Is(')') || t.Is(']')) {
    if (f.depth == 0) {
      Pop();
      return false;
    }
    if (--f.depth == 0 && f.flag) Pop();
  } else if (f.depth == 0 && t.Is(';')) {
    Pop();
  } else if (f.depth == 0 && t.Is(Kw::End)) {
    Pop();
    return false;
  }
  return true;
}

namespace {

// What the scanner copies goes nowhere: the text is only read.
struct DiscardSink final : shared::ByteSink {
  int Write(const std::uint8_t*, std::size_t) override { return 0; }
};

}  // namespace

void DeclarationFinder::Include(std::string_view name) {
  if (include_reader_ != nullptr) include_reader_->Read(*this, name);
}

namespace {

// The compiler's limit on files open at once through include directives.
constexpr std::size_t kIncludeNesting = 32;

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(shared::ToLowerAscii(static_cast<std::uint8_t>(c)));
  return lower;
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(shared::ToUpperAscii(static_cast<std::uint8_t>(c)));
  return upper;
}

// A file as the run compares files: names are case-insensitive on DOS.
std::string FileKey(const std::string& path) { return shared::kDosRules ? LowerAscii(path) : path; }

}  // namespace

std::string FindIncludedFile(std::string_view name, const std::string& including,
                             const std::function<bool(const std::string&)>& exists) {
  if (name.empty() || including.empty()) return {};
  std::string fixed(name);
  for (char& c : fixed)
    if (c == '\\' || c == '/') c = shared::kPathSeparator;
  const std::size_t name_start = shared::NameStart(fixed);
  // "*" stands for the including file's name.
  if (name_start < fixed.size() && fixed[name_start] == '*') {
    fixed = fixed.substr(0, name_start) + shared::SplitFileName(including).name +
            shared::SplitFileName(fixed).extension;
  }
  // A relative name is looked for from the including file's directory, in
  // its letter case, in lower case and in upper case, directories and all,
  // as the compiler does on a file system that tells case apart; of an
  // absolute one only the file name's case is tried.
  const bool absolute =
      !fixed.empty() && (shared::IsPathSeparator(fixed[0]) ||
                         (shared::kDosRules && fixed.size() > 1 && fixed[1] == ':'));
  const std::string place = shared::EnsureTrailingSeparator(
      absolute ? fixed.substr(0, name_start) : shared::DirectoryOfPath(including));
  const auto find = [&](const std::string& candidate) -> std::string {
    for (const std::string& spelled : {candidate, LowerAscii(candidate), UpperAscii(candidate)})
      if (exists(place + spelled)) return shared::ExpandPath(place + spelled, place);
    return {};
  };
  const std::string file = absolute ? fixed.substr(name_start) : fixed;
  std::string found = find(file);
  const std::string extension = shared::SplitFileName(file).extension;
  if (found.empty() && extension.empty()) {
    for (const char* ext : {".inc", ".pp", ".pas"}) {
      found = find(file + ext);
      if (!found.empty()) break;
    }
  }
  if (found.empty() && extension == "." && file.size() >= 2)
    found = find(file.substr(0, file.size() - 1));
  return found;
}

struct DeclarationReader::Scratch final : DeclarationFinder::IncludeReader {
  // The scanner converts nothing while it has an observer: the converter
  // it is built with is never called, and its table stays empty.
  WorkingTable unused_table;
  std::string unused_text;
  shared::Console unused_console{&unused_text};
  DiscardSink discard_sink;
  shared::TextOutput discard;
  DeclarationFinder finder;
  // While a source is read: its settings and converter, and the full paths
  // of the source and the included files open in it, innermost last.
  const shared::ConversionSettings* settings = nullptr;
  IdentifierConverter* converter = nullptr;
  std::vector<std::string> open;

  // Nothing recursive on input but this, which the compiler's own limit on
  // open include files bounds.
  void Read(DeclarationFinder& reading, std::string_view name) override {
    if (open.empty() || open.size() >= kIncludeNesting) return;
    const std::string path = FindIncludedFile(name, open.back());
    if (path.empty()) return;  // not there: the compiler will say so
    const std::string key = FileKey(path);
    for (const std::string& outer : open)
      if (FileKey(outer) == key) return;  // it includes itself
    shared::TextInput input;
    shared::FailureLatch latch;  // a failed read ends this file only
    input.ShareLatch(&latch);
    if (!input.OpenFile(path).ok()) return;
    const std::uint32_t outer_file = reading.file();
    reading.SetFile(reading.AddIncludedFile(path));
    open.push_back(path);
    SourceScanner scanner(input, discard, *converter, *settings);
    scanner.SetObserver(&reading);
    scanner.Run();
    open.pop_back();
    reading.SetFile(outer_file);
    input.Close();
  }
};

DeclarationReader::DeclarationReader() : scratch_(std::make_unique<Scratch>()) {
  scratch_->finder.SetIncludeReader(scratch_.get());
}
DeclarationReader::~DeclarationReader() = default;

DeclaredNames DeclarationReader::Find(shared::TextInput& input,
                                      const shared::ConversionSettings& settings,
                                      const std::string& path) {
  Scratch& s = *scratch_;
  IdentifierConverter unused(s.unused_table, settings, s.unused_console);
  // Opened again for each source, the output keeps its buffer.
  s.discard.Open(s.discard_sink, "nowhere");
  s.settings = &settings;
  s.converter = &unused;
  s.open.clear();
  if (!path.empty()) s.open.push_back(path);
  SourceScanner scanner(input, s.discard, unused, settings);
  scanner.SetObserver(&s.finder);
  scanner.Run();
  s.open.clear();
  s.converter = nullptr;
  return s.finder.Finish();
}

std::vector<std::string> FindDeclarations(shared::TextInput& input,
                                          const shared::ConversionSettings& settings) {
  return DeclarationReader().Find(input, settings).Strings();
}

}  // namespace recaser
