// Compiler directives: a comment whose first character is "$".
#include <span>
#include <string>
#include <string_view>

#include "recaser/scanner.h"
#include "shared/buffer_search.h"

namespace recaser {
namespace {

bool IsAttributeWord(std::string_view w) {
  return w == "movable" || w == "fixed" || w == "preload" || w == "demandload" ||
         w == "permanent" || w == "discardable";
}

bool TakesSymbol(std::string_view w) {
  return w == "ifdef" || w == "ifndef" || w == "define" || w == "undef";
}

}  // namespace

void SourceScanner::EmitDollarWord() {
  if (observer_ == nullptr) {
    EmitWord(DeferredWords::kDollarWord, false);
  } else {
    EmitWordBytes(word_);
  }
}

// Entered with the character after the "$" pending. Each "start again" of
// the directive is a turn of the loop, so a switch list of any length costs
// no stack.
SourceScanner::Step SourceScanner::HandleDirective(Kind kind) {
  for (;;) {
    if (!IsWordStartChar(cur_)) return Step::HandBack;
    word_.assign(1, static_cast<char>(cur_));
    if (!NextChar()) {
      EmitDollarWord();
      return Step::End;
    }
    if (IsWordChar(cur_)) {
      do {
        word_.push_back(static_cast<char>(cur_));
        if (!NextChar()) {
          EmitDollarWord();
          return Step::End;
        }
      } while (IsWordChar(cur_));
      const std::string lower = shared::LowerCopy(word_);
      EmitDollarWord();
      if (lower == "include") NoteInclude(kind);
      // The long forms of $I, $L and $R name a file too.
      if (lower == "include" || lower == "link" || lower == "resource") {
        if (!IsBlankChar(cur_)) return Step::HandBack;
        if (!CopyBlanks()) return Step::End;
        return CopyParameter(kind);
      }
      if (IsAttributeWord(lower)) continue;  // hands back: no word can start here
      if (lower == "ifopt" || TakesSymbol(lower)) {
        if (!CopyBlanks()) return Step::End;
        if (!IsWordStartChar(cur_)) return Step::HandBack;
        word_.assign(1, static_cast<char>(cur_));
        for (;;) {
          if (!NextChar()) {
            EmitDollarWord();
            return Step::End;
          }
          // The switch letter of IFOPT is one character; a symbol runs on.
          if (lower == "ifopt" || !IsWordChar(cur_)) break;
          word_.push_back(static_cast<char>(cur_));
        }
        EmitDollarWord();
      }
      return Step::HandBack;
    }
    // A one-letter directive.
    const std::uint8_t letter = shared::ToLowerAscii(static_cast<std::uint8_t>(word_[0]));
    EmitDollarWord();
    const std::uint8_t c = cur_;
    if (IsBlankChar(c)) {
      if (!CopyBlanks()) return Step::End;
      if (letter == 'c') continue;  // the attribute word that follows
      if (letter == 'o') return CollectParameter();
      if (letter == 'i') NoteInclude(kind);
      if (letter == 'i' || letter == 'l' || letter == 'r') return CopyParameter(kind);
      return Step::HandBack;
    }
    if (IsFileNameChar(c)) {
      if (letter == 'o') return CollectParameter();
      if (letter == 'i') NoteInclude(kind);
      return CopyParameter(kind);
    }
    if (c == '+' || c == '-') {
      EmitChar(c);
      if (!NextChar()) return Step::End;
      if (cur_ != ',') return Step::HandBack;
      EmitChar(',');
      if (!NextChar()) return Step::End;
      continue;  // the next switch of the list
    }
    if (c == ',') {
      EmitChar(',');
      if (!NextChar()) return Step::End;
      continue;
    }
    return Step::HandBack;
  }
}

std::string SourceScanner::IncludeName(Kind kind) {
  // The current character, then the bytes after it, read ahead past the
  // buffer's end where need be: nothing is consumed, so the directive is
  // scanned on exactly as it would be without an observer. -1 stands for
  // the end of the text, or of how far a name is looked for.
  std::span<const std::uint8_t> ahead = input_.Buffered();
  const auto at = [&](std::size_t i) -> int {
    if (i == 0) return cur_;
    if (i > shared::kLookAheadLimit) return -1;
    if (i > ahead.size()) ahead = input_.LookAhead(i);
    if (i > ahead.size() || ahead[i - 1] == shared::kCtrlZ) return -1;
    return ahead[i - 1];
  };
  std::size_t i = 0;
  while (at(i) >= 0 && IsBlankChar(static_cast<std::uint8_t>(at(i)))) ++i;
  std::string name;
  const int quote = at(i);
  if (quote == '\'' || quote == '"') {
    // Quoted, a doubled quote standing for one: the name may hold blanks.
    for (++i;; ++i) {
      const int c = at(i);
      if (c < 0 || c == '\r' || c == '\n') return {};
      if (c == quote) {
        if (at(i + 1) != quote) break;
        ++i;
      }
      name.push_back(static_cast<char>(c));
    }
  } else {
    for (;; ++i) {
      const int c = at(i);
      if (c < 0) return {};  // cut off by the end of the text
      if (IsBlankChar(static_cast<std::uint8_t>(c)) || c == '\r' || c == '\n') break;
      if (kind == Kind::Brace ? c == '}' : c == '*' && at(i + 1) == ')') break;
      name.push_back(static_cast<char>(c));
    }
  }
  if (!name.empty() && name[0] == '%') return {};  // a macro: no file
  return name;
}

void SourceScanner::NoteInclude(Kind kind) {
  if (observer_ == nullptr) return;
  const std::string name = IncludeName(kind);
  if (!name.empty()) observer_->Include(name);
}

// The unit name of {$O ...}: looked up as a "$" word. Lower-case letters
// belong to it too: were it to end at one, recasing a name to its stored
// spelling ("DemandLoad") would cut it short the next time round, and a
// second conversion would treat the rest as comment words.
SourceScanner::Step SourceScanner::CollectParameter() {
  word_.clear();
  while (IsFileNameChar(cur_) || (cur_ >= 'a' && cur_ <= 'z')) {
    word_.push_back(static_cast<char>(cur_));
    if (!NextChar()) {
      EmitDollarWord();
      return Step::End;
    }
  }
  EmitDollarWord();
  return Step::HandBack;
}

// A file name is found by the compiler only as written on a case-sensitive
// file system, so it is copied unchanged, up to a blank, a line end, a "}"
// or a "*)".
SourceScanner::Step SourceScanner::CopyParameter(Kind kind) {
  for (;;) {
    const std::uint8_t c = cur_;
    if (IsBlankChar(c) || c == '}') return Step::HandBack;
    EmitChar(c);
    if (!NextChar()) return Step::End;
    if (c == '*' && cur_ == ')') {
      if (kind == Kind::Brace) return Step::HandBack;
      EmitChar(')');
      return Step::Closed;
    }
  }
}

}  // namespace recaser
