#include "recaser/scanner.h"

#include <array>
#include <cassert>

namespace recaser {
namespace {

enum : std::uint8_t {
  kBlank = 1,
  kWordStart = 2,
  kWord = 4,
  kFileName = 8,
  kBlankRun = 16,                        // a blank other than Ctrl-Z, which ends the text
  kPlainCode = 32,                       // a character of code that is copied on its own
  kCopiedCode = kBlankRun | kPlainCode,  // code copied as it is
  kLineComment = 64,                     // text of a "//" comment: up to a line end
};

constexpr std::array<std::uint8_t, 256> MakeClasses() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c <= 32; ++c) t[c] |= kBlank | kBlankRun;
  t[255] |= kBlank | kBlankRun;
  t[26] &= ~kBlankRun;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kWordStart | kWord;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kWordStart | kWord;
  t['@'] |= kWordStart | kWord;
  t['_'] |= kWordStart | kWord;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kWord;
  // Characters of a file-name parameter: no lower-case letters, no blanks
  // and none of the characters that end or separate directive parts.
  t[33] |= kFileName;
  for (int c = 35; c <= 41; ++c) t[c] |= kFileName;
  t[46] |= kFileName;
  for (int c = 48; c <= 57; ++c) t[c] |= kFileName;
  for (int c = 64; c <= 90; ++c) t[c] |= kFileName;
  t[92] |= kFileName;
  for (int c = 94; c <= 96; ++c) t[c] |= kFileName;
  for (int c = 126; c <= 255; ++c) t[c] |= kFileName;
  for (int c = 0; c < 256; ++c)
    if (!(t[c] & (kBlank | kWordStart)) && c != '{' && c != '(' && c != '\'' && c != '/' &&
        c != '&')
      t[c] |= kPlainCode;
  for (int c = 0; c < 256; ++c)
    if (c != '\r' && c != '\n' && c != 26) t[c] |= kLineComment;
  return t;
}

constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

}  // namespace

bool IsBlankChar(std::uint8_t c) { return kClasses[c] & kBlank; }
bool IsWordStartChar(std::uint8_t c) { return kClasses[c] & kWordStart; }
bool IsWordChar(std::uint8_t c) { return kClasses[c] & kWord; }
bool IsFileNameChar(std::uint8_t c) { return kClasses[c] & kFileName; }

void SourceScanner::EmitWordBytes(const std::string& word) {
  if (word.empty()) return;
  output_.PutBytes({reinterpret_cast<const std::uint8_t*>(word.data()), word.size()});
  last_ = static_cast<std::uint8_t>(word.back());
}

bool SourceScanner::CopyRun(std::uint8_t run_class) {
  EmitChar(cur_);
  if (!NextChar()) return false;
  // Most runs are a single blank or operator; only a longer one is worth
  // taking from the buffer in bulk.
  if (!(kClasses[cur_] & run_class)) return true;
  return CopyRunInBulk(run_class);
}

bool SourceScanner::CopyRunInBulk(std::uint8_t run_class) {
  EmitChar(cur_);
  for (;;) {
    const std::span<const std::uint8_t> ahead = input_.Peek();
    std::size_t written = 0;
    std::size_t n = 0;
    for (; n < ahead.size() && (kClasses[ahead[n]] & run_class); ++n) {
      const std::uint8_t c = ahead[n];
      if (c > '\r') continue;
      const std::uint8_t before = n > 0 ? ahead[n - 1] : last_;
      if (shared::EndsLine(c, before) && CountLine()) {
        // As for a single character: the line end is written before the
        // progress line is shown.
        output_.PutBytes(ahead.subspan(written, n + 1 - written));
        written = n + 1;
        ShowProgress();
      }
    }
    if (n > written) output_.PutBytes(ahead.subspan(written, n - written));
    if (n > 0) last_ = ahead[n - 1];
    input_.Consume(n);
    if (n < ahead.size() || ahead.empty()) return NextChar();
  }
}

bool SourceScanner::CopyBlanks() {
  if (!(kClasses[cur_] & kBlank)) return true;
  return CopyRun(kBlankRun);
}

