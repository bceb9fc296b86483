// The scanner against rows of hand-written expectations, and against a
// recursive transcription of the scanning rules on random inputs.
#include "recaser/scanner.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/conversion.h"
#include "recaser/convert_text.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/text_file.h"

namespace recaser {
namespace {

// An empty table with every class upper-cased: each word that reaches
// conversion comes out in capitals, so the output shows what was converted.
struct UpperCaseHarness {
  std::array<std::uint8_t, shared::kRecordSize> record{};
  WorkingTable table;
  shared::ConversionSettings settings;
  std::string printed;
  shared::Console console{&printed};
  IdentifierConverter converter{table, settings, console};
  runs::Form form = runs::BestForm();

  UpperCaseHarness(bool paren, bool brace) {
    shared::InitIdentifierTable(record);
    (void)table.Load(record);
    settings.Actions = {1, 1, 1, 1};
    settings.ParenComments = paren;
    settings.BraceComments = brace;
  }

  // The scanner alone: it stops at a Ctrl-Z, whose copying is the
  // conversion entry point's.
  std::string Convert(const std::string& source, std::size_t chunk = SIZE_MAX) {
    shared::TextInput input;
    input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()}, chunk);
    std::string result;
    shared::StringSink sink(&result);
    shared::TextOutput output;
    output.Open(sink, "memory");
    SourceScanner scanner(input, output, converter, settings);
    scanner.SetBlockForm(form);
    scanner.Run();
    output.Drain();
    return result;
  }
};

struct Row {
  const char* source;
  bool paren;
  bool brace;
  const char* expected;
};

