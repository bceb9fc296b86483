// Writes benchmark input: Turbo Pascal sources that look like real programs
// (units and Windows programs with API calls, both kinds of comments,
// directives, strings), mixed with the sources in examples/. The same
// arguments always give the same bytes.
//
//   make_input big   OUT_FILE  BYTES  EXAMPLES_DIR
//   make_input small OUT_DIR   COUNT  EXAMPLES_DIR
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One random source drives every choice: main seeds a generator, and each module is either copied
// from an example or built up in memory and then written out. The word tables here are the raw
// material, and names, expressions and statements are composed from them by weighted picks. A pick
// is an index into a table, so adding, removing or reordering entries changes the text produced
// for the same seed. The same holds for adding a pick or moving one, since all later picks shift
// with it.
constexpr std::string_view kNameParts[] = {
    "Window", "Count",  "Buffer", "Item",   "List",  "Index", "Handle", "Name",  "Text",
    "Rect",   "Color",  "Font",   "Dialog", "Menu",  "File",  "Record", "Node",  "Tree",
    "Key",    "Value",  "Line",   "Pos",    "Size",  "Total", "Temp",   "Page",  "Column",
    "Row",    "Cursor", "Brush",  "Pen",    "Print", "Error", "Status", "Timer", "State",
    "Mode",   "Field",  "Table",  "Query",  "Char",  "Word",  "Area",   "Frame", "Scroll"};
constexpr std::string_view kVerbs[] = {"Get",  "Set",   "Init", "Done",  "Draw",  "Load",
                                       "Save", "Find",  "Add",  "Clear", "Show",  "Hide",
                                       "Read", "Write", "Make", "Check", "Update"};
constexpr std::string_view kShortNames[] = {"i", "j", "k", "n", "x", "y", "p", "s", "ch", "len"};
constexpr std::string_view kTypes[] = {"Integer", "Word",  "LongInt", "Byte", "Char",
                                       "Boolean", "PChar", "HWnd",    "HDC",  "TRect",
                                       "Pointer", "Real",  "String",  "TMsg", "THandle"};
constexpr std::string_view kUnits[] = {"WinTypes", "WinProcs", "Strings", "WinDos", "Objects",
                                       "OWindows", "ODialogs", "Crt",     "Dos"};
constexpr std::string_view kApiCalls[] = {
    "CreateWindow",    "ShowWindow",     "UpdateWindow",  "GetMessage",    "TranslateMessage",
    "DispatchMessage", "DefWindowProc",  "RegisterClass", "LoadIcon",      "LoadCursor",
    "GetStockObject",  "BeginPaint",     "EndPaint",      "TextOut",       "MessageBox",
    "SendMessage",     "PostMessage",    "GetDC",         "ReleaseDC",     "SelectObject",
    "DeleteObject",    "InvalidateRect", "SetWindowText", "GetWindowText", "MoveWindow",
    "SetTimer",        "KillTimer",      "GlobalAlloc",   "GlobalLock",    "GlobalUnlock",
    "GlobalFree",      "GetClientRect",  "SetBkMode",     "SetTextColor",  "CreateFont",
    "Rectangle",       "LineTo",         "MoveTo",        "EnableWindow",  "SetFocus"};
constexpr std::string_view kApiConstants[] = {
    "WM_PAINT",      "WM_DESTROY",      "WM_COMMAND",          "WM_CREATE",     "WM_TIMER",
    "MB_OK",         "MB_YESNO",        "SW_SHOWNORMAL",       "CS_HREDRAW",    "CS_VREDRAW",
    "IDC_ARROW",     "IDI_APPLICATION", "WS_OVERLAPPEDWINDOW", "CW_USEDEFAULT", "TRANSPARENT",
    "GMEM_MOVEABLE", "BLACK_BRUSH"};
