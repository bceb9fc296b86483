// A direct, recursive transcription of the scanning rules, for small inputs
// only: the production scanner must agree with it byte for byte. Region
// markers are found by looking ahead, where the scanner reads them as they
// come.
#ifndef RECASER_TESTS_RECASER_REFERENCE_SCANNER_H_
#define RECASER_TESTS_RECASER_REFERENCE_SCANNER_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "recaser/scanner.h"
#include "shared/buffer_search.h"

namespace recaser::testing {

// Copies a text to the output, passing words through one of two callbacks, one for words in code
// and comments and one for those of $ directives. Run calls ScanToken repeatedly; that calls the
// functions for strings, comments and directives, which recurse as comments nest. They share one
// position: cur_ is the current character and pos_ lies just behind it, so cur_ must be written or
// collected before Next moves on. When the text ends, the end is passed straight up to Run. State
// is not reset, so an object serves one Run.
class ReferenceScanner {
 public:
  using Convert = std::function<void(std::string&)>;
  // paren and brace say whether words in each kind of comment are converted; directives are worked
  // through either way.
  ReferenceScanner(std::string_view input, bool paren, bool brace, Convert convert,
                   Convert convert_dollar)
      : in_(input), paren_(paren), brace_(brace), convert_(convert), dollar_(convert_dollar) {}

  // Ctrl-Z ends the text, so neither it nor what follows reaches the output. ScanToken answers
  // true only once its last character is written, so the loop can read a new one.
  std::string Run() {
    while (pos_ < in_.size() && in_[pos_] != shared::kCtrlZ) {
      cur_ = static_cast<std::uint8_t>(in_[pos_++]);
      if (!ScanToken()) break;
    }
    return out_;
  }

 private:
  // kHandled: cur_ has been written and the caller must step on. kPending: cur_ is still unwritten
  // and the caller must look at it again. Mixing them up would drop or double a character. kEnd:
  // the text ran out.
  enum R { kEnd, kHandled, kPending };
  enum Kind { kBrace, kParen };

  bool Next() {
    if (pos_ >= in_.size() || in_[pos_] == shared::kCtrlZ) return false;
    cur_ = static_cast<std::uint8_t>(in_[pos_++]);
    return true;
  }
  void W(std::uint8_t c) { out_.push_back(static_cast<char>(c)); }
  bool CopyBlanks() {
    while (IsBlankChar(cur_)) {
      W(cur_);
      if (!Next()) return false;
    }
    return true;
  }
  // Collects from the current word start; false at the end (word written).
  bool Collect() {
    word_.assign(1, static_cast<char>(cur_));
    for (;;) {
      if (!Next()) {
        if (!region_) convert_(word_);
        out_ += word_;
        return false;
      }
      if (!IsWordChar(cur_)) return true;
      word_.push_back(static_cast<char>(cur_));
    }
  }
  bool EmitWord() {
    // In a region the callback is not called at all, so one that remembers words learns nothing
    // there.
    if (!region_) convert_(word_);
    out_ += word_;
    return CopyBlanks();
  }
  void EmitDollar() {
    if (!region_) dollar_(word_);
    out_ += word_;
  }

  // The text of a comment in code starts at `from`: when it is a region
  // marker ("recaser", ":", "off" or "on"; any case; spaces and tabs around
  // and between), answers where it ends: after the closer ("}" or "*)"), or
  // at the line end or the end of the text for a line comment; else 0.
  std::size_t MarkerEnd(std::size_t from, const char* closer, bool& off) const {
    std::size_t i = from;
    const auto blanks = [&] {
      while (i < in_.size() && (in_[i] == ' ' || in_[i] == '\t')) ++i;
    };
    // i moves only on a full match, so after "off" fails, "on" is tried from the same place. text
    // must be lower case.
    const auto take = [&](std::string_view text) {
      if (in_.size() - i < text.size()) return false;
      for (std::size_t k = 0; k < text.size(); ++k)
        if (shared::ToLowerAscii(static_cast<std::uint8_t>(in_[i + k])) != text[k]) return false;
      i += text.size();
      return true;
    };
    blanks();
    if (!take("recaser")) return 0;
    blanks();
    if (!take(":")) return 0;
    blanks();
    off = take("off");
    if (!off && !take("on")) return 0;
    blanks();
    const std::size_t text_end = std::min(in_.find('\x1a', from), in_.size());
    if (i > text_end) return 0;
    // With no closer the marker must reach the line end, which is not taken in; "// recaser: off
    // x" is an ordinary comment.
    if (closer == nullptr) return i == text_end || in_[i] == '\r' || in_[i] == '\n' ? i : 0;
    const std::size_t n = std::strlen(closer);
    if (i + n > text_end || in_.compare(i, n, closer) != 0) return 0;
    // For "{ recaser: off }" from is 1 and i goes through 2, 9, 10, 11, 14 and 15, where the
    // closer stands, so the answer is 16.
    return i + n;
  }
  // A comment opened in code, its opener written and its first character
  // current: a marker is copied whole and opens or closes a region.
  bool Marker(const char* closer) {
    bool off = false;
    const std::size_t end = MarkerEnd(pos_ - 1, closer, off);
    if (end == 0) return false;
    out_.append(in_.substr(pos_ - 1, end - (pos_ - 1)));
    // cur_ is out of date from here. The callers answer true at once, so Run reads afresh from
    // pos_.
    pos_ = end;
    region_ = off;
    return true;
  }

