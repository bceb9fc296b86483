#include "recaser/scanner.h"

#include <array>

namespace recaser {
namespace {

enum : std::uint8_t { kBlank = 1, kWordStart = 2, kWord = 4, kFileName = 8 };

constexpr std::array<std::uint8_t, 256> MakeClasses() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c <= 32; ++c) t[c] |= kBlank;
  t[255] |= kBlank;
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
  return t;
}

constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

}  // namespace

bool IsBlankChar(std::uint8_t c) { return kClasses[c] & kBlank; }
bool IsWordStartChar(std::uint8_t c) { return kClasses[c] & kWordStart; }
bool IsWordChar(std::uint8_t c) { return kClasses[c] & kWord; }
bool IsFileNameChar(std::uint8_t c) { return kClasses[c] & kFileName; }

void SourceScanner::CountLineEnd(std::uint8_t c) {
  if (c == '\r' || (c == '\n' && last_ != '\r')) {
    ++line_count_;
    if ((line_count_ & 15) == 0 && progress_ != nullptr) progress_(progress_context_, line_count_);
  }
}

void SourceScanner::EmitWordBytes(const std::string& word) {
  if (word.empty()) return;
  output_.PutBytes({reinterpret_cast<const std::uint8_t*>(word.data()), word.size()});
  last_ = static_cast<std::uint8_t>(word.back());
}

bool SourceScanner::CopyBlanks() {
  while (kClasses[cur_] & kBlank) {
    EmitChar(cur_);
    if (!NextChar()) return false;
  }
  return true;
}

// Collects the word that starts at the current character, converts and
// writes it, then copies the blanks after it. False at the end of input.
bool SourceScanner::CollectAndEmitWord() {
  word_.assign(1, static_cast<char>(cur_));
  for (;;) {
    if (!NextChar()) {
      converter_.ConvertIdentifier(word_);
      EmitWordBytes(word_);
      return false;
    }
    if (!(kClasses[cur_] & kWord)) break;
    word_.push_back(static_cast<char>(cur_));
  }
  converter_.ConvertIdentifier(word_);
  EmitWordBytes(word_);
  return CopyBlanks();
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
    if (cls & kBlank) {
      if (!CopyBlanks()) return Step::End;
    } else if (cls & kWordStart) {
      if (!CollectAndEmitWord()) return Step::End;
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
      // The character after "(" starts the next token.
    } else if (c == '\'') {
      const Step s = ScanString(nullptr);
      if (s == Step::End) return s;
      if (s == Step::Handled && !NextChar()) return Step::End;
    } else {
      EmitChar(c);
      if (!NextChar()) return Step::End;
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
  const bool parse =
      (kind == Kind::Brace ? settings_.BraceComments : settings_.ParenComments) != 0;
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
    if (cls & kWordStart) return CollectAndEmitWord() ? Step::Pending : Step::End;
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
  const std::uint8_t closer =
      comment == nullptr ? 0 : (*comment == Kind::Brace ? '}' : '*');
  for (;;) {
    const std::uint8_t c = cur_;
    if (c == '\r' || c == '\n' || (closer != 0 && c == closer)) return Step::Pending;
    EmitChar(c);
    if (c == '\'') return Step::Handled;
    if (!NextChar()) return Step::End;
  }
}

}  // namespace recaser