const Row kRows[] = {
    // Code: words converted, everything else copied.
    {"begin end.\r\n", 1, 0, "BEGIN END.\r\n"},
    {"x:=$ff00+#$0d+1.5e10;", 1, 0, "X:=$FF00+#$0D+1.5E10;"},
    {"@foo _1 1_", 1, 0, "@FOO _1 1_"},
    {"a\xff"
     "b a\xc8"
     "b",
     1, 0,
     "A\xff"
     "B A\xc8"
     "B"},
    {"'it''s' x 'a{b' y", 1, 0, "'it''s' X 'a{b' Y"},
    {"'{' a", 1, 0, "'{' A"},
    // A literal ends at a line end.
    {"s := 'abc\r\ndef", 1, 0, "S := 'abc\r\nDEF"},
    {"'abc\ndef' x", 1, 0, "'abc\nDEF' x"},
    // Comments with and without parsing.
    {"{ a } b", 1, 0, "{ a } B"},
    {"{ a } b", 1, 1, "{ A } B"},
    {"(* a*) b", 1, 0, "(* A*) B"},
    {"(* a*) b", 0, 0, "(* a*) B"},
    {"(* a *) { b } c", 1, 0, "(* A *) { b } C"},
    {"(* a *) { b } c", 0, 1, "(* a *) { B } C"},
    {"{(} x } y", 1, 0, "{(} x } Y"},
    {"{(} x } y", 1, 1, "{(} X } Y"},
    {"(***) a (**) b", 1, 0, "(***) A (**) B"},
    {"(* { *) } *) a", 0, 0, "(* { *) } *) A"},
    {"(* a { b *) c } d *) e", 1, 0, "(* A { b *) c } D *) E"},
    {"{ a (* b } c *) d } e", 0, 1, "{ A (* b } c *) D } E"},
    // An apostrophe in a parsed comment ends its literal at the closer.
    {"{ don't } x", 1, 1, "{ DON't } X"},
    {"{ don't } x", 1, 0, "{ don't } X"},
    {"(* it's *) x", 1, 0, "(* IT's *) X"},
    // Openers of a comment's own kind are text, parsed or not.
    {"{ a { b } c", 1, 1, "{ A { B } C"},
    {"{ a { b } c", 1, 0, "{ a { b } C"},
    {"(* a (* b *) c", 1, 0, "(* A (* B *) C"},
    {"(* a (*) b", 1, 0, "(* A (*) B"},
    {"{ a ((* b *) c } d", 1, 1, "{ A ((* B *) C } D"},
    // Directives.
    {"{$r+,i-,s+} a", 1, 0, "{$R+,I-,S+} A"},
    {"{$r+, i-}", 1, 0, "{$R+, i-}"},
    {"{ $r+}", 1, 0, "{ $r+}"},
    {"{$i file.inc} a", 1, 0, "{$I file.inc} A"},
    {"{$i file.inc} a", 1, 1, "{$I file.inc} A"},
    {"{$R MyRes}", 1, 1, "{$R MyRes}"},
    {"(*$I MyDefs.INC*) x", 1, 0, "(*$I MyDefs.INC*) X"},
    {"{$l a*)b c}", 1, 1, "{$L a*)B C}"},
    {"{$Ifile.inc}", 1, 0, "{$IFILE.inc}"},
    // The long forms name a file as $I, $L and $R do.
    {"{$include file.inc} a", 1, 1, "{$INCLUDE file.inc} A"},
    {"(*$Resource My.res*) a", 1, 0, "(*$RESOURCE My.res*) A"},
    {"{$link a.o b}", 1, 1, "{$LINK a.o B}"},
    {"{$include}{$include:x}", 1, 1, "{$INCLUDE}{$INCLUDE:X}"},
    {"{$includepath x.inc}", 1, 1, "{$INCLUDEPATH X.INC}"},
    // A unit name is one word whatever its letter case.
    {"{$o myunit}", 1, 0, "{$O MYUNIT}"},
    {"{$o MyUnit.x}", 1, 0, "{$O MYUNIT.X}"},
    {"{$ifdef ver60} {$else} {$endif}", 1, 0, "{$IFDEF VER60} {$ELSE} {$ENDIF}"},
    {"{$ifopt n+}", 1, 0, "{$IFOPT N+}"},
    {"{$define debug yes}", 1, 0, "{$DEFINE DEBUG yes}"},
    {"{$m 16384,0,655360}", 1, 0, "{$M 16384,0,655360}"},
    {"{$c moveable preload}", 1, 0, "{$C MOVEABLE preload}"},
    {"{$c fixed preload}", 1, 0, "{$C FIXED preload}"},
    {"{$} {$ r+} {$1}", 1, 0, "{$} {$ r+} {$1}"},
    {"{$$r+}", 1, 0, "{$$R+}"},
    {"{$a+$b-}", 1, 0, "{$A+$B-}"},
    {"(*$i-*) a", 1, 0, "(*$I-*) A"},
    {"{ (*$i-*) }", 1, 0, "{ (*$I-*) }"},
    // A line comment runs to its line end, copied as it stands: a quote or
    // an opener in it starts nothing.
    {"x := 1; // Don't {Read} (*it*)\r\ny", 1, 1, "X := 1; // Don't {Read} (*it*)\r\nY"},
    {"a // b\nc // d\re", 1, 0, "A // b\nC // d\rE"},
    {"(//x\ny", 1, 0, "(//x\nY"},
    {"a//b", 1, 0, "A//b"},
    {"a//", 1, 0, "A//"},
    {"a/", 1, 0, "A/"},
    {"a / b /(* c *) d", 1, 0, "A / B /(* C *) D"},
    {"'//' a", 1, 0, "'//' A"},
    // Inside other comments "//" is text, and their closers still end them.
    {"{ a // b } c", 1, 1, "{ A // B } C"},
    {"{ a // b } c", 1, 0, "{ a // b } C"},
    {"(* a // b *) c", 1, 0, "(* A // B *) C"},
    {"{$i a//b} c", 1, 0, "{$I a//b} C"},
    // "&" right before a word escapes it; before anything else it is an
    // operator character.
    {"&begin &Type &dX x", 1, 0, "&begin &Type &dX X"},
    {"mov &DX,0; mov dx,&17", 1, 0, "MOV &DX,0; MOV DX,&17"},
    {"&&x & y &_z &@w", 1, 0, "&&x & Y &_z &@w"},
    {"&ab", 1, 0, "&ab"},
    {"a&", 1, 0, "A&"},
    {"{ &x } &y '&z' (* &w *)", 1, 1, "{ &X } &y '&z' (* &W *)"},
    // The input ends anywhere: everything read is written once.
    {"a{", 1, 0, "A{"},
    {"a(", 1, 0, "A("},
    {"(*", 1, 0, "(*"},
    {"{$", 1, 0, "{$"},
    {"{$ifdef deb", 1, 0, "{$IFDEF DEB"},
    {"{$i", 1, 0, "{$I"},
    {"ab", 1, 0, "AB"},
    {"'ab", 1, 0, "'ab"},
    {"", 1, 0, ""},
    {"end.\r\n\r\n  ", 1, 0, "END.\r\n\r\n  "},
};

