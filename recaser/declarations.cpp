#include "recaser/declarations.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "recaser/conversion.h"
#include "recaser/declarations_keywords.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/platform.h"

namespace recaser {
namespace {

using declarations::Classify;
using declarations::Kw;

// The lengths of the words that count in statements: "end", "try", "asm",
// "case", "begin", "finalization", "implementation", "initialization".
constexpr std::uint32_t kStatementWordLengths = 1u << 3 | 1u << 4 | 1u << 5 | 1u << 12 | 1u << 14;
// The same in a value, or the rest of a heading: "end", and the words that
// end every construct but statements ("begin", "asm" and the sections).
constexpr std::uint32_t kValueWordLengths = 1u << 3 | 1u << 5 | 1u << 12 | 1u << 14;

// Of those, the words that count there: the ones CountStatementWord() and
// DeclarationFinder::Word() look at, but the longest, which their lengths
// tell well enough.
const WordSet kStatementWords{"end", "try", "asm", "case", "begin"};
const WordSet kValueWords{"end", "asm", "begin"};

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

// The states of each kind of frame.
enum class DeclsState : std::uint8_t {
  Start,         // at the start of a declaration
  Pending,       // after a word that may be a name
  Next,          // after a comma, before the next name of a list
  Generic,       // in a generic type's parameters
  HeadingName,   // after "program", "unit", ... or a "." of its name
  HeadingAfter,  // after a part of the heading's name
};
enum class ClassHead : std::uint8_t {
  None,       // not in a class, object, interface or record head
  AfterWord,  // after its word or its parent list
  Parents,    // in the parent list
  AfterFor,   // after "for" (a helper)
};
enum class EnumState : std::uint8_t { BeforeMember, AfterMember, InValue, Closed };
enum class ParamsState : std::uint8_t {
  BeforeParameter,
  AfterModifier,  // "const", "var", "out", "constref"
  AfterName,
  AfterComma,
  NotUnderstood,  // skipped up to its ";" or the list's end
};
enum class RoutineState : std::uint8_t {
  BeforeName,
  AfterName,
  GenericParameters,
  Rest,      // parameters done: result and directives up to ";"
  Operator,  // an operator's symbol or name, which declares nothing
};
enum class PropertyState : std::uint8_t { AfterName, Rest };
enum class VariantState : std::uint8_t {
  AfterCase,
  AfterTagName,  // a word that may name the tag
  UpToOf,
  Labels,
  AfterLabels,
  AfterFields,
};

}  // namespace

struct DeclarationFinder::Token {
  bool word = false;
  bool escaped = false;   // after an "&": written as it stands
  std::string_view text;  // the word as written
  std::uint64_t offset = 0;
  std::uint32_t file = 0;  // of a word: where it stands, see DeclarationFinder::file()
  std::uint8_t symbol = 0;
  Kw kw = Kw::None;

  bool Is(std::uint8_t c) const { return !word && symbol == c; }
  bool Is(Kw k) const { return word && kw == k; }
  bool IsName() const { return word && !IsReserved(kw); }
};

struct DeclarationFinder::Frame {
  FrameKind kind;
  // The state of the frame's kind.
  DeclsState decls = DeclsState::Start;
  EnumState enumeration = EnumState::BeforeMember;
  ParamsState params = ParamsState::BeforeParameter;
  RoutineState routine = RoutineState::BeforeName;
  PropertyState property = PropertyState::AfterName;
  VariantState variant = VariantState::AfterCase;
  ClassHead class_head = ClassHead::None;  // a Type's
  Section section = Section::None;
  Closer closer = Closer::None;
  bool record = false;         // a record body: "case" begins its variant part
  bool value = false;          // a Type past "=", or a Const section's value
  bool first = true;           // a Type's first token
  bool after_of = false;       // a Type's token after "of"
  bool after_routine = false;  // a Type's token after "procedure" or "function"
  bool record_head = false;    // a Type's class head is a record's
  bool modifier = false;       // Params: a modifier stands before the names
  bool qualified = false;      // Routine: the name is qualified ("TFoo.Bar")
  bool assembler = false;      // Block: in an "asm" block
  bool brackets_only = false;  // Skip: up to the bracket that closes its first
  Kw pending_kw = Kw::None;
  int depth = 0;
  int head_depth = 0;
  Name pending;             // a word that may be a name
  std::vector<Name> names;  // names waiting for the token that confirms them

