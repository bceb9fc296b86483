// The declaration recogniser against a table of fragments and the names each
// declares.
#include "recaser/declarations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "recaser/builtin_record.h"
#include "recaser/code_block.h"
#include "recaser/conversion.h"
#include "recaser/scanner.h"
#include "recaser/working_table.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/platform.h"
#include "shared/text_file.h"
#include "test_util.h"

namespace recaser {
namespace {

// The names `source` declares, separated by blanks; each must be found at
// its offset, as the conversion keeps it there.
std::string Declared(const std::string& source, const shared::ConversionSettings& settings,
                     std::size_t chunk = SIZE_MAX) {
  shared::TextInput input;
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()}, chunk);
  const DeclaredNames names = DeclarationReader().Find(input, settings);
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!joined.empty()) joined += ' ';
    joined += names[i];
    if (names.Offset(i) != kNoSite) {
      EXPECT_EQ(source.substr(names.Offset(i), names[i].size()), names[i]);
    }
  }
  return joined;
}

// Writes what the scanner shows an observer: words, and other characters of
// code, each followed by a blank.
struct TokenDump final : TokenObserver {
  std::string text;
  void Word(std::string_view word, bool escaped, std::uint64_t) override {
    ((text += escaped ? "&" : "") += word) += ' ';
  }
  void Symbol(std::uint8_t c) override { (text += static_cast<char>(c)) += ' '; }
};

struct Observed {
  std::string tokens;  // what the observer saw
  std::size_t table_used = 0;
};

// Scans `source`, handed out `chunk` bytes at a time, into `observer`,
// with the block form `form` where one is given.
void ScanInto(const std::string& source, WorkingTable& table,
              const shared::ConversionSettings& settings, std::size_t chunk,
              TokenObserver& observer, std::optional<runs::Form> form = std::nullopt) {
  std::string printed;
  shared::Console console(&printed);
  IdentifierConverter converter(table, settings, console);
  shared::TextInput input;
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()}, chunk);
  std::string written;  // of no use with an observer
  shared::StringSink sink(&written);
  shared::TextOutput output;
  output.Open(sink, "memory");
  SourceScanner scanner(input, output, converter, settings);
  if (form) scanner.SetBlockForm(*form);
  scanner.SetObserver(&observer);
  scanner.Run();
  output.Drain();
}

// Scans `source`, handed out `chunk` bytes at a time, with an observer.
Observed Observe(const std::string& source, const shared::ConversionSettings& settings,
                 std::size_t chunk, std::size_t* table_used_before = nullptr) {
  static const auto record = testing::BuiltinRecord();
  WorkingTable table;
  EXPECT_TRUE(table.Load(record).ok());
  if (table_used_before != nullptr) *table_used_before = table.UsedSize();
  Observed seen;
  TokenDump dump;
  ScanInto(source, table, settings, chunk, dump);
  seen.tokens = dump.text;
  seen.table_used = table.UsedSize();
  return seen;
}

// The recogniser sees the code as the converter does; while it looks, the
// table learns nothing. Code taken in bulk
// from a buffer and code that a buffer's end cuts up are seen alike.
TEST(DeclarationsTest, ObserverSeesTheCodeOnly) {
  const std::string source =
      "x:=f('a{b',y)(*c d*){e}{$I-}(*$DEFINE Z*)( z @w)/&Type&17;// r s\r\n'open\r\n"
      "(* 'a{' b *)v{ (* '}' *) c (d) '*)' e}u{ 'f\r\n}' q\x1a tail";
  shared::ConversionSettings settings;
  settings.BraceComments = 1;
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    std::size_t used = 0;
    const Observed seen = Observe(source, settings, chunk, &used);
    EXPECT_EQ(seen.tokens, "x : = f ( ' , y ) ( z @w ) / &Type & 1 7 ; ' v u ' ");
    EXPECT_EQ(seen.table_used, used);
  }
}