TEST(ScannerTest, Rows) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.source);
    UpperCaseHarness harness(row.paren, row.brace);
    EXPECT_EQ(harness.Convert(row.source), row.expected);
  }
}

// Regions between a comment that says "recaser: off" and one that says
// "recaser: on" are copied as written; the markers themselves too.
const Row kRegionRows[] = {
    // The three kinds of comment, as markers of either end.
    {"a { recaser: off } b { recaser: on } c", 1, 1, "A { recaser: off } b { recaser: on } C"},
    {"a (* recaser: off *) b (* recaser: on *) c", 1, 1,
     "A (* recaser: off *) b (* recaser: on *) C"},
    {"a // recaser: off\r\nb\r\n// recaser: on\r\nc", 1, 1,
     "A // recaser: off\r\nb\r\n// recaser: on\r\nC"},
    {"{recaser:off}b//Recaser:On\nc(*RECASER:OFF*)d", 0, 0,
     "{recaser:off}b//Recaser:On\nC(*RECASER:OFF*)d"},
    {"// recaser: off\rb\n//recaser: on", 0, 0, "// recaser: off\rb\n//recaser: on"},
    // Any letter case; spaces and tabs before, after and around the colon.
    {"{ ReCaSeR : oFf } b", 1, 1, "{ ReCaSeR : oFf } b"},
    {"{\t recaser\t :\t off \t} b", 1, 1, "{\t recaser\t :\t off \t} b"},
    {"(*recaser  :  off*) b", 1, 1, "(*recaser  :  off*) b"},
    {"//\trecaser:off\t\r\nb", 1, 1, "//\trecaser:off\t\r\nb"},
    // Other text is no marker: its words are converted as in any comment.
    {"{ recaser: off please } b", 1, 1, "{ RECASER: OFF PLEASE } B"},
    {"{ recaser off } { recaser: } {: off} b", 1, 1, "{ RECASER OFF } { RECASER: } {: OFF} B"},
    {"{ recaser: of } { recaser: offline } { recasers: on } b", 1, 1,
     "{ RECASER: OF } { RECASER: OFFLINE } { RECASERS: ON } B"},
    {"{ recaser_1: off } {recaser:on_} (* recaser::off *) b", 1, 1,
     "{ RECASER_1: OFF } {RECASER:ON_} (* RECASER::OFF *) B"},
    {"{ recaser: off\r\n} { recaser\n: off } b", 1, 1, "{ RECASER: OFF\r\n} { RECASER\n: OFF } B"},
    {"{ recaser: off } b", 1, 0, "{ recaser: off } b"},
    {"{ recaser: of } b", 1, 0, "{ recaser: of } B"},
    {"{$recaser: off} b", 1, 1, "{$RECASER: OFF} B"},
    {"(* recaser: off **) (* recaser: off * ) b", 1, 1,
     "(* RECASER: OFF **) (* RECASER: OFF * ) B"},
    {"(* recaser: off } b", 1, 1, "(* RECASER: OFF } B"},
    {"// recaser: off x\nb", 1, 1, "// recaser: off x\nB"},
    // In a string or inside another comment a marker is no marker.
    {"s := '{ recaser: off }'; b", 1, 1, "S := '{ recaser: off }'; B"},
    {"(* { recaser: off } *) b", 0, 0, "(* { recaser: off } *) B"},
    {"(* { recaser: off } *) b", 1, 1, "(* { RECASER: OFF } *) B"},
    {"{ (* recaser: off *) } b", 0, 0, "{ (* recaser: off *) } B"},
    {"{ { recaser: off } b", 0, 0, "{ { recaser: off } B"},
    {"{ // recaser: off\n} b", 0, 0, "{ // recaser: off\n} B"},
    {"// { recaser: off }\nb", 0, 0, "// { recaser: off }\nB"},
    {"{$i x}{ recaser: off }b", 0, 0, "{$I x}{ recaser: off }b"},
    // ... nor inside a region: only a marker in code ends it.
    {"{recaser:off} s := '{recaser:on}'; b {recaser:on} c", 1, 1,
     "{recaser:off} s := '{recaser:on}'; b {recaser:on} C"},
    {"{recaser:off} (* {recaser:on} *) b // {recaser:on}\nc {recaser:on} d", 0, 0,
     "{recaser:off} (* {recaser:on} *) b // {recaser:on}\nc {recaser:on} D"},
    // An "off" without "on" runs to the end; directives in it stay too.
    {"a { recaser: off } begin {$ifdef debug} writeln {$i-} end.\r\n", 1, 1,
     "A { recaser: off } begin {$ifdef debug} writeln {$i-} end.\r\n"},
    // Regions do not nest: the first "on" ends one; a stray "on" is copied.
    {"{recaser:off} a {recaser:off} b {recaser:on} c {recaser:on} d", 1, 1,
     "{recaser:off} a {recaser:off} b {recaser:on} C {recaser:on} D"},
    {"a {Recaser:ON} b", 1, 1, "A {Recaser:ON} B"},
    // The text ends in a marker, or in what might have been one.
    {"a // recaser: off", 1, 1, "A // recaser: off"},
    {"a { recaser: off", 1, 1, "A { RECASER: OFF"},
    {"a (* recaser: off *", 1, 1, "A (* RECASER: OFF *"},
    {"a { recas", 1, 1, "A { RECAS"},
    {"a { recas", 1, 0, "A { recas"},
    {"{ recaser: off }", 1, 1, "{ recaser: off }"},
};