  explicit Frame(FrameKind k) : kind(k) {}
};

namespace {

using Frame = DeclarationFinder::Frame;
using Token = DeclarationFinder::Token;

enum class Bracket : std::uint8_t {
  None,       // not a bracket
  Opened,     // "(" or "[": one level deeper
  Closed,     // ")" or "]" of a level opened here
  Unmatched,  // ")" or "]" at depth 0: it closes something outside
};

// Follows the bracket depth inside a construct.
Bracket TrackBrackets(int& depth, const Token& t) {
  if (t.Is('(') || t.Is('[')) {
    ++depth;
    return Bracket::Opened;
  }
  if (!t.Is(')') && !t.Is(']')) return Bracket::None;
  if (depth == 0) return Bracket::Unmatched;
  --depth;
  return Bracket::Closed;
}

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
  f.brackets_only = brackets_only;
  return f;
}

// A word of statements, as DeclarationFinder::HandleBlock() takes it, for
// the words that only change the depth of the innermost `block`: true when
// it is taken here, false for one the frames must see (a word that may end
// the block), which has changed nothing.
bool CountStatementWord(Frame& block, Kw kw) {
  assert(block.kind == FrameKind::Block);
  switch (kw) {
    case Kw::End:
      if (block.depth <= 1) return false;
      block.assembler = false;
      --block.depth;
      return true;
    case Kw::Begin:
    case Kw::Case:
    case Kw::Try:
    case Kw::Asm:
      if (block.assembler) return true;  // assembler: only its "end" counts
      ++block.depth;
      block.assembler = kw == Kw::Asm;
      return true;
    case Kw::Finalization:
    case Kw::Implementation:
    case Kw::Initialization:
      return block.assembler;
    default:
      return true;
  }
}

}  // namespace

DeclarationFinder::DeclarationFinder() { frames_.emplace_back(FrameKind::Decls); }
DeclarationFinder::~DeclarationFinder() = default;

void DeclarationFinder::Word(std::string_view word, bool escaped, std::uint64_t offset) {
  Kw kw = Kw::None;
  if (passing_ != Passing::None) {
    // Nearly every word of a source stands in statements or values, where
    // only a few words change anything: the others are passed over here. A
    // ":" changes nothing there either.
    held_colon_ = false;
    const std::size_t n = word.size();
    const std::uint32_t lengths =
        passing_ == Passing::Statements ? kStatementWordLengths : kValueWordLengths;
    if (escaped || n >= 31 || !(lengths >> n & 1)) return;
    kw = Classify(word);
    if (passing_ == Passing::Statements) {
      // Most words that count there only change the block's depth.
      if (CountStatementWord(frames_.back(), kw)) return;
    } else if (kw != Kw::End && !IsSyncWord(kw)) {
      return;
    }
  } else {
    if (held_colon_) {
      held_colon_ = false;
      Token colon;
      colon.symbol = ':';
      Feed(colon);
    }
    if (!escaped) kw = Classify(word);
  }
  Token t;
  t.word = true;
  t.escaped = escaped;
  t.text = word;
  t.offset = offset;
  t.file = file_;
  t.kw = kw;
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
  words = nullptr;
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
  file = t.file;
}

void DeclarationFinder::Declare(const Name& name) {
  if (!name.text.empty() && name.text[0] != '@') names_.Add(name.text, name.offset, name.file);
}

void DeclarationFinder::DeclareAll(std::vector<Name>& names) {
  for (const Name& name : names) Declare(name);
  names.clear();
}