constexpr std::string_view kRoutines[] = {
    "WriteLn",  "Write", "ReadLn",   "Inc",     "Dec",    "Length",    "Copy",   "Pos",
    "FillChar", "Move",  "GetMem",   "FreeMem", "New",    "Dispose",   "Assign", "Reset",
    "Rewrite",  "Close", "StrPCopy", "StrPas",  "StrLen", "Ord",       "Chr",    "SizeOf",
    "UpCase",   "Str",   "Val",      "Delete",  "Insert", "BlockRead", "Seek"};
// These words land inside both kinds of comment and inside string literals, so an entry must not
// contain a closing brace, "*)" or an apostrophe. "begin", "end", "record" and "of" are here as
// plain text that looks like reserved words.
constexpr std::string_view kCommentWords[] = {
    "the",     "window", "is",    "kept",  "until", "every",  "message", "has",  "been",
    "drawn",   "so",     "we",    "free",  "it",    "here",   "because", "old",  "DOS",
    "version", "did",    "not",   "check", "for",   "errors", "when",    "file", "opens",
    "again",   "note",   "begin", "end",   "while", "record", "buffer",  "size", "of"};
// Entries are complete directives with their own delimiters, in either comment style. They are
// drawn singly, so a $IFDEF need not meet its $ENDIF and a module is not sure to compile.
constexpr std::string_view kDirectives[] = {"{$R+}",
                                            "{$R-}",
                                            "{$I-}",
                                            "{$I+}",
                                            "{$S-}",
                                            "{$F+}",
                                            "{$X+}",
                                            "{$B-,V-}",
                                            "{$A+,B-,D+,F-,G+,I-,L+,N-,R-,S+,V+,X+}",
                                            "{$M 16384,0,655360}",
                                            "(*$R-*)",
                                            "{$IFDEF DEBUG}",
                                            "{$ENDIF}",
                                            "{$ifndef Windows}",
                                            "{$else}",
                                            "{$endif}",
                                            "{$DEFINE UseBuffers}",
                                            "{$IFOPT R+}",
                                            "{$I COMMON.INC}",
                                            "{$R *.RES}",
                                            "{$L HELPER.OBJ}",
                                            "{$C MOVEABLE PRELOAD}"};

// Builds Pascal text by recursive descent: Module lays out the sections, Statements and Block nest
// inside them, and the small string builders fill in operands and names. Builders that return a
// string leave the output alone; those returning nothing append whole lines to it. The random
// state carries over from module to module, so a module depends on all the picks made before it.
class Generator {
 public:
  // Crosses the word tables into two pools: 17 verbs by 45 parts give 765 procedure names, and 45
  // parts by the 44 others give 1980 variable names. Neither pool may change afterwards, because
  // locals_ holds pointers into variables_.
  explicit Generator(std::uint32_t seed) : random_(seed) {
    for (std::string_view verb : kVerbs)
      for (std::string_view part : kNameParts)
        procedures_.push_back(std::string(verb) + std::string(part));
    for (std::string_view a : kNameParts)
      for (std::string_view b : kNameParts)
        if (a != b) variables_.push_back(std::string(a) + std::string(b));
  }

  // Appends one complete unit or program to what the string already holds. Two picks in three give
  // a unit.
  void Module(std::string& out) {
    const bool unit = Pick(3) != 0;
    out_ = &out;
    locals_.clear();
    // Twelve names, possibly with repeats, serve the whole module, so the same identifiers recur
    // in it as in real code. They must be in place before anything calls Variable, which would
    // otherwise take a remainder by zero.
    for (int i = 0; i < 12; ++i) locals_.push_back(&variables_[Pick(variables_.size())]);
    BlockComment(0);
    if (Pick(2)) Line(0, Directive());
    if (unit) {
      Line(0, Reserved("unit") + " " + UnitName() + ";");
      Blank();
      Line(0, Reserved("interface"));
      Blank();
      Uses();
      Types();
      const int routines = 2 + Pick(8);
      std::vector<std::string> headers;
      // The headers are built before any is written, so that the implementation below can repeat
      // the very same strings, letter case included.
      for (int i = 0; i < routines; ++i) headers.push_back(RoutineHeader());
      for (const std::string& h : headers) Line(0, h);
      Blank();
      Line(0, Reserved("implementation"));
      Blank();
      if (Pick(2)) Line(0, Directive());
      for (const std::string& h : headers) Routine(h);
      Line(0, Reserved("begin"));
      Statements(2, 1 + Pick(3), 0);
      Line(0, Reserved("end") + ".");
    } else {
      Line(0, Reserved("program") + " " + UnitName() + ";");
      if (Pick(2)) Line(0, "{$R *.RES}");
      Blank();
      Uses();
      Constants();
      Variables(0);
      const int routines = 1 + Pick(6);
      for (int i = 0; i < routines; ++i) Routine(RoutineHeader());
      Line(0, Reserved("begin"));
      Statements(2, 4 + Pick(12), 0);
      Line(0, Reserved("end") + ".");
    }
    Blank();
  }

