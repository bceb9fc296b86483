// Makes the word list for Free Pascal and Delphi code, data/fpc.txt, from the
// Free Pascal sources:
//
//   make_fpc_list /usr/share/fpcsrc data/RECASER.TXT data/fpc.txt
//
// The list has three parts, as the table stores them:
// - the reserved words of Free Pascal (objfpc and delphi modes) and Delphi,
//   with the directives that read as keywords and are rarely names, in lower
//   case;
// - the compiler directive names, in upper case after a "$";
// - the standard identifiers: the names the compiler itself declares in the
//   System unit, the names declared in the interface sections of the units
//   most code uses, and the Turbo Pascal identifiers of data/RECASER.TXT that
//   Free Pascal still declares in its Turbo Pascal units, each in the
//   spelling of its first declaration.
//
// One spelling per word, so a word never comes out two ways. A name that is
// declared in lower case only is left out: the table would take it for a
// reserved word. So are the fields of private sections, which no other unit
// can use. Conditional compilation is not evaluated: every branch is read.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reserved in the objfpc or delphi mode of Free Pascal, or in Delphi.
constexpr const char* kReservedWords =
    "and array as asm begin bitpacked case class const constructor cppclass destructor "
    "dispinterface div do downto else end except exports file finalization finally for "
    "function goto if implementation in inherited initialization inline interface is label "
    "library mod nil not object of operator or otherwise packed procedure program property "
    "raise record repeat resourcestring set shl shr string then threadvar to try type unit "
    "until uses var while with xor";

// Directives that read as keywords and are rarely names.
constexpr const char* kKeywordDirectives =
    "override virtual abstract dynamic reintroduce overload published private protected "
    "public strict sealed forward external assembler cdecl stdcall safecall";

// Delphi directives that Free Pascal does not know.
constexpr const char* kDelphiDirectives =
    "DEFINITIONINFO DESIGNONLY DYNAMICBASE HIGHCHARUNICODE HIGHENTROPYVA IMPLICITBUILD "
    "LARGEADDRESSAWARE LEGACYIFEND LIBVERSION METHODINFO NOINCLUDE NXCOMPAT OBJEXPORTALL "
    "OLDTYPELAYOUT REALCOMPATIBILITY RESOURCERESERVE RTTI RUNONLY SAFEDIVIDE SOPREFIX "
    "SOSUFFIX SOVERSION STACKCHECKS STRONGLINKTYPES TEXTBLOCK TSAWARE WEAKLINKRTTI";

struct Unit {
  const char* path;  // below the version directory of the sources
  bool turbo_only;   // only the names Turbo Pascal had are taken
};

// In the order their spellings win.
constexpr Unit kUnits[] = {
    {"rtl/linux/system.pp", false},
    {"rtl/objpas/objpas.pp", false},
    {"rtl/unix/sysutils.pp", false},
    {"rtl/unix/classes.pp", false},
    {"rtl/objpas/math.pp", false},
    {"packages/rtl-objpas/src/inc/strutils.pp", false},
    {"packages/rtl-objpas/src/inc/dateutils.pp", false},
    {"rtl/objpas/types.pp", false},
    {"rtl/objpas/typinfo.pp", false},
    {"packages/rtl-objpas/src/inc/variants.pp", false},
    {"packages/fcl-base/src/contnrs.pp", false},
    {"packages/fcl-base/src/inifiles.pp", false},
    {"rtl/objpas/fgl.pp", false},
    {"packages/fcl-base/src/syncobjs.pp", false},
    {"rtl/objpas/character.pas", false},
    {"rtl/unix/dos.pp", true},
    {"packages/rtl-console/src/unix/crt.pp", true},
    {"rtl/inc/strings.pp", true},
    {"packages/rtl-extra/src/inc/objects.pp", true},
    {"packages/graph/src/unix/graph.pp", true},
    {"packages/rtl-extra/src/unix/printer.pp", true},
};