  bool ScanToken() {
    for (;;) {
      if (!CopyBlanks()) return false;
      const std::uint8_t c = cur_;
      if (IsWordStartChar(c)) {
        if (!Collect() || !EmitWord()) return false;
        continue;
      }
      if (c == '{') {
        W(c);
        return Next() && (Marker("}") || Brace());
      }
      if (c == '(') {
        W(c);
        if (!Next()) return false;
        if (cur_ == '*') {
          W('*');
          return Next() && (Marker("*)") || Paren());
        }
        continue;
      }
      if (c == '\'') {
        const R r = String(nullptr);
        if (r == kEnd) return false;
        if (r == kPending) continue;
        return true;
      }
      if (c == '/') {
        W(c);
        if (!Next()) return false;
        if (cur_ == '/') {
          W('/');
          bool off = false;
          // Here cur_ is still the second slash, so the comment's text starts at pos_, not at pos_
          // - 1.
          if (const std::size_t end = MarkerEnd(pos_, nullptr, off); end != 0) {
            out_.append(in_.substr(pos_, end - pos_));
            pos_ = end;
            region_ = off;
            if (!Next()) return false;
            continue;
          }
          for (;;) {
            if (!Next()) return false;
            if (cur_ == '\r' || cur_ == '\n') break;
            W(cur_);
          }
        }
        continue;
      }
      if (c == '&') {
        W(c);
        if (!Next()) return false;
        if (IsWordStartChar(cur_)) {
          // Collected by hand, since Collect would convert a word that ends the text; &begin must
          // come out as written.
          word_.assign(1, static_cast<char>(cur_));
          for (;;) {
            if (!Next()) {
              out_ += word_;
              return false;
            }
            if (!IsWordChar(cur_)) break;
            word_.push_back(static_cast<char>(cur_));
          }
          out_ += word_;
          if (!CopyBlanks()) return false;
        }
        continue;
      }
      W(c);
      return true;
    }
  }

  // In a comment a quote cannot hide the closer: the string breaks off before "}" or "*" and
  // leaves it pending. A doubled quote needs no rule, as 'it''s' in code is copied as two strings
  // in a row.
  R String(const Kind* comment) {
    W('\'');
    if (!Next()) return kEnd;
    for (;;) {
      if (cur_ == '\r' || cur_ == '\n') return kPending;
      if (comment && *comment == kBrace && cur_ == '}') return kPending;
      if (comment && *comment == kParen && cur_ == '*') return kPending;
      W(cur_);
      if (cur_ == '\'') return kHandled;
      if (!Next()) return kEnd;
    }
  }

  R ContentRule(Kind kind) {
    // With conversion off each character is copied alone, so a quote starts no string.
    if (!(kind == kBrace ? brace_ : paren_)) {
      W(cur_);
      return kHandled;
    }
    for (;;) {
      if (IsBlankChar(cur_)) return CopyBlanks() ? kPending : kEnd;
      const std::uint8_t c = cur_;
      if (IsWordStartChar(c)) return (Collect() && EmitWord()) ? kPending : kEnd;
      if (c == '{') {
        W(c);
        if (kind == kBrace) return kHandled;
        return (Next() && Brace()) ? kHandled : kEnd;
      }
      if (c == '(') {
        W(c);
        if (!Next()) return kEnd;
        if (cur_ == '*') {
          // The star stays pending because Paren may close on it: "(*)" inside a parenthesis
          // comment ends that comment.
          if (kind == kParen) return kPending;
          W('*');
          return (Next() && Paren()) ? kHandled : kEnd;
        }
        continue;
      }
      if (c == '\'') return String(&kind);
      W(c);
      return kHandled;
    }
  }

  // Each answers true when the comment was closed, false at the end.
  bool Brace() {
    if (cur_ == '$') {
      W('$');
      return Next() && Directive(kBrace);
    }
    for (;;) {
      R r;
      if (cur_ == '(') {
        W('(');
        if (!Next()) return false;
        if (cur_ == '*') {
          W('*');
          // After the inner comment cur_ is its written ")", so one more Next is needed. A "}"
          // inside it does not end the outer one: "{ (* } *) }" is one comment.
          if (!Next() || !Paren() || !Next()) return false;
          continue;
        }
        r = ContentRule(kBrace);
      } else if (cur_ == '}') {
        W('}');
        return true;
      } else {
        r = ContentRule(kBrace);
      }
      if (r == kEnd) return false;
      if (r == kHandled && !Next()) return false;
    }
  }