// Random code cut into buffers anywhere shows the observer the same tokens,
// and declares the same names, as code in one buffer.
TEST(DeclarationsTest, ObserverSeesTheSameTokensWhereverBuffersEnd) {
  const std::vector<std::string> pieces = {
      "A",         "bc",    "_9",   "@x",     "&",    "&end",  "(",    "(*",  "*)",  "*",     "{",
      "}",         "{$I+}", "/",    "//",     "'",    "''",    "'s'",  ":",   "=",   ";",     " ",
      "\t",        "\r",    "\n",   "\r\n",   "\xff", "\x80",  "\x1a", ")",   "var", "begin", "end",
      "procedure", "type",  "case", "record", ",",    "class", "12",   "$0F", "1e5", "Alpha7"};
  std::mt19937 random(14);
  for (int i = 0; i < 3000; ++i) {
    std::string source;
    const int length = 1 + static_cast<int>(random() % 120);
    for (int k = 0; k < length; ++k) source += pieces[random() % pieces.size()];
    shared::ConversionSettings settings;
    settings.BraceComments = static_cast<std::uint8_t>(random() % 2);
    settings.ParenComments = static_cast<std::uint8_t>(random() % 2);
    SCOPED_TRACE(source);
    const Observed whole = Observe(source, settings, SIZE_MAX);
    const Observed cut = Observe(source, settings, 1 + random() % 4);
    ASSERT_EQ(whole.tokens, cut.tokens);
    ASSERT_EQ(Declared(source, settings), Declared(source, settings, 1 + random() % 4));
  }
}

// An observer that changes what it wants as it goes, as the recogniser
// does, and writes down only what it wants: what the scanner spares it must
// be what it does not want.
struct ChangingWants final : TokenObserver {
  static const WordSet kWords;
  std::string text;
  std::uint32_t seen = 0;
  void Word(std::string_view word, bool escaped, std::uint64_t offset) override {
    const std::size_t n = word.size();
    if (!(word_lengths >> (n < 31 ? n : 31) & 1)) return;
    if (words != nullptr && n <= 8) {
      std::string padded(word);
      padded.resize(n + 8);
      if (!words->MayHold(reinterpret_cast<const std::uint8_t*>(padded.data()), n)) return;
    }
    (((text += escaped ? "&" : "") += word) += '@') += std::to_string(offset) + ' ';
    Next();
  }
  void Include(std::string_view name) override { ((text += "<include ") += name) += "> "; }
  void Symbol(std::uint8_t c) override {
    if (!wants_symbols) return;
    (text += static_cast<char>(c)) += ' ';
    Next();
  }
  void Next() {
    // A mix of what the recogniser asks for, changing every few tokens.
    const std::uint32_t h = ++seen * 2654435761u >> 24;
    wants_symbols = (h & 3) != 0;
    word_lengths = (h & 4) != 0 ? ~std::uint32_t{0} : 1u << 3 | 1u << 4 | 1u << 5 | 1u << 31;
    words = (h & 24) == 0 ? &kWords : nullptr;
  }
};
const WordSet ChangingWants::kWords{"end", "try", "asm", "case", "begin", "a"};

std::string ObserveChanging(const std::string& source, const shared::ConversionSettings& settings,
                            std::size_t chunk, runs::Form form) {
  WorkingTable table;
  ChangingWants observer;
  ScanInto(source, table, settings, chunk, observer, form);
  return observer.text;
}