// Where include files are looked for after the including file's directory.
constexpr const char* kIncludeDirs[] = {
    "rtl/linux",
    "rtl/linux/x86_64",
    "rtl/unix",
    "rtl/inc",
    "rtl/x86_64",
    "rtl/objpas",
    "rtl/objpas/sysutils",
    "rtl/objpas/classes",
    "packages/rtl-objpas/src/inc",
    "packages/rtl-extra/src/inc",
    "packages/rtl-extra/src/unix",
    "packages/rtl-console/src/inc",
    "packages/rtl-console/src/unix",
    "packages/graph/src/inc",
    "packages/graph/src/unix",
};

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::set<std::string> WordSet(const char* words) {
  std::istringstream in(words);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

bool ReadFile(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct Token {
  std::string text;
  bool word;
};

// Cuts Pascal source into words and symbols, leaving out comments, strings
// and numbers, and reading include files where their directive stands.
class Lexer {
 public:
  explicit Lexer(fs::path root) : root_(std::move(root)) {}

  void Read(const fs::path& file, std::vector<Token>& out, int depth = 0) {
    std::string text;
    if (depth > 16 || !ReadFile(file, text)) return;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
      const char c = text[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '{') {
        const std::size_t end = text.find('}', i + 1);
        const std::size_t stop = end == std::string::npos ? n : end;
        Directive(std::string_view(text).substr(i + 1, stop - i - 1), file, out, depth);
        i = stop + 1;
      } else if (c == '(' && i + 1 < n && text[i + 1] == '*') {
        const std::size_t end = text.find("*)", i + 2);
        const std::size_t stop = end == std::string::npos ? n : end;
        Directive(std::string_view(text).substr(i + 2, stop - i - 2), file, out, depth);
        i = stop + 2;
      } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
        while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
      } else if (c == '\'') {
        ++i;
        while (i < n && text[i] != '\'' && text[i] != '\n') ++i;
        ++i;
      } else if (IsIdentStart(c) || (c == '&' && i + 1 < n && IsIdentStart(text[i + 1]))) {
        if (c == '&') ++i;
        std::size_t j = i;
        while (j < n && IsIdentChar(text[j])) ++j;
        out.push_back({text.substr(i, j - i), true});
        i = j;
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '%' || c == '&' ||
                 c == '#') {
        // Numbers and character codes: never names.
        ++i;
        while (i < n && (IsIdentChar(text[i]) || text[i] == '$')) ++i;
      } else if (c == ':' && i + 1 < n && text[i + 1] == '=') {
        out.push_back({":=", false});
        i += 2;
      } else {
        out.push_back({std::string(1, c), false});
        ++i;
      }
    }
  }

 private:
  void Directive(std::string_view body, const fs::path& file, std::vector<Token>& out, int depth) {
    if (body.empty() || body[0] != '$') return;
    std::size_t i = 1;
    while (i < body.size() && IsIdentChar(body[i])) ++i;
    const std::string name = Lower(body.substr(1, i - 1));
    if (name != "i" && name != "include") return;
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    std::size_t j = i;
    while (j < body.size() && !std::isspace(static_cast<unsigned char>(body[j]))) ++j;
    std::string name_arg(body.substr(i, j - i));
    if (name_arg.empty() || name_arg[0] == '%' || name_arg[0] == '+' || name_arg[0] == '-') return;
    if (name_arg.size() >= 2 && name_arg.front() == '\'' && name_arg.back() == '\'')
      name_arg = name_arg.substr(1, name_arg.size() - 2);
    if (!fs::path(name_arg).has_extension()) name_arg += ".inc";
    const fs::path found = FindInclude(name_arg, file.parent_path());
    if (!found.empty()) Read(found, out, depth + 1);
  }

  fs::path FindInclude(const std::string& name, const fs::path& here) const {
    std::vector<fs::path> dirs{here};
    for (const char* dir : kIncludeDirs) dirs.push_back(root_ / dir);
    for (const fs::path& dir : dirs) {
      for (const std::string& candidate : {name, Lower(name)}) {
        std::error_code ec;
        const fs::path path = dir / candidate;
        if (fs::is_regular_file(path, ec)) return path;
      }
    }
    return {};
  }

  fs::path root_;
};