// Collects the word that starts at the current character, converts and
// writes it (an escaped name as it is), then copies the blanks after it.
// False at the end of input.
bool SourceScanner::CollectAndEmitWord(bool escaped) {
  word_.assign(1, static_cast<char>(cur_));
  // The rest of the word is taken from the input buffer a run at a time. A
  // Ctrl-Z is no word character, so a run never reaches past the text's end.
  for (;;) {
    const std::span<const std::uint8_t> ahead = input_.Peek();
    std::size_t n = 0;
    while (n < ahead.size() && (kClasses[ahead[n]] & kWord)) ++n;
    word_.append(reinterpret_cast<const char*>(ahead.data()), n);
    input_.Consume(n);
    if (n < ahead.size() || ahead.empty()) break;
  }
  const bool more = NextChar();
  ConvertWord(escaped);
  EmitWordBytes(word_);
  return more && CopyBlanks();
}

void SourceScanner::ConvertWord(bool escaped) {
  if (observer_ == nullptr) {
    if (!escaped) converter_.ConvertIdentifier(word_);
  } else if (open_comments_.empty()) {
    observer_->Word(word_, escaped);
  }
}

// A blank run or one character of code, seen by the observer. False at the
// end of the text.
bool SourceScanner::ObserveCode() {
  if (kClasses[cur_] & kBlank) return CopyRun(kBlankRun);
  observer_->Symbol(cur_);
  EmitChar(cur_);
  return NextChar();
}

void SourceScanner::Run() {
  open_comments_.clear();
  if (!NextChar()) return;
  // A nested comment resumes its parent's loop once it is closed; directives
  // hand back by restarting their comment. Both are steps of this loop, never
  // calls, so depth costs heap, not stack.
  enum class Mode { Top, Start, Loop } mode = Mode::Top;
  for (;;) {
    Step step;
    if (mode == Mode::Top) {
      step = TopToken();
    } else if (mode == Mode::Start) {
      step = CommentStart(open_comments_.back());
    } else {
      step = open_comments_.back() == Kind::Brace ? BraceLoop() : ParenLoop();
    }
    switch (step) {
      case Step::End:
        return;
      case Step::OpenBrace:
        open_comments_.push_back(Kind::Brace);
        mode = Mode::Start;
        break;
      case Step::OpenParen:
        open_comments_.push_back(Kind::Paren);
        mode = Mode::Start;
        break;
      case Step::Closed:
        open_comments_.pop_back();
        if (!NextChar()) return;
        mode = open_comments_.empty() ? Mode::Top : Mode::Loop;
        break;
      case Step::Handled:
        if (!NextChar()) return;
        mode = open_comments_.empty() ? Mode::Top : Mode::Loop;
        break;
      case Step::Pending:
        mode = open_comments_.empty() ? Mode::Top : Mode::Loop;
        break;
      case Step::HandBack:
        mode = Mode::Start;
        break;
    }
  }
}

SourceScanner::Step SourceScanner::TopToken() {
  for (;;) {
    const std::uint8_t c = cur_;
    const std::uint8_t cls = kClasses[c];
    if (cls & kCopiedCode) {
      if (observer_ != nullptr) {
        if (!ObserveCode()) return Step::End;
        continue;
      }
      // Blanks and operators between words are all copied as they are: one
      // run takes them together.
      if (!CopyRun(kCopiedCode)) return Step::End;
    } else if (cls & kWordStart) {
      if (!CollectAndEmitWord(false)) return Step::End;
    } else if (c == '{') {
      EmitChar(c);
      return NextChar() ? Step::OpenBrace : Step::End;
    } else if (c == '(') {
      EmitChar(c);
      if (!NextChar()) return Step::End;
      if (cur_ == '*') {
        EmitChar('*');
        return NextChar() ? Step::OpenParen : Step::End;
      }
      if (observer_ != nullptr) observer_->Symbol('(');
      // The character after "(" starts the next token.
    } else if (c == '/') {
      EmitChar(c);
      if (!NextChar()) return Step::End;
      if (cur_ == '/') {
        // A line comment is copied as it stands up to its line end, which
        // is left pending.
        EmitChar('/');
        if (!NextChar()) return Step::End;
        if ((kClasses[cur_] & kLineComment) && !CopyRun(kLineComment)) return Step::End;
      } else if (observer_ != nullptr) {
        observer_->Symbol('/');
      }
    } else if (c == '&') {
      // "&" before a word escapes it: a keyword used as a name, or a name
      // the assembler would take for a register. Its spelling is the
      // writer's, and it is not learned.
      EmitChar(c);
      if (!NextChar()) return Step::End;
      if (!(kClasses[cur_] & kWordStart)) {
        if (observer_ != nullptr) observer_->Symbol('&');
      } else if (!CollectAndEmitWord(true)) {
        return Step::End;
      }
    } else {
      // The input never hands out a Ctrl-Z, the one other character left.
      assert(c == '\'' && "every other character is in a class above");
      if (observer_ != nullptr) observer_->Symbol('\'');
      const Step s = ScanString(nullptr);
      if (s == Step::End) return s;
      if (s == Step::Handled && !NextChar()) return Step::End;
    }
  }
}