  bool Paren() {
    if (cur_ == '$') {
      W('$');
      return Next() && Directive(kParen);
    }
    for (;;) {
      // One star at a time, so in "**)" the second is still there to pair with the ")".
      if (cur_ == '*') {
        W('*');
        if (!Next()) return false;
        if (cur_ == ')') {
          W(')');
          return true;
        }
        continue;
      }
      if (cur_ == '{') {
        W('{');
        if (!Next() || !Brace() || !Next()) return false;
        continue;
      }
      const R r = ContentRule(kParen);
      if (r == kEnd) return false;
      if (r == kHandled && !Next()) return false;
    }
  }

  // Goes back in at the top of the comment function, so a "$" standing here starts another
  // directive: "{$I+$R-}" holds two.
  bool HandBack(Kind kind) { return kind == kBrace ? Brace() : Paren(); }

  bool Directive(Kind kind) {
    if (!IsWordStartChar(cur_)) return HandBack(kind);
    word_.assign(1, static_cast<char>(cur_));
    if (!Next()) {
      EmitDollar();
      return false;
    }
    if (IsWordChar(cur_)) {
      while (IsWordChar(cur_)) {
        word_.push_back(static_cast<char>(cur_));
        if (!Next()) {
          EmitDollar();
          return false;
        }
      }
      // Taken before EmitDollar, whose callback may rewrite word_.
      const std::string lower = shared::LowerCopy(word_);
      EmitDollar();
      if (lower == "movable" || lower == "fixed" || lower == "preload" || lower == "demandload" ||
          lower == "permanent" || lower == "discardable")
        return Directive(kind);
      if (lower == "ifopt") {
        if (!CopyBlanks()) return false;
        if (IsWordStartChar(cur_)) {
          word_.assign(1, static_cast<char>(cur_));
          if (!Next()) {
            EmitDollar();
            return false;
          }
          EmitDollar();
        }
        return HandBack(kind);
      }
      if (lower == "ifdef" || lower == "ifndef" || lower == "define" || lower == "undef") {
        if (!CopyBlanks()) return false;
        if (IsWordStartChar(cur_)) {
          if (!Collect()) return false;
          EmitDollar();
        }
        return HandBack(kind);
      }
      if (lower == "include" || lower == "link" || lower == "resource") {
        if (!IsBlankChar(cur_)) return HandBack(kind);
        return CopyBlanks() && FileName(kind);
      }
      return HandBack(kind);
    }
    const char letter =
        static_cast<char>(shared::ToLowerAscii(static_cast<std::uint8_t>(word_[0])));
    EmitDollar();
    const std::uint8_t c = cur_;
    if (IsBlankChar(c)) {
      if (!CopyBlanks()) return false;
      if (letter == 'c') return Directive(kind);
      if (letter == 'o') return Parameter(kind);
      if (letter == 'i' || letter == 'l' || letter == 'r') return FileName(kind);
      return HandBack(kind);
    }
    if (IsFileNameChar(c)) return letter == 'o' ? Parameter(kind) : FileName(kind);
    if (c == '+' || c == '-') {
      W(c);
      if (!Next()) return false;
      // Switches can be chained: in "{$I+,R-}" the comma leads back to Directive for R, and the
      // "}" after R's "-" is handed back to close the comment.
      if (cur_ == ',') {
        W(',');
        return Next() && Directive(kind);
      }
      return HandBack(kind);
    }
    if (c == ',') {
      W(',');
      return Next() && Directive(kind);
    }
    return HandBack(kind);
  }

  bool Parameter(Kind kind) {
    word_.clear();
    while (IsFileNameChar(cur_) || (cur_ >= 'a' && cur_ <= 'z')) {
      word_.push_back(static_cast<char>(cur_));
      if (!Next()) {
        EmitDollar();
        return false;
      }
    }
    // word_ may be empty here: outside a region, "{$O }" passes an empty word to dollar_.
    EmitDollar();
    return HandBack(kind);
  }

  bool FileName(Kind kind) {
    for (;;) {
      if (IsBlankChar(cur_) || cur_ == '}') return HandBack(kind);
      // A star may belong to the name, as in {$R *.RES}; only with a ")" behind it does it end a
      // parenthesis comment.
      if (cur_ == '*') {
        W('*');
        if (!Next()) return false;
        if (cur_ == ')') {
          if (kind == kParen) {
            W(')');
            return true;
          }
          return HandBack(kind);
        }
        continue;
      }
      W(cur_);
      if (!Next()) return false;
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::uint8_t cur_ = 0;
  bool paren_, brace_;
  Convert convert_, dollar_;
  std::string out_;
  std::string word_;
  bool region_ = false;
};

}  // namespace recaser::testing

#endif  // RECASER_TESTS_RECASER_REFERENCE_SCANNER_H_