// Finds the names declared in the interface section of a unit's tokens.
class InterfaceReader {
 public:
  explicit InterfaceReader(std::vector<std::string>& names) : names_(names) {}

  void Read(const std::vector<Token>& tokens) {
    std::size_t i = 0;
    while (i < tokens.size() && !IsWord(tokens[i], "interface")) ++i;
    for (++i; i < tokens.size(); ++i) {
      const Token& t = tokens[i];
      if (IsWord(t, "implementation")) break;
      if (t.word) {
        Word(tokens, i);
      } else {
        Symbol(t.text);
      }
    }
  }

 private:
  enum class Paren { Skip, Enum, Fields, Parent };
  struct Body {
    bool hidden = false;
    bool has_case = false;
  };

  static bool IsWord(const Token& t, std::string_view lower) {
    return t.word && Lower(t.text) == lower;
  }
  static bool IsOneOf(const std::string& w, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), w) != list.end();
  }
  bool Hidden() const { return !bodies_.empty() && bodies_.back().hidden; }
  bool InSkip() const {
    return std::find(parens_.begin(), parens_.end(), Paren::Skip) != parens_.end() ||
           std::find(parens_.begin(), parens_.end(), Paren::Parent) != parens_.end();
  }
  bool AtStatementStart() const {
    if (!parens_.empty()) {
      return (parens_.back() == Paren::Fields && (prev_ == "(" || prev_ == ";")) ||
             (parens_.back() == Paren::Enum && (prev_ == "(" || prev_ == ","));
    }
    return IsOneOf(prev_,
                   {";", "type", "const", "var", "threadvar", "resourcestring", "record", "object",
                    "class", "interface", "private", "protected", "public", "published", "case"});
  }
  void Declare(const std::string& name) {
    if (!Hidden()) names_.push_back(name);
  }

  void Word(const std::vector<Token>& tokens, std::size_t& i) {
    const std::string& text = tokens[i].text;
    const std::string w = Lower(text);
    const std::string next = i + 1 < tokens.size() ? Lower(tokens[i + 1].text) : std::string();
    if (InSkip()) {
      prev_ = w;
      return;
    }
    if (!parens_.empty()) {
      // An enumeration element or a field of a variant part.
      const bool ends = parens_.back() == Paren::Enum ? IsOneOf(next, {",", ")", "="})
                                                      : IsOneOf(next, {",", ":"});
      if ((AtStatementStart() || (prev_ == "," && in_name_list_)) && ends) {
        Declare(text);
        in_name_list_ = next == ",";
      }
      prev_ = w;
      return;
    }
    if (IsOneOf(w, {"type", "const", "var", "threadvar", "resourcestring"})) {
      type_section_ = w == "type";
    } else if (w == "uses") {
      while (i + 1 < tokens.size() && tokens[i + 1].text != ";") ++i;
    } else if (w == "private") {
      if (!bodies_.empty()) bodies_.back().hidden = true;
    } else if (IsOneOf(w, {"protected", "public", "published"})) {
      if (!bodies_.empty()) bodies_.back().hidden = false;
    } else if (w == "strict" || w == "generic") {
      return;  // the next word decides
    } else if (w == "record") {
      bodies_.emplace_back();
    } else if (w == "object" && prev_ != "of") {
      bodies_.emplace_back();
    } else if (IsOneOf(w, {"class", "interface", "dispinterface", "cppclass", "objcclass",
                           "objcprotocol"}) &&
               IsOneOf(prev_, {"=", "packed"})) {
      if (HasBody(tokens, i + 1)) bodies_.emplace_back();
    } else if (w == "end") {
      if (!bodies_.empty()) bodies_.pop_back();
    } else if (w == "case") {
      if (!bodies_.empty()) bodies_.back().has_case = true;
    } else if (IsOneOf(w, {"procedure", "function", "constructor", "destructor", "property"})) {
      if (i + 1 < tokens.size() && tokens[i + 1].word) {
        Declare(tokens[i + 1].text);
        ++i;
        prev_ = "name";
        return;
      }
    } else if ((AtStatementStart() && IsOneOf(next, {"=", ":", ",", "<"})) ||
               (prev_ == "," && in_name_list_)) {
      Declare(text);
      in_name_list_ = next == ",";
    }
    prev_ = w;
  }

  // After "class" (or "interface"...): a body follows unless the type is
  // declared ahead ("class;") or is a class reference ("class of").
  static bool HasBody(const std::vector<Token>& tokens, std::size_t j) {
    while (j < tokens.size() && tokens[j].word &&
           IsOneOf(Lower(tokens[j].text), {"sealed", "abstract", "external"}))
      ++j;
    if (j < tokens.size() && tokens[j].text == "(") {
      int depth = 0;
      for (; j < tokens.size(); ++j) {
        if (tokens[j].text == "(") ++depth;
        if (tokens[j].text == ")" && --depth == 0) break;
      }
      ++j;
    }
    return j < tokens.size() && tokens[j].text != ";" && !IsWord(tokens[j], "of");
  }

  void Symbol(const std::string& s) {
    if (s == "(" || s == "[") {
      Paren kind = Paren::Skip;
      if (s == "(" && !InSkip()) {
        if (parens_.empty() && prev_ == "=" && type_section_) {
          kind = Paren::Enum;
        } else if (parens_.empty() && prev_ == ":" && !bodies_.empty() && bodies_.back().has_case) {
          kind = Paren::Fields;
        } else if (IsOneOf(prev_, {"class", "object", "interface", "dispinterface"})) {
          kind = Paren::Parent;
        } else if (!parens_.empty() && parens_.back() == Paren::Fields && prev_ == ":") {
          kind = Paren::Fields;  // a variant part inside a variant part
        }
      }
      parens_.push_back(kind);
      prev_ = s;
      return;
    }
    if (s == ")" || s == "]") {
      const Paren kind = parens_.empty() ? Paren::Skip : parens_.back();
      if (!parens_.empty()) parens_.pop_back();
      prev_ = kind == Paren::Parent ? "class" : s;
      return;
    }
    if (s == ":" || s == "=") in_name_list_ = false;
    prev_ = s;
  }

  std::vector<std::string>& names_;
  std::vector<Body> bodies_;
  std::vector<Paren> parens_;
  std::string prev_;
  bool type_section_ = false;
  bool in_name_list_ = false;
};