TEST(ScannerTest, Regions) {
  for (const Row& row : kRegionRows) {
    SCOPED_TRACE(row.source);
    UpperCaseHarness harness(row.paren, row.brace);
    EXPECT_EQ(harness.Convert(row.source), row.expected);
  }
}

TEST(ScannerTest, StopsAtCtrlZ) {
  UpperCaseHarness harness(1, 0);
  EXPECT_EQ(harness.Convert(std::string("ab\x1a"
                                        "cd",
                                        5)),
            "AB");
}

TEST(ScannerTest, CountsEveryKindOfLineEnd) {
  UpperCaseHarness harness(1, 0);
  std::uint64_t lines = 0;
  testing::ConvertText("a\r\nb\nc\rd\r\n\n", harness.table, harness.settings, harness.console,
                       &lines);
  EXPECT_EQ(lines, 5);
}

TEST(ScannerTest, DeepNestingAndLongDirectivesUseNoStack) {
  auto repeat = [](std::string text, std::string_view piece) {
    for (int i = 0; i < 1000000; ++i) text.append(piece);
    return text;
  };
  for (bool parse : {false, true}) {
    UpperCaseHarness harness(parse, parse);
    const std::string nest = repeat("", "{(*");
    EXPECT_EQ(harness.Convert(nest), nest);
    for (const std::string& source :
         {repeat("{$", "a+,"), repeat("{", "$a+"), repeat("{$", "c ")}) {
      EXPECT_EQ(shared::LowerCopy(harness.Convert(source)), shared::LowerCopy(source));
    }
  }
}

}  // namespace
}  // namespace recaser

#include "recaser/reference_scanner.h"

namespace recaser {
namespace {

// Around region markers and what is nearly one, read whole and in pieces.
TEST(ScannerTest, RegionsAgreeWithRecursiveRules) {
  static constexpr std::string_view kAlphabet = "{}()*$'ab cC+.:\t\r\n\x1a_//&1";
  static const std::vector<std::string> kTokens = {"{ recaser: off }",
                                                   "{RECASER:ON}",
                                                   "(* Recaser : off *)",
                                                   "(*recaser:on*)",
                                                   "// recaser: off",
                                                   "//recaser:on",
                                                   "{\trecaser\t:\toff\t}",
                                                   "recaser",
                                                   " recaser:",
                                                   ": off",
                                                   ":on",
                                                   "{ recaser: of",
                                                   "(* recaser: on *",
                                                   "{$recaser:off}",
                                                   "begin",
                                                   "'{recaser:on}'",
                                                   "recaser: on}"};
  std::mt19937 random(2026);
  for (int round = 0; round < 20000; ++round) {
    std::string source;
    const int pieces = static_cast<int>(random() % (round % 8 == 0 ? 120 : 30));
    for (int i = 0; i < pieces; ++i) {
      if (random() % 3 == 0) {
        source += kTokens[random() % kTokens.size()];
      } else {
        source += kAlphabet[random() % kAlphabet.size()];
      }
    }
    const bool paren = random() & 1, brace = random() & 2;
    UpperCaseHarness harness(paren, brace);
    auto upper = [&](std::string& w) { harness.converter.ConvertIdentifier(w); };
    auto dollar = [&](std::string& w) { harness.converter.ConvertDollarWord(w); };
    testing::ReferenceScanner reference(source, paren, brace, upper, dollar);
    const std::string expected = reference.Run();
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1} + random() % 7}) {
      ASSERT_EQ(harness.Convert(source, chunk), expected)
          << "source: " << source << " paren " << paren << " brace " << brace << " chunk " << chunk;
    }
  }
}