// Long random code, taken in blocks by each form of the classifier, shows an
// observer whose wants change the same tokens as code handed out a few
// bytes at a time, which no block takes: comments and strings that end in a
// block or run past it, directives, region markers, escaped words, digits
// before letters, and a Ctrl-Z after anything.
TEST(DeclarationsTest, BlocksShowWhatTheTokenRulesShow) {
  // Split at "|", which none of them holds.
  std::vector<std::string> pieces;
  const std::string all =
      "A|bc|_9|@x|&|&end|(|(*|*)|*|{|}|{$I+}|(*$R-*)|/|//|'|'s'|:|;| |   |\t|\r\n|\n|\r|\xff|"
      "\x80|)|end|Begin|CASE|try|asm|0Fend|12|{ c }|(* c *)|// c\r\n|{ ( }|(* { *)|(**)|{}|"
      "{recaser: off}|(* recaser: on *)|//recaser: off\n|'a}b'|'(*'|x1end|beginning|"
      "ImplementationX|\x1a|{$IFDEF X}|(*$ENDIF*)|{$I a.inc}|{$include b}|(*$INCLUDE c*)|"
      "{$R+,I d}|{$c i e}|{$i+}|{ (see x) }|{ (} }|{ ((* x *) }|(* (see) *)|{$L a(}|"
      "{$L x.obj}|{$M 1,2}|(*$R+*)|{$A+,B-}|{$C MOVEABLE I f}";
  for (std::size_t from = 0, bar; from <= all.size(); from = bar + 1) {
    bar = std::min(all.find('|', from), all.size());
    pieces.push_back(all.substr(from, bar - from));
  }
  // Each of these at every place in a block, last bytes too.
  for (const std::string tail :
       {"(\x1a", "/\x1a", "&\x1a", "&xy;", "12ab;", "{ c }", "(* c *)", "(*)*)", "'s';", "'s\r\n",
        "// c\n", "{$I-}", "x\x1a", "{$IFDEF A}", "{$I x}", "{ (a) }", "{ (} }"}) {
    for (std::size_t place = 0; place < 4 * 140; ++place) {
      // Its own wants at each place, as they change with the tokens before.
      const std::string source = "var A: Integer; " + std::string(place / 140, ';') +
                                 std::string(place % 140, ' ') + tail + " end;";
      SCOPED_TRACE(source);
      if (place < 140) {
        ASSERT_EQ(Observe(source, {}, SIZE_MAX).tokens, Observe(source, {}, 1).tokens);
      }
      for (const runs::Form form : {runs::Form::Scalar, runs::Form::Sse2, runs::Form::Avx2}) {
        if (!runs::HasForm(form)) continue;
        ASSERT_EQ(ObserveChanging(source, {}, SIZE_MAX, form),
                  ObserveChanging(source, {}, 1, runs::Form::Scalar));
      }
    }
  }
  std::mt19937 random(29);
  for (int i = 0; i < 2000; ++i) {
    std::string source;
    const int length = 1 + static_cast<int>(random() % 300);
    for (int k = 0; k < length; ++k) {
      const std::string& piece = pieces[random() % pieces.size()];
      // A Ctrl-Z ends the text: seldom, so that most texts run long.
      if (piece == "\x1a" && random() % 8 != 0) continue;
      source += piece;
    }
    shared::ConversionSettings settings;
    settings.BraceComments = static_cast<std::uint8_t>(random() % 2);
    settings.ParenComments = static_cast<std::uint8_t>(random() % 2);
    SCOPED_TRACE(source);
    const std::string expected =
        ObserveChanging(source, settings, 1 + random() % 4, runs::Form::Scalar);
    for (const runs::Form form : {runs::Form::Scalar, runs::Form::Sse2, runs::Form::Avx2}) {
      if (!runs::HasForm(form)) continue;
      ASSERT_EQ(ObserveChanging(source, settings, SIZE_MAX, form), expected)
          << static_cast<int>(form);
    }
  }
}

struct Row {
  const char* source;
  const char* declared;  // the names, in order, separated by blanks
};