SourceScanner::Step SourceScanner::CommentStart(Kind kind) {
  if (cur_ == '$') {
    EmitChar('$');
    if (!NextChar()) return Step::End;
    return HandleDirective(kind);
  }
  return kind == Kind::Brace ? BraceLoop() : ParenLoop();
}

SourceScanner::Step SourceScanner::BraceLoop() {
  for (;;) {
    Step s;
    if (cur_ == '(') {
      EmitChar('(');
      if (!NextChar()) return Step::End;
      if (cur_ == '*') {
        EmitChar('*');
        return NextChar() ? Step::OpenParen : Step::End;
      }
      // The character after "(" is content, even a "}".
      s = Content(Kind::Brace);
    } else if (cur_ == '}') {
      EmitChar('}');
      return Step::Closed;
    } else {
      s = Content(Kind::Brace);
    }
    if (s == Step::Handled) {
      if (!NextChar()) return Step::End;
    } else if (s != Step::Pending) {
      return s;
    }
  }
}

SourceScanner::Step SourceScanner::ParenLoop() {
  for (;;) {
    Step s;
    if (cur_ == '*') {
      EmitChar('*');
      if (!NextChar()) return Step::End;
      if (cur_ == ')') {
        EmitChar(')');
        return Step::Closed;
      }
      continue;  // "**)" still ends the comment
    } else if (cur_ == '{') {
      EmitChar('{');
      return NextChar() ? Step::OpenBrace : Step::End;
    } else {
      s = Content(Kind::Paren);
    }
    if (s == Step::Handled) {
      if (!NextChar()) return Step::End;
    } else if (s != Step::Pending) {
      return s;
    }
  }
}

SourceScanner::Step SourceScanner::Content(Kind kind) {
  const bool parse = (kind == Kind::Brace ? settings_.BraceComments : settings_.ParenComments) != 0;
  if (!parse) {
    EmitChar(cur_);
    return Step::Handled;
  }
  return ContentToken(kind);
}

// A content character of a comment whose words are converted, handled like a
// token of code, except that after blanks or a word the comment loop looks at
// the next character itself, and an opener of the comment's own kind is plain
// text (a compiler never nests comments of one kind).
SourceScanner::Step SourceScanner::ContentToken(Kind kind) {
  for (;;) {
    const std::uint8_t c = cur_;
    const std::uint8_t cls = kClasses[c];
    if (cls & kBlank) return CopyBlanks() ? Step::Pending : Step::End;
    if (cls & kWordStart) return CollectAndEmitWord(false) ? Step::Pending : Step::End;
    if (c == '{') {
      EmitChar(c);
      if (kind == Kind::Brace) return Step::Handled;
      return NextChar() ? Step::OpenBrace : Step::End;
    }
    if (c == '(') {
      EmitChar(c);
      if (!NextChar()) return Step::End;
      if (cur_ == '*') {
        if (kind == Kind::Paren) return Step::Pending;
        EmitChar('*');
        return NextChar() ? Step::OpenParen : Step::End;
      }
      continue;  // the character after "(" starts the next token
    }
    if (c == '\'') return ScanString(&kind);
    EmitChar(c);
    return Step::Handled;
  }
}

// A string literal ends at its closing quote, or just before a line end; in
// a comment whose words are converted also just before that comment's
// closing character. Its characters are copied unchanged.
SourceScanner::Step SourceScanner::ScanString(const Kind* comment) {
  EmitChar('\'');
  if (!NextChar()) return Step::End;
  const std::uint8_t closer = comment == nullptr ? 0 : (*comment == Kind::Brace ? '}' : '*');
  for (;;) {
    const std::uint8_t c = cur_;
    if (c == '\r' || c == '\n' || (closer != 0 && c == closer)) return Step::Pending;
    EmitChar(c);
    if (c == '\'') return Step::Handled;
    if (!NextChar()) return Step::End;
  }
}

}  // namespace recaser