TEST(ScannerTest, AgreesWithRecursiveRulesOnRandomInput) {
  static constexpr std::string_view kAlphabet = "{}()*$'ab cCiIoO+-,.\r\n\x1a_@R//&&1";
  std::mt19937 random(12345);
  for (int round = 0; round < 100000; ++round) {
    // Now and then long enough for code to be taken sixty-four bytes at a time.
    std::string source(random() % (round % 8 == 0 ? 400 : 40), ' ');
    for (char& c : source) c = kAlphabet[random() % kAlphabet.size()];
    const bool paren = random() & 1, brace = random() & 2;
    UpperCaseHarness harness(paren, brace);
    auto upper = [&](std::string& w) { harness.converter.ConvertIdentifier(w); };
    auto dollar = [&](std::string& w) { harness.converter.ConvertDollarWord(w); };
    testing::ReferenceScanner reference(source, paren, brace, upper, dollar);
    const std::string expected = reference.Run();
    ASSERT_EQ(harness.Convert(source), expected)
        << "source: " << source << " paren " << paren << " brace " << brace;
  }
}

// Mostly statements, as real code is, so that blocks of sixty-four bytes are
// taken whole or cut by a string, a comment or a word running on; in every
// form of the block classifier, read whole and in pieces.
TEST(ScannerTest, EveryBlockFormAgreesWithRecursiveRules) {
  static const std::vector<std::string> kTokens = {"begin",
                                                   "x1",
                                                   "Writeln",
                                                   "@p",
                                                   "_a",
                                                   "12",
                                                   "$ff",
                                                   " ",
                                                   " ",
                                                   "  ",
                                                   ":=",
                                                   ";",
                                                   "\r\n",
                                                   "\n",
                                                   "\r",
                                                   "\t",
                                                   "'s'",
                                                   "'it''s'",
                                                   "'{'",
                                                   "'a",
                                                   "{ c }",
                                                   "{c}",
                                                   "{(x}",
                                                   "{(*a*)}",
                                                   "{$i-}",
                                                   "{ recaser: off }",
                                                   "{recaser:on}",
                                                   "(* c *)",
                                                   "(*c*)",
                                                   "(**)",
                                                   "(*)",
                                                   "(*$i-*)",
                                                   "(* recaser: on *)",
                                                   "(* 'c' *)",
                                                   "(* {c} *)",
                                                   "(x)",
                                                   "// c\r\n",
                                                   "/",
                                                   "&begin",
                                                   "&",
                                                   "\x1a",
                                                   "*",
                                                   "}",
                                                   ")"};
  std::mt19937 random(64);
  for (const runs::Form form : {runs::Form::Scalar, runs::Form::Sse2, runs::Form::Avx2}) {
    if (!runs::HasForm(form)) continue;
    for (int round = 0; round < 20000; ++round) {
      std::string source;
      const std::size_t size = random() % 700;
      // Now and then a long word, which no block holds.
      while (source.size() < size) {
        source += random() % 200 == 0 ? std::string(70 + random() % 60, 'w')
                                      : kTokens[random() % (round % 4 == 0 ? kTokens.size() : 17)];
      }
      const bool paren = random() & 1, brace = random() & 2;
      UpperCaseHarness harness(paren, brace);
      harness.form = form;
      auto upper = [&](std::string& w) { harness.converter.ConvertIdentifier(w); };
      auto dollar = [&](std::string& w) { harness.converter.ConvertDollarWord(w); };
      testing::ReferenceScanner reference(source, paren, brace, upper, dollar);
      const std::string expected = reference.Run();
      for (const std::size_t chunk : {SIZE_MAX, std::size_t{1} + random() % 200}) {
        ASSERT_EQ(harness.Convert(source, chunk), expected)
            << "source: " << source << " paren " << paren << " brace " << brace << " chunk "
            << chunk << " form " << static_cast<int>(form);
      }
    }
  }
}

}  // namespace
}  // namespace recaser