const Row kRows[] = {
    // Headings.
    {"program Hello; begin end.", "Hello"},
    {"program Hello(Input, Output); var X: Integer; begin end.", "Hello X"},
    {"unit MyUnit; interface implementation end.", "MyUnit"},
    {"unit Fcl.Base; interface end.", "Fcl Base"},
    {"library Lib; exports F; begin end.", "Lib"},
    {"package Pkg; requires Rtl; contains A in 'a.pas'; end.", "Pkg"},
    {"{$mode objfpc} (* x *) Unit Later; end.", "Later"},
    // Only the first word of a source is a heading; "package" is a name too.
    {"package := 1;", ""},
    {"x := 1; program P;", ""},
    // Routines, their parameters, and no qualified name.
    {"procedure DoIt; begin end;", "DoIt"},
    {"function Max(A, B: Integer): Integer; begin end;", "Max A B"},
    {"procedure P(const A, B: Integer; var C; out D; constref E; F: array of const);",
     "P A B C D E F"},
    {"procedure P(X: Integer = 5; Y: TPoint = (X: 1; Y: 2));", "P X Y"},
    {"procedure TFoo.Bar(Value: Integer); begin end;", "Value"},
    {"function TFoo.TInner.Baz: Integer; begin end;", ""},
    {"constructor TFoo.Create(AOwner: TComponent); begin inherited Create(AOwner) end;", "AOwner"},
    {"class function TFoo.New: TFoo; begin end;", ""},
    {"procedure P; forward; procedure Q; external 'lib' name 'q';", "P Q"},
    {"operator + (A, B: TVec) R: TVec; begin end;", "A B"},
    {"operator := (A: Integer) R: TVec; begin end;", "A"},
    // Sections.
    {"var A, B: Integer; C: string = 'x';", "A B C"},
    {"threadvar T: Integer;", "T"},
    {"const Max = 10; Name = 'n'; Pi2: Real = 6.28;", "Max Name Pi2"},
    {"const Arr: array[0..1] of TRec = ((A: 1; B: 2), (A: 3; B: 4));", "Arr"},
    {"resourcestring SHello = 'Hello'; SBye = 'Bye';", "SHello SBye"},
    {"label 10, Done, 20;", "Done"},
    {"label Done; var X: Integer;", "Done X"},
    {"type TInt = Integer; PInt = ^TInt; TRange = 1..10;", "TInt PInt TRange"},
    {"type TProc = procedure(Sender: TObject; var Done: Boolean) of object;", "TProc Sender Done"},
    {"type TFunc = function(X: Real): Real; cdecl; TNext = Integer;", "TFunc X TNext"},
    {"var F: procedure(A: Integer); cdecl; G: Integer;", "F A G"},
    {"type TList<T> = class Items: T; end; generic TMap<K, V> = record end;", "TList Items TMap"},
    // Enumerations.
    {"type TColor = (Red, Green, Blue);", "TColor Red Green Blue"},
    {"type TE = (eA = 1, eB = 2, eC := 3);", "TE eA eB eC"},
    {"type TS = set of (sA, sB); TArr = array[0..1] of (aX, aY);", "TS sA sB TArr aX aY"},
    {"var Mode: (mRead, mWrite);", "Mode mRead mWrite"},
    {"type TR = (1 + 2)..5; TQ = (Low)..High;", "TR TQ"},
    {"const C = (A + B); D: TE = (eA);", "C D"},
    // Bodies, nested.
    {"type TRec = record X, Y: Integer; end;", "TRec X Y"},
    {"type TFoo = class(TObject)\n"
     "  private\n"
     "    FName: string;\n"
     "    FInner: record Kind: (kA, kB); Size: Integer end;\n"
     "    procedure SetName(const AValue: string);\n"
     "  public\n"
     "    constructor Create;\n"
     "    property Name: string read FName write SetName;\n"
     "    property Items[Index: Integer]: TItem read GetItem; default;\n"
     "  end;",
     "TFoo FName FInner Kind kA kB Size SetName AValue Create Name Items Index"},
    {"type TObj = object X: Integer; procedure Init; end; TBar = class end;", "TObj X Init TBar"},
    {"type IFoo = interface(IUnknown) ['{00000000-0000-0000-0000-000000000000}']\n"
     "  function Get: Integer; stdcall;\n"
     "end;",
     "IFoo Get"},
    {"type TFoo = class; TMeta = class of TFoo; TErr = class(Exception); TNext = Byte;",
     "TFoo TMeta TErr TNext"},
    {"type TFoo = class\n"
     "  strict private\n"
     "    type TInner = record A: Byte; end;\n"
     "    const Limit = 3;\n"
     "    class var Count: Integer;\n"
     "  published\n"
     "    class procedure Reset;\n"
     "    class property Total: Integer read Count;\n"
     "  end;",
     "TFoo TInner A Limit Count Reset Total"},
    {"type TV = record\n"
     "  case Tag: Integer of\n"
     "    0, 1: (I: Integer);\n"
     "    2: (R: Real; case Boolean of True: (B: Byte); False: (W: Word));\n"
     "end;\n"
     "var After: Integer;",
     "TV Tag I R B W After"},
    {"type TH = class helper for TObject procedure Hi; end; TN = Integer;", "TH Hi TN"},
    {"type TFoo = class procedure Paint; message WM_PAINT; function F: Integer; virtual; "
     "abstract; end;",
     "TFoo Paint F"},
    // A nested procedure, and sections of a routine.
    {"procedure Outer(A: Integer);\n"
     "var X: Integer;\n"
     "  procedure Inner(B: Integer);\n"
     "  const K = 1;\n"
     "  begin X := B + K end;\n"
     "begin Inner(A) end;",
     "Outer A X Inner B K"},
    // What never counts: uses, names in statements, comments, strings and
    // directives, and the declarations an unknown statement might hide.
    {"uses SysUtils, Classes in 'classes.pp';", ""},
    {"begin X := Y; Z: ; case X of A: Y := 1; end; end. var Q: Integer;", "Q"},
    {"var A: Integer; begin A := B; with C do D := E; end;", "A"},
    {"const S = 'var X: Integer;'; { var Y: Integer; } (* var Z: Integer; *)", "S"},
    {"var {$IFDEF FPC} A: Integer; {$ELSE} A: Longint; {$ENDIF} B: Byte;", "A A B"},
    {"var {$IFDEF FPC} A {$ELSE} B {$ENDIF}: Integer;", ""},
    {"{$DEFINE Debug} var V: Integer;", "V"},
    {"var A: Integer; asm mov ax, var end; var B: Integer;", "A B"},
    {"try Foo; except on E: Exception do Bar; end; var Later: Integer;", "Later"},
    {"unit U; interface type TA = class A1: Integer; begin end; B: Integer; implementation var "
     "C: Integer; end.",
     "U TA A1 C"},
    {"initialization X := 1; finalization Y := 2; end.", ""},
    {"var @X: Integer; Y.Z: Integer; W: Integer;", "W"},
    // Line comments, and keywords escaped as names.
    {"var A: Integer; // B: Integer;\r\n  C: Byte;", "A C"},
    {"var &Type, &begin: Integer; procedure &End(&Var: Integer);", "Type begin End Var"},
};