// The names the compiler enters into the System unit itself.
std::vector<std::string> CompilerNames(const fs::path& root) {
  std::string text;
  std::vector<std::string> names;
  if (!ReadFile(root / "compiler/psystem.pas", text)) return names;
  for (const std::string_view opener :
       {"csyssym.create('", "addtype('", "cconstsym.create_ord('"}) {
    for (std::size_t at = text.find(opener); at != std::string::npos;
         at = text.find(opener, at + 1)) {
      const std::size_t start = at + opener.size();
      const std::size_t end = text.find('\'', start);
      if (end != std::string::npos) names.push_back(text.substr(start, end - start));
    }
  }
  return names;
}

// The directive names the compiler's scanner knows, and the switch letters.
std::set<std::string> DirectiveNames(const fs::path& root) {
  std::set<std::string> names;
  for (const char* file : {"compiler/scandir.pas", "compiler/scanner.pas"}) {
    std::string text;
    if (!ReadFile(root / file, text)) continue;
    for (const std::string_view opener : {"AddDirective('", "AddConditional('"}) {
      for (std::size_t at = text.find(opener); at != std::string::npos;
           at = text.find(opener, at + 1)) {
        const std::size_t start = at + opener.size();
        const std::size_t end = text.find('\'', start);
        if (end != std::string::npos) names.insert(Upper(text.substr(start, end - start)));
      }
    }
  }
  std::string switches;
  if (ReadFile(root / "compiler/switches.pas", switches)) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (switches.find(std::string("{") + letter + "} (typesw:") != std::string::npos)
        names.insert(std::string(1, letter));
    }
  }
  for (const std::string& name : WordSet(kDelphiDirectives)) names.insert(name);
  return names;
}