  // Returns a number from 0 to n - 1; n must not be zero. The plain remainder avoids the library's
  // distribution classes, whose results the standard leaves to the implementation.
  std::size_t Pick(std::size_t n) { return random_() % n; }

 private:
  // Old code mixes letter cases freely; that is what the converter is for.
  std::string Cased(std::string_view word) {
    std::string w(word);
    // Of 20 outcomes, 3 give capitals, 3 give small letters and 14 keep the table's spelling:
    // "WM_PAINT" with r = 4 becomes "wm_paint". Digits and underscores pass through unchanged.
    const std::size_t r = Pick(20);
    if (r < 3) {
      for (char& c : w) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    } else if (r < 6) {
      for (char& c : w) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return w;
  }
  // Varies the case of a reserved word given in lower case: four times in ten all capitals, once
  // in ten only the first letter, otherwise unchanged.
  std::string Reserved(std::string_view word) {
    std::string w(word);
    const std::size_t r = Pick(10);
    for (std::size_t i = 0; i < w.size(); ++i) {
      const bool lower = w[i] >= 'a' && w[i] <= 'z';
      // A letter after a space counts as a first letter too, because operators arrive with their
      // spaces: " div " with r = 4 becomes " Div ".
      const bool first = i == 0 || w[i - 1] == ' ';
      if (lower && (r < 4 || (r < 5 && first))) w[i] = static_cast<char>(w[i] - 32);
    }
    return w;
  }
  // Taking the array by reference lets the compiler supply its length, so the pick fits the table
  // and is never made from an empty one. The view returned stays valid, as the tables have static
  // storage.
  template <std::size_t N>
  std::string_view From(const std::string_view (&list)[N]) {
    return list[Pick(N)];
  }

  std::string UnitName() {
    return Cased(std::string(From(kNameParts)) + std::string(From(kNameParts)));
  }
  // One name in four is a short one such as "i"; the others come from the module's twelve. Case is
  // drawn anew at each use, so one identifier appears in several spellings within a module.
  std::string Variable() {
    if (Pick(4) == 0) return Cased(From(kShortNames));
    return Cased(*locals_[Pick(locals_.size())]);
  }
  std::string Procedure() { return Cased(procedures_[Pick(procedures_.size())]); }

  // Ends lines with CR LF, as DOS sources do. The indent must not be negative, since the cast
  // would turn it into a huge count.
  void Line(int indent, const std::string& text) {
    out_->append(static_cast<std::size_t>(indent), ' ');
    out_->append(text);
    out_->append("\r\n");
  }
  void Blank() { out_->append("\r\n"); }

  std::string Directive() { return std::string(From(kDirectives)); }

  // Joins the words with single spaces; one text in four also names a procedure, which puts
  // mixed-case identifiers inside comments and strings.
  std::string CommentText(int words) {
    std::string t;
    for (int i = 0; i < words; ++i) {
      if (i) t += ' ';
      t += From(kCommentWords);
    }
    if (Pick(4) == 0) t += " (see " + Procedure() + ")";
    return t;
  }

  void BlockComment(int indent) {
    if (Pick(2)) {
      // The closing line comes on top of this count: lines = 3 writes the opening line, two middle
      // ones and the closing one, so a brace comment spans two to six lines.
      const int lines = 1 + Pick(5);
      Line(indent, "{ " + CommentText(4 + Pick(6)));
      for (int i = 1; i < lines; ++i) Line(indent + 2, CommentText(5 + Pick(6)));
      Line(indent + 2, CommentText(2) + " }");
    } else {
      Line(indent, "(* " + CommentText(3 + Pick(8)) + " *)");
    }
  }

  // Gives operands that test where a string begins and ends: a doubled apostrophe, character codes
  // joined before or after the quotes, and braces that must not be read as a comment. The first
  // form is an expression that goes on after the string. Two picks in six fall to the default.
  std::string StringLiteral() {
    switch (Pick(6)) {
      case 0:
        return "'Can''t open ' + " + Variable();
      case 1:
        return "'" + CommentText(2 + Pick(4)) + "'#13#10";
      case 2:
        return "#27'[2J'";
      case 3:
        return "'{ not a comment }'";
      default:
        return "'" + CommentText(1 + Pick(3)) + ": '";
    }
  }

  std::string Number() {
    switch (Pick(5)) {
      case 0:
        // The start is at most 11, so three digits are always there: 11 gives "$BCD".
        return "$" + std::string("0123456789ABCDEF").substr(Pick(12), 3);
      case 1:
        return std::to_string(Pick(1000)) + "." + std::to_string(Pick(100)) + "E+2";
      default:
        return std::to_string(Pick(5000));
    }
  }

  std::string Operand() {
    switch (Pick(8)) {
      case 0:
        return Number();
      case 1:
        return Cased(From(kApiConstants));
      case 2:
        return Variable() + "^." + Cased(From(kNameParts));
      case 3:
        return Cased(From(kRoutines)) + "(" + Variable() + ")";
      case 4:
        return "@" + Procedure();
      default:
        return Variable();
    }
  }

  // Chains one to three operands without parentheses. Operand does not call back into this method,
  // so the length stays bounded.
  std::string Expression() {
    static constexpr std::string_view kOps[] = {" + ",   " - ",   " * ",  " div ",
                                                " mod ", " and ", " or ", " shl "};
    std::string e = Operand();
    const int terms = Pick(3);
    for (int i = 0; i < terms; ++i) {
      std::string op(From(kOps));
      // Changing the case affects letters only, so " + " and the other signs come out the same
      // either way.
      e += Pick(3) == 0 ? Reserved(op) : op;
      e += Operand();
    }
    return e;
  }

  // Chooses evenly between a Windows call, a run-time routine and one of the generated procedures;
  // the last goes without an argument list half of the time. The caller adds the semicolon.
  std::string Call() {
    std::string c;
    const std::size_t r = Pick(3);
    if (r == 0) {
      c = Cased(From(kApiCalls)) + "(";
      const int args = 1 + Pick(5);
      for (int i = 0; i < args; ++i) {
        if (i) c += ", ";
        c += Pick(4) == 0 ? StringLiteral() : Operand();
      }
      c += ")";
    } else if (r == 1) {
      c = Cased(From(kRoutines)) + "(" + (Pick(2) ? StringLiteral() + ", " : "") + Variable() + ")";
    } else {
      c = Procedure();
      if (Pick(2)) c += "(" + Expression() + ")";
    }
    return c;
  }

  void Statements(int indent, int count, int depth) {
    for (int i = 0; i < count; ++i) {
      // From depth 3 on, only kinds 6 to 11 are drawn: comments, calls and assignments. None of
      // them nests, and this is what ends the recursion through Block and the case branch, so at
      // most three compound statements stand inside each other.
      const std::size_t r = depth >= 3 ? 6 + Pick(6) : Pick(12);
      switch (r) {
        case 0:
          Line(indent,
               Reserved("if") + " " + Variable() + " > " + Operand() + " " + Reserved("then"));
          if (Pick(2)) {
            // Pascal allows no semicolon before "else", so this block closes with a bare "end".
            Block(indent, depth, "");
            Line(indent, Reserved("else"));
          }
          Block(indent, depth);
          break;
        case 1:
          Line(indent, Reserved("for") + " " + Variable() + " := 1 " + Reserved("to") + " " +
                           Operand() + " " + Reserved("do"));
          Block(indent, depth);
          break;
        case 2:
          Line(indent,
               Reserved("while") + " " + Variable() + " <> " + Operand() + " " + Reserved("do"));
          Block(indent, depth);
          break;
        case 3:
          Line(indent, Reserved("case") + " " + Variable() + " " + Reserved("of"));
          Line(indent + 2, Cased(From(kApiConstants)) + ":");
          // The branch has no begin and end around it, so it is given a single statement; the
          // depth still grows, as it does in Block.
          Statements(indent + 4, 1, depth + 1);
          Line(indent + 2, Number() + ": " + Call() + ";");
          Line(indent, Reserved("end") + ";");
          break;
        case 4:
          Line(indent, Reserved("with") + " " + Variable() + "^ " + Reserved("do"));
          Block(indent, depth);
          break;
        case 5:
          Line(indent, Directive());
          Line(indent, Cased("WriteLn") + "(" + StringLiteral() + ", " + Variable() + ");");
          if (Pick(2)) Line(indent, "{$ENDIF}");
          break;
        case 6:
          BlockComment(indent);
          break;
        case 7:
        case 8:
          Line(indent,
               Call() + ";" + (Pick(4) == 0 ? "  { " + CommentText(2 + Pick(4)) + " }" : ""));
          break;
        default:
          Line(indent, Variable() + " := " + Expression() + ";" +
                           (Pick(6) == 0 ? "  (* " + CommentText(2 + Pick(3)) + " *)" : ""));
          break;
      }
    }
  }

  // Writes a begin and end pair around one to five statements, one level deeper than the caller.
  // The text in end follows the closing word directly.
  void Block(int indent, int depth, const char* end = ";") {
    Line(indent, Reserved("begin"));
    Statements(indent + 2, 1 + Pick(5), depth + 1);
    Line(indent, Reserved("end") + end);
  }

  void Uses() {
    std::string u = Reserved("uses") + " ";
    const int n = 1 + Pick(4);
    for (int i = 0; i < n; ++i) {
      if (i) u += ", ";
      u += Cased(From(kUnits));
    }
    Line(0, u + ";");
    Blank();
  }

  void Constants() {
    Line(0, Reserved("const"));
    const int n = 1 + Pick(5);
    for (int i = 0; i < n; ++i)
      Line(2,
           Cased(From(kNameParts)) + "Max" + " = " + (Pick(3) ? Number() : StringLiteral()) + ";");
    Blank();
  }

  void Types() {
    Line(0, Reserved("type"));
    // The case is settled once, so that the pointer type and the record it points to agree: "RECT"
    // gives PRECT and TRECT.
    const std::string name = Cased(From(kNameParts));
    Line(2, "P" + name + " = ^T" + name + ";");
    Line(2, "T" + name + " = " + Reserved("record"));
    const int fields = 2 + Pick(6);
    for (int i = 0; i < fields; ++i)
      Line(4, Cased(From(kNameParts)) + ": " + Cased(From(kTypes)) + ";");
    Line(2, Reserved("end") + ";");
    Blank();
    Variables(0);
  }

  void Variables(int indent) {
    Line(indent, Reserved("var"));
    const int n = 1 + Pick(5);
    for (int i = 0; i < n; ++i)
      Line(indent + 2, Variable() + ", " + Variable() + ": " + Cased(From(kTypes)) + ";");
  }

  std::string RoutineHeader() {
    std::string h = Pick(2) ? Reserved("procedure") + " " + Procedure()
                            : Reserved("function") + " " + Procedure();
    // The case of the word varies, so both letters are looked for, and only at position 0:
    // "FUNCTION GetItem" matches, while "procedure GetFile" has its first F further on and gets no
    // result type.
    const bool function = h.find_first_of("fF") == 0;
    const int params = Pick(4);
    if (params > 0) {
      h += "(";
      for (int i = 0; i < params; ++i) {
        if (i) h += "; ";
        if (Pick(3) == 0) h += Reserved("var") + " ";
        h += Variable() + ": " + Cased(From(kTypes));
      }
      h += ")";
    }
    if (function) h += ": " + Cased(From(kTypes));
    h += ";";
    if (Pick(4) == 0) h += " " + Reserved("export") + ";";
    return h;
  }

  // Writes a routine body under a finished header. In a unit this is the header already listed in
  // the interface; in a program it appears just here.
  void Routine(const std::string& header) {
    if (Pick(2)) BlockComment(0);
    Line(0, header);
    if (Pick(2)) Variables(0);
    Line(0, Reserved("begin"));
    Statements(2, 2 + Pick(10), 0);
    Line(0, Reserved("end") + ";");
    Blank();
  }

  std::mt19937 random_;
  // Borrowed from the caller of Module and set anew by each call; Line and Blank may run only
  // while that string is alive.
  std::string* out_ = nullptr;
  std::vector<std::string> procedures_;
  std::vector<std::string> variables_;
  // Pointers into variables_, refilled for each module. In a copy of the generator they would
  // still point into the original until Module runs again.
  std::vector<const std::string*> locals_;
};

std::vector<std::string> ReadExamples(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".PAS") paths.push_back(entry.path());
  // A directory is listed in no particular order, and examples are picked by index, so without the
  // sort the output could differ between machines.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> texts;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Stopping here also ensures that AppendModule never picks from an empty list.
  if (texts.empty()) {
    std::fprintf(stderr, "no .PAS files in %s\n", dir.c_str());
    std::exit(1);
  }
  return texts;
}