// Statements are taken in blocks of bytes: wherever a block ends, a word an
// "&" escapes, a word with digits in it and a string stay what they are.
TEST(DeclarationsTest, StatementsEndOnlyAtTheirEnd) {
  const shared::ConversionSettings settings;
  for (std::size_t pad = 0; pad < 140; ++pad) {
    const std::string source =
        "begin " + std::string(pad, ' ') +
        "&zzzzzzzzzzzzend; x1end := $0Fend + 'a end'; y(&end); var A: Integer;"
        " end; var B: Integer;";
    SCOPED_TRACE(pad);
    EXPECT_EQ(Declared(source, settings), "B");
  }
}

TEST(DeclarationsTest, FindsTheDeclaredNames) {
  shared::ConversionSettings settings;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.source);
    EXPECT_EQ(Declared(row.source, settings), row.declared);
  }
}

// Words in comments are converted when comment parsing is on, but never
// declare anything; a string inside such a comment ends at the comment's end,
// as it does for a conversion.
TEST(DeclarationsTest, ParsedCommentsDeclareNothing) {
  shared::ConversionSettings parsing;
  parsing.BraceComments = 1;
  parsing.ParenComments = 1;
  shared::ConversionSettings plain;
  plain.BraceComments = 0;
  plain.ParenComments = 0;
  const std::string source = "{ var A: Integer; } (* type T = B; *) { don't (* } var C: Byte;";
  EXPECT_EQ(Declared(source, parsing), "C");
  // Without parsing, "(*" opens a comment inside the brace comment, which the
  // "}" does not end.
  EXPECT_EQ(Declared(source, plain), "");
}

