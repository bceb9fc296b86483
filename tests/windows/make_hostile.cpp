// Writes Pascal-like inputs that go for the scanner's edges: every kind of
// line end, both comment kinds nested and unclosed, directives, strings with
// doubled quotes and without an end, very long words, bytes above 127, NUL
// and Ctrl-Z. The same arguments always give the same bytes.
//
//   make_hostile OUT_DIR COUNT
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

// Some words occur in several spellings of the same letters, as "MyVar", "myvar" and "MYVAR". The
// draw goes by index, so adding, removing or moving an entry changes the generated files.
constexpr std::string_view kWords[] = {
    "begin", "END",       "Procedure",     "function",  "WriteLn", "writeln", "MyVar",
    "myvar", "MYVAR",     "absolute",      "Near",      "dx",      "Integer", "string",
    "if",    "THEN",      "else",          "record",    "case",    "of",      "asm",
    "mov",   "TObject",   "Self",          "inherited", "uses",    "Crt",     "Dos",
    "x",     "_under",    "a1b2",          "Ünï",       "var",     "const",   "type",
    "unit",  "interface", "implementation"};
// Openers and closers are drawn independently and joined without a separator, so comments and
// strings may stay open, and neighbours can merge: "(" followed by "*" opens a comment.
constexpr std::string_view kPieces[] = {"{",
                                        "}",
                                        "(*",
                                        "*)",
                                        "{$",
                                        "(*$",
                                        "'",
                                        "''",
                                        "#13",
                                        "$FF",
                                        "@",
                                        "@@",
                                        "^",
                                        ":=",
                                        ";",
                                        ".",
                                        "..",
                                        "(",
                                        ")",
                                        "[",
                                        "]",
                                        ",",
                                        "+",
                                        "-",
                                        "*",
                                        "/",
                                        "<>",
                                        "<=",
                                        "1.5e3",
                                        "0",
                                        "{$I FILE.INC}",
                                        "{$i+,r-}",
                                        "{$IFDEF Debug}",
                                        "{$ENDIF}",
                                        "{$R MyRes}",
                                        "{$M 16384,0,0}",
                                        "(*$i-*)",
                                        "{$$r+}",
                                        "{ writeln }",
                                        "(* WriteLn *)",
                                        "'It''s'",
                                        "'unclosed"};
constexpr std::string_view kBlanks[] = {" ", "  ", "\t", "\r\n", "\n", "\r", "\r\r\n", "\n\r"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_hostile OUT_DIR COUNT\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Text that is not a number gives 0, so the loop writes nothing and the program still returns 0.
  const int count = std::atoi(argv[2]);
  // The fixed seed makes runs repeatable. COUNT takes no part in the draws, so a larger COUNT
  // keeps the earlier files and adds more.
  std::mt19937 random(20261214);
  // Gives 0 to n - 1; n must be above 0, since it is the divisor.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int file = 0; file < count; ++file) {
    std::string text;
    const int tokens = 50 + pick(3000);
    for (int t = 0; t < tokens; ++t) {
      // Out of 100: 40 words, 30 pieces, 22 blanks, 3 long words, 3 high bytes, 1 run of braces, 1
      // control byte.
      const int kind = pick(100);
      if (kind < 40) {
        std::string word(kWords[pick(std::size(kWords))]);
        // Raises about one lower-case ASCII letter in eight, 'a' (97) becoming 'A' (65). The draw
        // comes before the letter test, so each byte uses up one number; swapping the two tests
        // would change everything after it.
        for (char& c : word)
          if (pick(8) == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        text += word;
      } else if (kind < 70) {
        text += kPieces[pick(std::size(kPieces))];
      } else if (kind < 92) {
        text += kBlanks[pick(std::size(kBlanks))];
      } else if (kind < 95) {
        for (int i = pick(600); i > 0; --i) text.push_back(static_cast<char>("aZ_9"[pick(4)]));
      } else if (kind < 98) {
        // One byte from 128 to 255, put in without regard to any encoding.
        text.push_back(static_cast<char>(128 + pick(128)));
      } else if (kind < 99) {
        text += std::string(1 + pick(40), '{') + std::string(pick(40), '}');
      } else {
        text.push_back(pick(4) == 0 ? '\x1a' : '\0');
      }
    }
    // Some names without an extension: "*.*" finds them too.
    char name[32];
    // File 0 is "H000", file 1 "H001.PAS", file 5 "H005". Three digits are a minimum: file 1001 is
    // "H1001.PAS".
    std::snprintf(name, sizeof name, file % 5 == 0 ? "H%03d" : "H%03d.PAS", file);
    // Text mode on Windows would write each "\n" as "\r\n" and spoil the chosen line ends.
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << text;
    // A failed open leaves the stream in a failed state too, so this test also catches an OUT_DIR
    // that does not exist.
    if (!out) {
      std::fprintf(stderr, "make_hostile: cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}