void DeclarationFinder::Feed(const Token& t) {
  if (!started_) {
    started_ = true;
    if (t.Is(Kw::Program) || t.Is(Kw::Unit) || t.Is(Kw::Library) || t.Is(Kw::Package)) {
      frames_.back().decls = DeclsState::HeadingName;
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
  if (!skipping_) {
    passing_ = Passing::None;
  } else if (top.kind == FrameKind::Block) {
    passing_ = Passing::Statements;
  } else if ((top.kind == FrameKind::Type && top.value && top.class_head == ClassHead::None) ||
             (top.kind == FrameKind::Routine && top.routine == RoutineState::Rest) ||
             (top.kind == FrameKind::Property && top.property == PropertyState::Rest)) {
    passing_ = Passing::Values;
  } else {
    passing_ = Passing::None;
  }
  wants_symbols = passing_ != Passing::Statements;
  word_lengths = passing_ == Passing::Statements ? kStatementWordLengths
                 : passing_ == Passing::Values   ? kValueWordLengths
                                                 : ~std::uint32_t{0};
  words = passing_ == Passing::Statements ? &kStatementWords
          : passing_ == Passing::Values   ? &kValueWords
                                          : nullptr;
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
  switch (f.decls) {
    case DeclsState::HeadingName:
    case DeclsState::HeadingAfter:
      return HandleHeading(f, t);
    case DeclsState::Generic:
      if (t.Is('<')) {
        ++f.depth;
      } else if (t.Is('>')) {
        if (--f.depth == 0) f.decls = DeclsState::Pending;
      } else if (t.Is(';')) {
        f.decls = DeclsState::Start;
      }
      return true;
    case DeclsState::Next:
      if (t.IsName()) {
        f.pending.Hold(t);
        f.pending_kw = t.kw;
        f.decls = DeclsState::Pending;
        return true;
      }
      f.names.clear();
      f.decls = DeclsState::Start;
      Push(SkipFrame());
      return false;
    case DeclsState::Pending:
      f.decls = DeclsState::Start;
      return HandlePending(f, t);
    case DeclsState::Start:
      break;
  }
  return t.word ? HandleStartWord(f, t) : HandleStartSymbol(f, t);
}

// The name of the program, unit, library or package that the source begins
// with, dotted or not.
bool DeclarationFinder::HandleHeading(Frame& f, const Token& t) {
  if (f.decls == DeclsState::HeadingName) {
    if (t.IsName()) {
      f.pending.Hold(t);
      f.decls = DeclsState::HeadingAfter;
      return true;
    }
    f.decls = DeclsState::Start;
    Push(SkipFrame());
    return false;
  }
  f.decls = DeclsState::Start;
  if (t.Is('.') || t.Is(';') || t.Is('(')) {
    Declare(f.pending);
    if (t.Is('.')) {
      f.decls = DeclsState::HeadingName;
      return true;
    }
    if (t.Is(';')) return true;
  }
  Push(SkipFrame());
  return false;
}

// The token after a word that may be a name: it tells whether the word is
// declared, and what follows.
bool DeclarationFinder::HandlePending(Frame& f, const Token& t) {
  if (t.Is(',') && f.section != Section::None && f.section != Section::Type) {
    if (f.section == Section::Label) {
      Declare(f.pending);
      return true;
    }
    f.names.push_back(std::move(f.pending));
    f.decls = DeclsState::Next;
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
  if (t.Is('=') && f.names.empty() && (f.section == Section::Type || f.section == Section::Const)) {
    Declare(f.pending);
    Push(TypePart(f.section == Section::Const));
    return true;
  }
  if (t.Is('<') && f.names.empty() && f.section == Section::Type) {
    f.depth = 1;
    f.decls = DeclsState::Generic;
    return true;
  }
  f.names.clear();
  // Not a name after all: the word was one of those that are names only in
  // some places.
  const Kw w = f.pending_kw;
  if (t.word) {
    if (w == Kw::Property && t.IsName()) {
      Declare(Name(t));
      Push(Frame(FrameKind::Property));
      return true;
    }
    if (IsVisibility(w) || w == Kw::Generic) {
      if (f.closer != Closer::None && w != Kw::Generic) f.section = Section::Var;
      return false;  // this frame, at a start again, takes the word
    }
  }
  if (w == Kw::Operator) {
    Frame routine(FrameKind::Routine);
    routine.routine = RoutineState::Operator;
    Push(std::move(routine));
    return false;
  }
  if (t.Is(';')) return true;
  Push(SkipFrame());
  return false;
}

// A symbol at the start of a declaration.
bool DeclarationFinder::HandleStartSymbol(Frame& f, const Token& t) {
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

// A word at the start of a declaration: a section's or a block's word, or a
// word that may be a name.
bool DeclarationFinder::HandleStartWord(Frame& f, const Token& t) {
  const bool body = f.closer != Closer::None;
  switch (t.kw) {
    case Kw::Begin:
    case Kw::Asm:
    case Kw::Initialization:
    case Kw::Finalization: {
      f.section = Section::None;
      Frame block(FrameKind::Block);
      block.depth = 1;
      block.assembler = t.kw == Kw::Asm;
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
  f.decls = DeclsState::Pending;
  return true;
}

// The head of a class, object, interface or record type, between its word and
// its body. Answers whether the frame took the token, or nothing when the
// head is over and the type's own rules take it.
std::optional<bool> DeclarationFinder::HandleClassHead(Frame& f, const Token& t) {
  if (f.class_head == ClassHead::Parents) {
    if (t.Is('(')) {
      ++f.head_depth;
    } else if (t.Is(')') && --f.head_depth == 0) {
      f.class_head = ClassHead::AfterWord;
    }
    return true;
  }
  if (f.class_head == ClassHead::AfterFor) {
    f.class_head = ClassHead::AfterWord;
    if (t.word) return true;
  }
  if (t.Is('(')) {
    f.class_head = ClassHead::Parents;
    f.head_depth = 1;
    return true;
  }
  if (t.Is(Kw::Of)) {  // "class of": a class reference, no body
    f.class_head = ClassHead::None;
    f.after_of = true;
    return true;
  }
  if (t.Is(Kw::Abstract) || t.Is(Kw::Sealed) || t.Is(Kw::Helper)) return true;
  if (t.Is(Kw::For)) {
    f.class_head = ClassHead::AfterFor;
    return true;
  }
  f.class_head = ClassHead::None;
  if (t.Is(';')) return std::nullopt;  // right after the head: a forward declaration
  Push(Body(Closer::End, f.record_head));
  return false;
}

// A type, or a value, after ":" or "=", up to its end.
bool DeclarationFinder::HandleType(Frame& f, const Token& t) {
  if (f.class_head != ClassHead::None) {
    const std::optional<bool> taken = HandleClassHead(f, t);
    if (taken) return *taken;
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
    if (t.Is('(') && !f.value && (first || after_of)) {
      Push(Frame(FrameKind::Enum));
    } else if (t.Is('(') && !f.value && after_routine) {
      Push(ParamList(Closer::Paren));
    } else {
      TrackBrackets(f.depth, t);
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
      f.class_head = ClassHead::AfterWord;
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

// The members of an enumeration, each perhaps with a value.
bool DeclarationFinder::HandleEnum(Frame& f, const Token& t) {
  switch (f.enumeration) {
    case EnumState::BeforeMember:
      if (t.IsName()) {
        f.pending.Hold(t);
        f.enumeration = EnumState::AfterMember;
        return true;
      }
      break;
    case EnumState::AfterMember:
      if (t.Is(',') || t.Is(')') || t.Is('=') || t.Is(kAssign)) {
        f.names.push_back(std::move(f.pending));
        f.enumeration = t.Is(')')   ? EnumState::Closed
                        : t.Is(',') ? EnumState::BeforeMember
                                    : EnumState::InValue;
        return true;
      }
      break;
    case EnumState::InValue:
      switch (TrackBrackets(f.depth, t)) {
        case Bracket::Unmatched:
          if (!t.Is(')')) break;
          f.enumeration = EnumState::Closed;
          return true;
        case Bracket::Opened:
        case Bracket::Closed:
          return true;
        case Bracket::None:
          if (t.Is(',') && f.depth == 0) {
            f.enumeration = EnumState::BeforeMember;
            return true;
          }
          if (!t.word || (t.kw != Kw::End && !IsSyncWord(t.kw))) return true;
          break;
      }
      break;
    case EnumState::Closed:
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

// A formal parameter list, up to its closing bracket.
bool DeclarationFinder::HandleParams(Frame& f, const Token& t) {
  const std::uint8_t closer = f.closer == Closer::Paren ? ')' : ']';
  switch (f.params) {
    case ParamsState::BeforeParameter:
    case ParamsState::AfterModifier:
    case ParamsState::AfterComma:
      if (t.word) {
        if (f.params == ParamsState::BeforeParameter &&
            (t.kw == Kw::Const || t.kw == Kw::Var || t.kw == Kw::Out || t.kw == Kw::Constref)) {
          f.modifier = true;
          f.params = ParamsState::AfterModifier;
          return true;
        }
        if (t.IsName()) {
          f.pending.Hold(t);
          f.params = ParamsState::AfterName;
          return true;
        }
      } else if (f.params == ParamsState::BeforeParameter) {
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
    case ParamsState::AfterName:
      if (t.Is(',')) {
        f.names.push_back(std::move(f.pending));
        f.params = ParamsState::AfterComma;
        return true;
      }
      if (t.Is(':') || (f.modifier && (t.Is(';') || t.Is(closer)))) {
        f.names.push_back(std::move(f.pending));
        DeclareAll(f.names);
        f.params = ParamsState::BeforeParameter;
        f.modifier = false;
        if (t.Is(':')) {
          Push(TypePart(false));
        } else if (t.Is(closer)) {
          Pop();
        }
        return true;
      }
      break;
    case ParamsState::NotUnderstood: {
      const Bracket bracket = TrackBrackets(f.depth, t);
      if (bracket == Bracket::Unmatched || (f.depth == 0 && t.Is(Kw::End))) {
        Pop();
        return t.Is(closer);
      }
      if (bracket == Bracket::None && f.depth == 0 && t.Is(';'))
        f.params = ParamsState::BeforeParameter;
      return true;
    }
  }
  f.names.clear();
  f.modifier = false;
  f.params = ParamsState::NotUnderstood;
  f.depth = 0;
  return false;
}

// A routine heading after its word, up to its ";".
bool DeclarationFinder::HandleRoutine(Frame& f, const Token& t) {
  switch (f.routine) {
    case RoutineState::BeforeName:
      if (t.IsName()) {
        f.pending.Hold(t);
        f.routine = RoutineState::AfterName;
        return true;
      }
      f.routine = RoutineState::Rest;
      return false;
    case RoutineState::AfterName:
      if (t.Is('.')) {
        f.qualified = true;  // qualified: the class body declared it
        f.routine = RoutineState::BeforeName;
        return true;
      }
      if (t.Is('<')) {
        f.routine = RoutineState::GenericParameters;
        f.depth = 1;
        return true;
      }
      f.routine = RoutineState::Rest;
      if (t.Is('(') || t.Is(';') || t.Is(':')) {
        if (!f.qualified) Declare(f.pending);
        if (t.Is('(')) {
          Push(ParamList(Closer::Paren));
          return true;
        }
      }
      return t.Is(':') || t.Is('=');
    case RoutineState::GenericParameters:
      if (t.Is('<')) {
        ++f.depth;
      } else if (t.Is('>')) {
        if (--f.depth == 0) f.routine = RoutineState::AfterName;
      } else if (t.Is(';')) {
        f.routine = RoutineState::Rest;
        return false;
      }
      return true;
    case RoutineState::Operator:
      if (t.Is('(')) {
        f.routine = RoutineState::Rest;
        Push(ParamList(Closer::Paren));
      } else if (t.Is(';')) {
        Pop();
      }
      return true;
    case RoutineState::Rest:
      break;
  }
  // The rest of the heading.
  if (TrackBrackets(f.depth, t) != Bracket::None || f.depth != 0) return true;
  if (t.Is(';')) {
    Pop();
  } else if (t.Is(Kw::End)) {
    Pop();
    return false;
  }
  return true;
}

// A property after its name, up to its ";".
bool DeclarationFinder::HandleProperty(Frame& f, const Token& t) {
  if (f.property == PropertyState::AfterName) {
    f.property = PropertyState::Rest;
    if (t.Is('[')) {
      Push(ParamList(Closer::Bracket));
      return true;
    }
  }
  switch (TrackBrackets(f.depth, t)) {
    case Bracket::Unmatched:
      Pop();
      return false;
    case Bracket::Opened:
    case Bracket::Closed:
      return true;
    case Bracket::None:
      break;
  }
  if (f.depth == 0 && t.Is(';')) {
    Pop();
  } else if (f.depth == 0 && t.Is(Kw::End)) {
    Pop();
    return false;
  }
  return true;
}

// The variant part of a record, after its "case".
bool DeclarationFinder::HandleVariant(Frame& f, const Token& t) {
  if (t.Is(Kw::End) || (t.Is(')') && f.depth == 0 && f.variant != VariantState::AfterTagName)) {
    Pop();  // the record's "end", or the ")" of an enclosing variant
    return false;
  }
  switch (f.variant) {
    case VariantState::AfterCase:
      f.variant = VariantState::UpToOf;
      if (t.IsName()) {
        f.pending.Hold(t);
        f.variant = VariantState::AfterTagName;
        return true;
      }
      return false;
    case VariantState::AfterTagName:
      f.variant = VariantState::UpToOf;
      if (t.Is(':')) {
        Declare(f.pending);
        return true;
      }
      return false;
    case VariantState::UpToOf:
      if (t.Is(Kw::Of)) f.variant = VariantState::Labels;
      return true;
    case VariantState::Labels:
      if (TrackBrackets(f.depth, t) == Bracket::None && f.depth == 0 && t.Is(':'))
        f.variant = VariantState::AfterLabels;
      return true;
    case VariantState::AfterLabels:
      if (t.Is('(')) {
        f.variant = VariantState::AfterFields;
        Push(Body(Closer::Paren, true));
        return true;
      }
      f.variant = VariantState::Labels;
      return false;
    default:
      f.variant = VariantState::Labels;
      return t.Is(';');
  }
}

bool DeclarationFinder::HandleBlock(Frame& f, const Token& t) {
  if (!t.word) return true;
  if (t.kw == Kw::End) {
    f.assembler = false;
    if (--f.depth == 0) Pop();
    return true;
  }
  if (f.assembler) return true;  // assembler: only its "end" counts
  switch (t.kw) {
    case Kw::Begin:
    case Kw::Case:
    case Kw::Try:
      ++f.depth;
      return true;
    case Kw::Asm:
      ++f.depth;
      f.assembler = true;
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
  switch (TrackBrackets(f.depth, t)) {
    case Bracket::Unmatched:
      Pop();
      return false;
    case Bracket::Closed:
      if (f.depth == 0 && f.brackets_only) Pop();
      return true;
    case Bracket::Opened:
      return true;
    case Bracket::None:
      break;
  }
  if (f.depth == 0 && t.Is(';')) {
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
// Include files read for one source, and their bytes: files that include
// others more than once could otherwise have a source read for ever. The
// largest Free Pascal source reads 2,734.
constexpr std::size_t kIncludeReadings = 65536;
constexpr std::uint64_t kIncludeBytes = std::uint64_t{4} << 30;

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
  std::size_t readings = 0;  // of include files, for this source
  std::uint64_t bytes = 0;

  // Nothing recursive on input but this, which the compiler's own limit on
  // open include files bounds.
  void Read(DeclarationFinder& reading, std::string_view name) override {
    if (open.empty() || open.size() >= kIncludeNesting || readings >= kIncludeReadings ||
        bytes >= kIncludeBytes)
      return;
    const std::string path = FindIncludedFile(name, open.back());
    if (path.empty()) return;  // not there: the compiler will say so
    const std::string key = FileKey(path);
    for (const std::string& outer : open)
      if (FileKey(outer) == key) return;  // it includes itself
    shared::TextInput input;
    shared::FailureLatch latch;  // a failed read ends this file only
    input.ShareLatch(&latch);
    if (!input.OpenFile(path).ok()) return;
    ++readings;
    const std::uint32_t outer_file = reading.file();
    reading.SetFile(reading.AddIncludedFile(path));
    open.push_back(path);
    SourceScanner scanner(input, discard, *converter, *settings);
    scanner.SetObserver(&reading);
    scanner.Run();
    bytes += input.Offset();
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
  s.readings = 0;
  s.bytes = 0;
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