// Any sequence of tokens is taken without a crash or a hang, and only a word
// of code is ever declared. Nesting costs no stack.
TEST(DeclarationsTest, AnyTokensAreSafe) {
  const std::vector<std::string> vocabulary = {"type",
                                               "var",
                                               "const",
                                               "class",
                                               "record",
                                               "object",
                                               "interface",
                                               "end",
                                               "begin",
                                               "procedure",
                                               "function",
                                               "property",
                                               "case",
                                               "of",
                                               "asm",
                                               "uses",
                                               "private",
                                               "generic",
                                               "operator",
                                               "label",
                                               "initialization",
                                               "implementation",
                                               "finalization",
                                               "unit",
                                               "packed",
                                               "set",
                                               "try",
                                               "out",
                                               "for",
                                               "helper",
                                               "(",
                                               ")",
                                               "[",
                                               "]",
                                               ";",
                                               ":",
                                               "=",
                                               ",",
                                               ".",
                                               "<",
                                               ">",
                                               "+",
                                               "1",
                                               "Alpha",
                                               "Beta",
                                               "'var Gamma'",
                                               "{ var Delta }",
                                               "{$DEFINE Epsilon}"};
  const std::set<std::string> can_be_declared = {"Alpha",    "Beta", "private", "generic",
                                                 "operator", "out",  "helper",  "property"};
  std::mt19937 random(14);
  shared::ConversionSettings settings;
  for (int i = 0; i < 20000; ++i) {
    std::string source;
    const int length = 1 + static_cast<int>(random() % 60);
    for (int k = 0; k < length; ++k) source += vocabulary[random() % vocabulary.size()] + " ";
    SCOPED_TRACE(source);
    shared::TextInput input;
    input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
    for (const std::string& name : FindDeclarations(input, settings))
      ASSERT_TRUE(can_be_declared.count(name)) << name;
  }
  std::string deep = "type T = ";
  for (int k = 0; k < 100000; ++k) deep += "record A: (B, C); D: procedure(E: ";
  EXPECT_EQ(Declared(deep, settings).substr(0, 13), "T A B C D E A");
}

// The names found with the finder told to pass over what cannot change
// anything, and without.
std::string FoundWithSkipping(const std::string& source, bool skipping, std::size_t chunk) {
  static const auto record = testing::BuiltinRecord();
  WorkingTable table;
  EXPECT_TRUE(table.Load(record).ok());
  const shared::ConversionSettings settings;
  DeclarationFinder finder;
  finder.SetSkipping(skipping);
  ScanInto(source, table, settings, chunk, finder);
  const DeclaredNames names = finder.Finish();
  std::string found;
  for (std::size_t i = 0; i < names.size(); ++i)
    ((found += names[i]) += '@') += std::to_string(names.Offset(i)) + ' ';
  return found;
}