// The version directory of the sources: the root itself when it holds the
// run-time library, else its last subdirectory that does.
fs::path SourceRoot(const fs::path& given) {
  std::error_code ec;
  if (fs::is_directory(given / "rtl", ec)) return given;
  std::vector<fs::path> versions;
  for (const auto& entry : fs::directory_iterator(given, ec))
    if (fs::is_directory(entry.path() / "rtl", ec)) versions.push_back(entry.path());
  std::sort(versions.begin(), versions.end());
  return versions.empty() ? fs::path() : versions.back();
}

bool IsPlainLower(const std::string& word) { return Lower(word) == word; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: make_fpc_list FPC_SOURCE_DIR TURBO_PASCAL_LIST OUTPUT\n", stderr);
    return 2;
  }
  const fs::path root = SourceRoot(argv[1]);
  if (root.empty()) {
    std::fprintf(stderr, "make_fpc_list: no Free Pascal sources in %s\n", argv[1]);
    return 1;
  }
  std::string turbo_text;
  if (!ReadFile(argv[2], turbo_text)) {
    std::fprintf(stderr, "make_fpc_list: cannot read %s\n", argv[2]);
    return 1;
  }
  std::set<std::string> turbo_names;  // lower-case forms of the Turbo Pascal identifiers
  {
    std::istringstream in(turbo_text);
    for (std::string w; in >> w;)
      if (!IsPlainLower(w) && w[0] != '$') turbo_names.insert(Lower(w));
  }

  std::set<std::string> reserved = WordSet(kReservedWords);
  for (const std::string& w : WordSet(kKeywordDirectives)) reserved.insert(w);

  // The first spelling of each name that has an upper-case letter.
  std::map<std::string, std::string> spelling;
  std::vector<std::string> order;
  auto offer = [&](const std::string& name) {
    if (name.empty() || name.size() > 63 || name[0] == '$' || IsPlainLower(name)) return;
    const std::string key = Lower(name);
    // The compiler's helper routines are declared for the compiler alone.
    if (key.starts_with("fpc_")) return;
    if (reserved.count(key) != 0) return;
    if (spelling.emplace(key, name).second) order.push_back(key);
  };
  for (const std::string& name : CompilerNames(root)) offer(name);
  Lexer lexer(root);
  for (const Unit& unit : kUnits) {
    const fs::path path = root / unit.path;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      std::fprintf(stderr, "make_fpc_list: missing %s\n", path.string().c_str());
      return 1;
    }
    std::vector<Token> tokens;
    lexer.Read(path, tokens);
    // The unit's own name, as its heading spells it.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      if (tokens[i].word && Lower(tokens[i].text) == "unit") {
        if (!unit.turbo_only || turbo_names.count(Lower(tokens[i + 1].text)) != 0)
          offer(tokens[i + 1].text);
        break;
      }
    }
    std::vector<std::string> names;
    InterfaceReader(names).Read(tokens);
    for (const std::string& name : names)
      if (!unit.turbo_only || turbo_names.count(Lower(name)) != 0) offer(name);
  }

  std::vector<std::string> borland;
  for (const auto& [key, name] : spelling) borland.push_back(name);  // sorted by key
  std::string out =
      "{ Made by data/make_fpc_list.cpp from the Free Pascal sources; do not edit. }\r\n";
  for (const std::string& w : reserved) out += w + "\r\n";
  for (const std::string& w : DirectiveNames(root)) out += "$" + w + "\r\n";
  for (const std::string& w : borland) out += w + "\r\n";

  std::FILE* file = std::fopen(argv[3], "wb");
  bool written = file != nullptr && std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "make_fpc_list: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