// One in eight modules is a real example source, the rest generated.
void AppendModule(Generator& generator, const std::vector<std::string>& examples,
                  std::string& out) {
  if (generator.Pick(8) == 0) {
    out += examples[generator.Pick(examples.size())];
    // Keeps the next module off the example's last line when that line has no line break of its
    // own.
    out += "\r\n";
  } else {
    generator.Module(out);
  }
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps the CR LF pairs as they are on platforms that translate line ends in text
  // files.
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: %s big OUT_FILE BYTES EXAMPLES_DIR | small OUT_DIR COUNT EXAMPLES_DIR\n",
                 argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const std::filesystem::path out_path = argv[2];
  // Text that is not a number reads as 0, which gives an empty file in big mode and a directory
  // without new files in small mode.
  const unsigned long long amount = std::strtoull(argv[3], nullptr, 10);
  const std::vector<std::string> examples = ReadExamples(argv[4]);
  if (mode == "big") {
    // With the same examples, a smaller BYTES gives a leading part of the larger text, because the
    // seed is fixed and modules are only appended.
    Generator generator(1);
    std::string text;
    // BYTES is a minimum: modules are added whole until it is reached, so the text runs past it by
    // part of the last one. The extra mebibyte leaves room for that without moving the buffer.
    text.reserve(amount + (1 << 20));
    while (text.size() < amount) AppendModule(generator, examples, text);
    WriteFile(out_path, text);
  } else if (mode == "small") {
    // An existing directory is kept with its contents, so files from an earlier run with a larger
    // COUNT remain beside the new ones.
    std::filesystem::create_directories(out_path);
    // One generator serves all the files, so they differ from each other, and the first ten are
    // the same whether COUNT is 10 or 100.
    Generator generator(2);
    for (unsigned long long i = 0; i < amount; ++i) {
      std::string text;
      AppendModule(generator, examples, text);
      // The longest 64-bit number has 20 digits, which with the "U", the extension and the final
      // zero takes 26 bytes. Number 7 gives U00007.PAS; beyond 99999 the name simply grows.
      char name[32];
      std::snprintf(name, sizeof name, "U%05llu.PAS", i);
      WriteFile(out_path / name, text);
    }
  } else {
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  }
  return 0;
}