TEST(DeclarationsTest, PassingOverStatementsAndValuesFindsTheSameNames) {
  const std::vector<std::string> pieces = {"unit U;",
                                           "program P;",
                                           "interface",
                                           "implementation",
                                           "uses A, B;",
                                           "type",
                                           "var",
                                           "const",
                                           "threadvar",
                                           "resourcestring",
                                           "label 10, L;",
                                           "T = class(TObject)",
                                           "I = interface ['{GUID}']",
                                           "R = packed record",
                                           "O = object",
                                           "H = class helper for T",
                                           "generic G<K, V> = class",
                                           "C = class of T;",
                                           "private",
                                           "strict protected",
                                           "published",
                                           "property P[i: Integer]: Byte read F write F; default;",
                                           "property Q: T index 1 read F;",
                                           "procedure A(x: Integer; var y, z: string; const w);",
                                           "function F(a: Byte = 3): Integer;",
                                           "constructor Create; override;",
                                           "class procedure K;",
                                           "procedure T.M(s: string);",
                                           "operator + (a, b: T) r: T;",
                                           "E = (e1, e2 = 5, e3);",
                                           "S = (Low)..High;",
                                           "M = 1..9;",
                                           "TP = procedure(data: Pointer) of object;",
                                           "TF = function(S: string): Boolean;",
                                           "case Tag: Byte of",
                                           "0, 1: (f1: Byte; f2: (c1, c2));",
                                           "2: ();",
                                           "a, b: Integer;",
                                           "X: array[0..3] of Char = ('a', 'b', 'c', 'd');",
                                           "N = 5;",
                                           "W = 'str';",
                                           "begin",
                                           "end;",
                                           "end.",
                                           "end",
                                           "X := Y + F(1, [2]);",
                                           "case x of 1: Z; else W end;",
                                           "try",
                                           "except on E: Exception do;",
                                           "finally",
                                           "asm mov eax, [ebx] end;",
                                           "if a then",
                                           "else",
                                           "repeat",
                                           "until b;",
                                           "with p do",
                                           "while c do",
                                           "for i := 0 to 9 do",
                                           "initialization",
                                           "finalization",
                                           "&begin: Integer;",
                                           "{ comment }",
                                           "(* comment *)",
                                           "// line\n",
                                           "{$IFDEF X}",
                                           "'quoted ; end'",
                                           "(",
                                           ")",
                                           "[",
                                           "]",
                                           ";",
                                           ",",
                                           ":",
                                           "=",
                                           ".",
                                           "<",
                                           ">",
                                           "of",
                                           "record",
                                           "class",
                                           "procedure",
                                           "function",
                                           "Alpha",
                                           "Beta",
                                           "\r\n"};
  std::mt19937 random(27);
  for (int i = 0; i < 3000; ++i) {
    std::string source;
    const int length = 1 + static_cast<int>(random() % 80);
    for (int k = 0; k < length; ++k) (source += pieces[random() % pieces.size()]) += ' ';
    SCOPED_TRACE(source);
    const std::size_t chunk = random() % 2 == 0 ? SIZE_MAX : 1 + random() % 70;
    ASSERT_EQ(FoundWithSkipping(source, true, chunk), FoundWithSkipping(source, false, chunk));
  }
}

// Include files are found as the compiler finds them, from the including
// file's directory.
TEST(DeclarationsTest, IncludedFilesAreFoundAsTheCompilerFindsThem) {
  if (shared::kDosRules) GTEST_SKIP() << "paths of this test are POSIX paths";
  struct Case {
    const char* name;
    std::set<std::string> files;  // what exists
    const char* found;
  };
  const std::vector<Case> cases = {
      {"a", {"/src/a", "/src/a.inc"}, "/src/a"},
      {"a", {"/src/a.pas", "/src/a.pp", "/src/a.inc"}, "/src/a.inc"},
      {"a", {"/src/a.pas", "/src/a.pp"}, "/src/a.pp"},
      {"a", {"/src/a.pas"}, "/src/a.pas"},
      {"a.txt", {"/src/a.txt.inc"}, ""},  // a name with an extension gets no other
      {"A.INC", {"/src/a.inc"}, "/src/a.inc"},
      {"Sub\\T.Inc", {"/src/SUB/T.INC"}, "/src/SUB/T.INC"},
      {"../x.inc", {"/src/../x.inc"}, "/x.inc"},  // the full path answered
      {"/abs/Y.inc", {"/abs/y.inc"}, "/abs/y.inc"},
      {"b.", {"/src/b"}, "/src/b"},
      {"*.inc", {"/src/unit1.inc"}, "/src/unit1.inc"},
      {"missing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto exists = [&](const std::string& path) { return c.files.count(path) != 0; };
    EXPECT_EQ(FindIncludedFile(c.name, "/src/unit1.pas", exists), c.found);
  }
}

// The names `source` declares, with the files they are declared in, its
// include directives followed from `path`: handed out `chunk` bytes at a
// time, or read from the file at `path` when `chunk` is 0.
std::string FoundThrough(const std::string& source, const std::string& path, std::size_t chunk) {
  shared::TextInput input;
  if (chunk == 0) {
    test_util::WriteFile(path, source);
    EXPECT_TRUE(input.OpenFile(path).ok());
  } else {
    input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()}, chunk);
  }
  const shared::ConversionSettings settings;
  const DeclaredNames names = DeclarationReader().Find(input, settings, path);
  std::string found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint32_t file = names.FileOf(i);
    found += std::string(names[i]) + '@' + std::to_string(names.Offset(i)) + ' ' +
             (file == 0 ? "" : names.IncludedFiles()[file - 1]) + '\n';
  }
  return found;
}

// An include directive is followed alike wherever a buffer's end cuts it,
// so the names found do not depend on where reads happen to end.
TEST(DeclarationsTest, IncludesAreFollowedWhereverABufferEnds) {
  if (shared::kDosRules) GTEST_SKIP() << "paths of this test are POSIX paths";
  test_util::ScopedTempDir dir;
  test_util::WriteFile(dir.Join("a.inc"), "  TFromA = Byte;\n");
  std::filesystem::create_directory(dir.Join("sub"));
  test_util::WriteFile(dir.Join("sub/b one.inc"), "  TFromB = Word;\n");
  const std::string path = dir.Join("u.pas");
  const std::vector<std::string> directives = {"{$I a.inc}",
                                               "{$i   a}",
                                               "{$INCLUDE a.inc}",
                                               "(*$I a.inc*)",
                                               "{$Include\ta.inc }",
                                               "{$I 'sub/b one.inc'}",
                                               "(*$INCLUDE \"sub/b one.inc\"*)"};
  for (const std::string& directive : directives) {
    SCOPED_TRACE(directive);
    const std::string source = "unit u; interface type\n  T0 = Byte;\n" + directive +
                               "\n  T1 = Char;\nimplementation end.";
    const std::string whole = FoundThrough(source, path, SIZE_MAX);
    EXPECT_NE(whole.find("TFrom"), std::string::npos) << whole;
    for (std::size_t chunk = 1; chunk <= source.size(); ++chunk) {
      SCOPED_TRACE(chunk);
      ASSERT_EQ(FoundThrough(source, path, chunk), whole);
    }
    // A file's own buffer ending at each byte of the directive.
    const std::string head = "unit u; interface type\n";
    const std::string tail = directive + "\n  T1 = Char;\nimplementation end.";
    for (std::size_t before = 0; before <= directive.size() + 1; ++before) {
      SCOPED_TRACE(before);
      const std::string padded =
          head + std::string(shared::kLargeTextBufferSize - head.size() - before, ' ') + tail;
      ASSERT_EQ(FoundThrough(padded, path, 0), FoundThrough(padded, path, SIZE_MAX));
    }
  }
}

}  // namespace
}  // namespace recaser
