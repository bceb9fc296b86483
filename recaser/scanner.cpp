#include "recaser/scanner.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>

#include "recaser/block_forms.h"
#include "shared/buffer_search.h"

namespace recaser {
namespace {

// Longer words take the general path (and its word buffer).
constexpr std::size_t kLongWord = 1024;

enum : std::uint8_t {
  kBlank = 1,
  kWordStart = 2,
  kWord = 4,
  kFileName = 8,
  kBlankRun = 16,                        // a blank other than Ctrl-Z, which ends the text
  kPlainCode = 32,                       // a character of code that is copied on its own
  kCopiedCode = kBlankRun | kPlainCode,  // code copied as it is
};

constexpr std::array<std::uint8_t, 256> MakeClasses() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c <= 32; ++c) t[c] |= kBlank | kBlankRun;
  t[255] |= kBlank | kBlankRun;
  t[shared::kCtrlZ] &= ~kBlankRun;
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
  return t;
}

constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

int LowestBit(std::uint64_t x) { return std::countr_zero(x); }

// A region marker is a comment whose whole text is "recaser", a colon and
// "off" or "on", in any letter case, with spaces and tabs before, after and
// around the colon. These are the states of reading one: kNoMarker once the
// text cannot be one; kOn and kOff where it may end.
constexpr std::uint8_t kNoMarker = 0;
constexpr std::uint8_t kLead = 1;  // blanks before the name; kLead + k: k letters of it
constexpr std::string_view kMarkerName = "recaser";
constexpr std::uint8_t kName = kLead + kMarkerName.size();  // the name, blanks
constexpr std::uint8_t kColon = kName + 1;                  // the colon, blanks
constexpr std::uint8_t kO = kColon + 1;
constexpr std::uint8_t kOf = kO + 1;
constexpr std::uint8_t kOn = kOf + 1;   // "on", blanks
constexpr std::uint8_t kOff = kOn + 1;  // "off", blanks

constexpr std::uint8_t MarkerStep(std::uint8_t state, std::uint8_t c) {
  const bool blank = c == ' ' || c == '\t';
  const std::uint8_t lower = shared::ToLowerAscii(c);
  if (state == kLead && blank) return kLead;
  if (state >= kLead && state < kName)
    return lower == kMarkerName[state - kLead] ? state + 1 : kNoMarker;
  if (state == kName) return blank ? kName : c == ':' ? kColon : kNoMarker;
  if (state == kColon) return blank ? kColon : lower == 'o' ? kO : kNoMarker;
  if (state == kO) return lower == 'n' ? kOn : lower == 'f' ? kOf : kNoMarker;
  if (state == kOf) return lower == 'f' ? kOff : kNoMarker;
  if (state == kOn || state == kOff) return blank ? state : kNoMarker;
  return kNoMarker;
}

bool MayStartMarker(std::uint8_t c) { return MarkerStep(kLead, c) != kNoMarker; }

// True when the n bytes at p, the text of a comment, make a region marker.
bool IsMarkerText(const std::uint8_t* p, std::size_t n) {
  std::uint8_t state = kLead;
  for (std::size_t i = 0; i < n && state != kNoMarker; ++i) state = MarkerStep(state, p[i]);
  return state == kOn || state == kOff;
}

}  // namespace

WordSet::WordSet(std::initializer_list<std::string_view> words) {
  for (std::size_t n = 0; n <= 8; ++n) {
    std::array<std::uint8_t, 8> ones{};
    for (std::size_t i = 0; i < n; ++i) ones[i] = 0xff;
    low_bytes_[n] = shared::LoadEight(ones.data());
  }
  std::array<std::size_t, 9> counts{};
  for (const std::string_view word : words) {
    assert(!word.empty() && word.size() <= 8 && counts[word.size()] < 3);
    std::array<char, 8> bytes{};
    word.copy(bytes.data(), word.size());
    keys_[word.size()][counts[word.size()]++] = shared::LoadEight(bytes.data());
  }
}

bool IsBlankChar(std::uint8_t c) { return kClasses[c] & kBlank; }
bool IsWordStartChar(std::uint8_t c) { return kClasses[c] & kWordStart; }
bool IsWordChar(std::uint8_t c) { return kClasses[c] & kWord; }
bool IsFileNameChar(std::uint8_t c) { return kClasses[c] & kFileName; }

void SourceScanner::EmitWordBytes(const std::string& word) {
  if (word.empty()) return;
  output_.PutBytes({reinterpret_cast<const std::uint8_t*>(word.data()), word.size()});
  last_ = static_cast<std::uint8_t>(word.back());
}

void SourceScanner::EmitRun(const std::uint8_t* p, std::size_t n, std::size_t readable) {
#if defined(__SSE2__)
  // A short run with sixteen readable bytes: one load and one store, and
  // its line ends counted from a bit mask unless a progress line is due.
  if (n <= 16 && readable >= 16) {
    const unsigned ends = runs::LineEndMask16(p) & ((1u << n) - 1);
    unsigned lines = 0;
    if (ends != 0) {
      const unsigned cr = ends & runs::CrMask16(p);
      const unsigned lf = ends & ~cr;
      // A LF right after a CR ends no line of its own.
      const unsigned cr_before = (cr << 1) | (last_ == '\r' ? 1u : 0u);
      for (unsigned m = cr | (lf & ~cr_before); m != 0; m &= m - 1) ++lines;
    }
    if (line_count_ % shared::kProgressInterval + lines < shared::kProgressInterval ||
        progress_ == nullptr) {
      std::uint8_t* out = output_.Room(16);
      std::memcpy(out, p, 16);
      output_.Advance(n);
      line_count_ += lines;
      last_ = p[n - 1];
      return;
    }
  }
#else
  (void)readable;
#endif
  std::size_t written = 0;
  std::uint8_t before = last_;
  for (std::size_t i = runs::RunLength<runs::Kind::LineEnd>(p, n); i < n;
       i += 1 + runs::RunLength<runs::Kind::LineEnd>(p + i + 1, n - i - 1)) {
    if (i > 0) before = p[i - 1];
    if (shared::EndsLine(p[i], before) && CountLine()) {
      // As for a single character: the line end is written before the
      // progress line is shown.
      output_.PutBytes({p + written, i + 1 - written});
      written = i + 1;
      ShowProgress();
    }
  }
  output_.PutBytes({p + written, n - written});
  last_ = p[n - 1];
}

template <runs::Kind kind>
bool SourceScanner::CopyRun() {
  EmitChar(cur_);
  for (;;) {
    const std::span<const std::uint8_t> ahead = input_.Peek();
    const std::size_t n = runs::RunLength<kind>(ahead.data(), ahead.size());
    if (n > 0) EmitRun(ahead.data(), n, ahead.size());
    input_.Consume(n);
    if (n < ahead.size() || ahead.empty()) return NextChar();
  }
}

bool SourceScanner::CopyBlanks() {
  if (!(kClasses[cur_] & kBlank)) return true;
  return CopyRun<runs::Kind::Blank>();
}

template <runs::Kind after>
bool SourceScanner::CollectAndEmitWord(bool escaped) {
  {
    // Nearly every word ends inside the input buffer: it is copied to the
    // output buffer and converted there.
    const std::span<const std::uint8_t> ahead = input_.Peek();
    const std::size_t n = runs::RunLength<runs::Kind::Word>(ahead.data(), ahead.size());
    // An observer sees every word of code whole, so it takes the path below;
    // the words of comments it never sees.
    if ((observer_ == nullptr || !open_comments_.empty()) && n < ahead.size() && n < kLongWord) {
      const std::size_t length = n + 1;
      std::uint8_t* out = output_.Room(length + IdentifierConverter::kInPlaceSlack);
      out[0] = cur_;
      if (n < 16 && ahead.size() >= 16) {
        std::memcpy(out + 1, ahead.data(), 16);  // one move; the slack takes the rest
      } else {
        std::memcpy(out + 1, ahead.data(), n);
      }
      if (!escaped && observer_ == nullptr) ConvertOutput(out, length);
      output_.Advance(length);
      last_ = out[n];
      input_.Consume(n);
      if (!NextChar()) return false;
      if (!runs::In<after>(cur_)) return true;
      return CopyRun<after>();
    }
  }
  const std::uint64_t word_offset = observer_ != nullptr ? CurrentOffset() : 0;
  word_.assign(1, static_cast<char>(cur_));
  return CollectRestAndEmitWord<after>(escaped, word_offset);
}

template <runs::Kind after>
bool SourceScanner::CollectRestAndEmitWord(bool escaped, std::uint64_t word_offset) {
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
  if (observer_ == nullptr) {
    EmitWord(DeferredWords::kWord, escaped);
  } else {
    if (open_comments_.empty()) observer_->Word(word_, escaped, word_offset);
    EmitWordBytes(word_);
  }
  if (!more) return false;
  // An observer sees each character of code after a word on its own.
  if (observer_ != nullptr) return CopyBlanks();
  if (!runs::In<after>(cur_)) return true;
  return CopyRun<after>();
}

void SourceScanner::EmitWord(DeferredWords::Kind kind, bool escaped) {
  if (escaped || region_) {
    EmitWordBytes(word_);
    return;
  }
  const std::size_t n = word_.size();
  // An empty directive parameter is looked up too (as "$").
  if (deferred_ != nullptr && n <= output_.Capacity()) {
    std::uint8_t* out = output_.Room(n);
    std::memcpy(out, word_.data(), n);
    deferred_->Word(static_cast<std::size_t>(out - output_.BufferStart()), n, kind);
    output_.Advance(n);
    if (n > 0) last_ = out[n - 1];
    return;
  }
  // Only a word longer than the output buffer is converted here while
  // conversions are deferred: the words before it are converted first.
  if (deferred_ != nullptr) deferred_->Settle();
  if (kind == DeferredWords::kDollarWord) {
    converter_.ConvertDollarWord(word_);
  } else {
    converter_.ConvertIdentifier(word_);
  }
  EmitWordBytes(word_);
}

// A blank run or one character of code, seen by the observer. False at the
// end of the text.
bool SourceScanner::ObserveCode() {
  if (kClasses[cur_] & kBlank) return CopyRun<runs::Kind::Blank>();
  observer_->Symbol(cur_);
  EmitChar(cur_);
  return NextChar();
}

void SourceScanner::Run() {
  open_comments_.clear();
  start_offset_ = input_.Offset();
  SetRegion(false);
  RunSteps();
  // A region ends with the text.
  SetRegion(false);
}

void SourceScanner::RunSteps() {
  if (!NextChar()) return;
  // A nested comment resumes its parent's loop once it is closed; directives
  // hand back by restarting their comment. Both are steps of this loop, never
  // calls, so depth costs heap, not stack.
  enum class Mode { Top, Open, Start, Loop } mode = Mode::Top;
  for (;;) {
    Step step;
    if (mode == Mode::Top) {
      step = TopToken();
    } else if (mode == Mode::Open) {
      step = OpenComment(open_comments_.back());
    } else if (mode == Mode::Start) {
      step = CommentStart(open_comments_.back());
    } else {
      step = open_comments_.back() == Kind::Brace ? BraceLoop() : ParenLoop();
    }
    switch (step) {
      case Step::End:
        return;
      case Step::OpenBrace:
      case Step::OpenParen:
        open_comments_.push_back(step == Step::OpenBrace ? Kind::Brace : Kind::Paren);
        // Only a comment opened in code may be a region marker.
        mode = open_comments_.size() == 1 ? Mode::Open : Mode::Start;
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

namespace {

// The observer as the bulk paths feed it: what it wants, read again after
// each call to it, and the offset of the bytes it is shown.
class ObserveCursor {
 public:
  ObserveCursor(TokenObserver& observer, std::uint64_t base, const std::uint8_t* start,
                const std::uint8_t* end)
      : observer_(observer), base_(base), start_(start), end_(end) {
    Reread();
  }
  bool symbols() const { return symbols_; }
  bool WantsLength(std::size_t n) const { return lengths_ >> (n < 31 ? n : 31) & 1; }
  bool WantsWord(const std::uint8_t* p, std::size_t n) const {
    return WantsLength(n) && (words_ == nullptr || end_ - p < 8 || words_->MayHold(p, n));
  }
  void Word(const std::uint8_t* p, std::size_t n, bool escaped) {
    if (!WantsWord(p, n)) return;
    observer_.Word({reinterpret_cast<const char*>(p), n}, escaped,
                   base_ + static_cast<std::uint64_t>(p - start_));
    Reread();
  }
  void Symbol(std::uint8_t c) {
    if (!symbols_) return;
    observer_.Symbol(c);
    Reread();
  }

 private:
  void Reread() {
    symbols_ = observer_.wants_symbols;
    lengths_ = observer_.word_lengths;
    words_ = observer_.words;
  }
  TokenObserver& observer_;
  std::uint64_t base_;
  const std::uint8_t* start_;
  const std::uint8_t* end_;
  const WordSet* words_ = nullptr;
  bool symbols_ = true;
  std::uint32_t lengths_ = 0;
};

constexpr std::uint64_t kLastBit = std::uint64_t{1} << 63;

// Whether the observer may pass over a comment whose n bytes of text are
// at p, as it would in the token rules: neither a region marker nor a
// directive that may include a file. Only "$I" and "$INCLUDE" do, so a
// directive without an "i" does not; nor does one whose word has two
// characters or more but "include" (one of a single letter may begin a
// list of switches, or be followed by a word, which may be "I").
bool PassedOver(const std::uint8_t* p, std::size_t n) {
  if (n == 0 || p[0] != '$') return !IsMarkerText(p, n);
  bool has_i = false;
  for (std::size_t i = 1; i < n; ++i) has_i |= (p[i] | 0x20) == 'i';
  if (!has_i) return true;
  if (n < 3 || !IsWordStartChar(p[1]) || !IsWordChar(p[2])) return false;
  std::size_t k = 3;
  while (k < n && IsWordChar(p[k])) ++k;
  constexpr std::string_view kInclude = "include";
  if (k - 1 != kInclude.size()) return true;
  for (std::size_t i = 0; i < kInclude.size(); ++i)
    if (shared::ToLowerAscii(p[1 + i]) != kInclude[i]) return true;
  return false;
}

// Bits `from` and up of a block (none from 64 on).
RECASER_ALWAYS_INLINE std::uint64_t BitsFrom(int from) {
  return from >= 64 ? 0 : ~std::uint64_t{0} << from;
}

// Where a string or a comment that opens with the lowest bit of `open`, in
// a block of statements at q, ends in that block, as the observer, which
// sees nothing of either, passes it over: a string at its closing quote or
// just before a line end (or a Ctrl-Z, which ends the text); a comment at
// its closer, and a line comment before its line end, but for a directive,
// a region marker and a comment that holds what would open another. Answers
// its bits, 0 where the token rules must take it.
RECASER_ALWAYS_INLINE std::uint64_t ObservedLiteralAt(const runs::BlockMasks& m,
                                                      const std::uint8_t* q, std::uint64_t open) {
  const int t = LowestBit(open);
  const std::uint64_t ctrl_z = m.stops & m.line_ends;
  std::uint64_t through;
  if (open & m.quote) {
    const std::uint64_t ends = (m.quote | m.line_ends) & BitsFrom(t + 1);
    if (ends == 0) return 0;
    const std::uint64_t close = ends & (~ends + 1);
    // A closing quote is the string's; a line end is code.
    through = (close & m.quote) != 0 ? close | (close - 1) : close - 1;
  } else if (q[t] == '{') {
    // A "(" that opens a comment ("(*" is a stop here) or is followed by
    // "}" (text, not the closer), or whose next byte lies past the block,
    // leaves the comment to the token rules.
    const std::uint64_t parens = m.paren & (m.stops | m.close >> 1 | kLastBit);
    const std::uint64_t ends = (m.close | parens | ctrl_z) & BitsFrom(t + 1);
    const std::uint64_t close = ends & (~ends + 1);
    if ((close & m.close) == 0) return 0;
    if (!PassedOver(q + t + 1, static_cast<std::size_t>(LowestBit(close) - t - 1))) return 0;
    through = close | (close - 1);
  } else if (q[t] == '(' && q[t + 1] == '*') {
    // Its text starts after the "*", and "*)" closes it within the block.
    if (t > 61) return 0;
    const std::uint64_t ends = (m.star_close | m.brace | ctrl_z) & BitsFrom(t + 2) & ~kLastBit;
    const std::uint64_t close = ends & (~ends + 1);
    if ((close & m.star_close) == 0) return 0;
    if (!PassedOver(q + t + 2, static_cast<std::size_t>(LowestBit(close) - t - 2))) return 0;
    through = (close << 1) | ((close << 1) - 1);
  } else if (q[t] == '/' && q[t + 1] == '/') {
    const std::uint64_t ends = m.line_ends & BitsFrom(t + 2);
    if (ends == 0) return 0;
    const std::uint64_t close = ends & (~ends + 1);
    if (IsMarkerText(q + t + 2, static_cast<std::size_t>(LowestBit(close) - t - 2))) return 0;
    through = close - 1;  // the line end is code
  } else {
    return 0;
  }
  return through & ~(open - 1);
}

// The words of the runs of word characters of a block at q that start at
// the bits of `heads`, to an observer that wants no symbols, up to one
// after which it wants them: answers the bit after that one's run, or 64.
RECASER_ALWAYS_INLINE int ObserveWords(ObserveCursor& cursor, const std::uint8_t* q,
                                       std::uint64_t start, std::uint64_t word, std::uint64_t heads,
                                       std::uint64_t escapes) {
  for (; heads != 0; heads &= heads - 1) {
    const int i = LowestBit(heads);
    const int length = LowestBit(~(word >> i));
    int first = 0;
    if (!(start >> i & 1)) {
      // Digits before a letter, which are symbols.
      const std::uint64_t letters = start >> i;
      if (letters == 0) continue;
      first = LowestBit(letters);
      if (first >= length) continue;
    }
    const std::size_t n = static_cast<std::size_t>(length - first);
    if (!cursor.WantsWord(q + i + first, n)) continue;
    cursor.Word(q + i + first, n, first == 0 && i > 0 && (escapes >> (i - 1) & 1));
    if (cursor.symbols()) return i + length;
  }
  return 64;
}

// Statements of sixty-four bytes at q, a token's start, with q[64] readable
// and `m` their masks, to the observer in the order of their tokens: words
// and symbols from bit masks, strings and comments passed over where they
// end in the block, and while the observer wants no symbols only the words
// of the lengths it wants looked at. A run of word characters is a word
// from its first letter on (digits before it are symbols). Answers the
// bytes taken: up to what needs the token rules (`stopped`), or to a word
// that may go on past the block.
RECASER_ALWAYS_INLINE int ObserveBlock(ObserveCursor& cursor, const std::uint8_t* q,
                                       const runs::BlockMasks& m, bool& stopped) {
  // An "&" is taken here, but in the last byte, whose word these bytes do
  // not show; the last byte is left too before a Ctrl-Z, which may make a
  // "(" or a "/" no symbol.
  std::uint64_t stops = (m.stops & ~(m.amp & ~kLastBit)) | (q[64] == shared::kCtrlZ ? kLastBit : 0);
  std::uint64_t literals = 0;
  std::uint64_t quotes = 0;  // the first quote of each string: one "'" each
  while (stops != 0) {
    const std::uint64_t open = stops & (~stops + 1);
    const std::uint64_t literal = ObservedLiteralAt(m, q, open);
    if (literal == 0) break;
    literals |= literal;
    quotes |= open & m.quote;
    stops &= ~literal;
  }
  int limit = stops != 0 ? LowestBit(stops) : 64;
  stopped = stops != 0;
  // Before a Ctrl-Z, "(", "/" and "&" are not known to be symbols.
  if (limit > 0 && limit < 64 && q[limit] == shared::kCtrlZ && !(literals >> (limit - 1) & 1) &&
      (q[limit - 1] == '(' || q[limit - 1] == '/' || q[limit - 1] == '&'))
    --limit;
  std::uint64_t word = m.word & ~literals;
  if (word >> 63) {
    // A word in the last byte may go on: it is left for later, with the
    // "&" that may escape it.
    int cut = 64 - std::countl_one(word);
    if (cut > 0 && (m.amp >> (cut - 1) & 1) && (m.start >> cut & 1)) --cut;
    if (cut < limit) {
      limit = cut;
      stopped = false;
    }
  }
  const std::uint64_t span = limit == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << limit) - 1;
  word &= span;
  const std::uint64_t runs = word & ~(word << 1);
  // An "&" right before a word's first letter escapes it.
  const std::uint64_t escapes = m.amp & span & ~literals & (m.start & runs) >> 1;
  const std::uint64_t symbols = ((~(m.blank | word | literals | escapes)) & span) | quotes;
  std::uint64_t h = symbols | runs;
  while (h != 0) {
    if (!cursor.symbols()) {
      // Statements: words alone, most of them passed over by their length.
      const int from = ObserveWords(cursor, q, m.start, word, runs & h, escapes);
      h &= BitsFrom(from);
      continue;
    }
    const int i = LowestBit(h);
    if (!(runs >> i & 1)) {
      cursor.Symbol(q[i]);
      h &= h - 1;
      continue;
    }
    const int length = LowestBit(~(word >> i));
    const std::uint64_t letters = m.start >> i;
    const int first = letters != 0 ? LowestBit(letters) : 64;
    for (int k = 0; k < first && k < length && cursor.symbols(); ++k) cursor.Symbol(q[i + k]);
    if (first < length) {
      const bool escaped = first == 0 && i > 0 && (escapes >> (i - 1) & 1);
      cursor.Word(q + i + first, static_cast<std::size_t>(length - first), escaped);
    }
    h &= BitsFrom(i + length);
  }
  return limit;
}

// Blocks of statements from q on while a block and the byte after it lie
// before `end`, up to what needs the token rules; answers where they end.
// A block taken short of a stop is followed by one that starts with the
// word that went on. One loop for each form, so that the form's classifier
// is built into it.
#define RECASER_OBSERVE_BLOCKS(NAME, ATTRIBUTES, CONSTANTS, MASK)                   \
  ATTRIBUTES const std::uint8_t* NAME(ObserveCursor& cursor, const std::uint8_t* q, \
                                      const std::uint8_t* end) {                    \
    [[maybe_unused]] const CONSTANTS k;                                             \
    while (end - q > 64) {                                                          \
      bool stopped = false;                                                         \
      const int taken = ObserveBlock(cursor, q, MASK, stopped);                     \
      q += taken;                                                                   \
      if (taken == 0 || stopped) break;                                             \
    }                                                                               \
    return q;                                                                       \
  }

struct NoObserveConstants {};
RECASER_OBSERVE_BLOCKS(ScalarObserveBlocks, , NoObserveConstants,
                       runs::forms::MaskScalar<runs::BlockUse::Observe>(q))
#if defined(__SSE2__)
RECASER_OBSERVE_BLOCKS(Sse2ObserveBlocks, , runs::forms::Sse2Constants,
                       runs::forms::MaskSse2<runs::BlockUse::Observe>(q, k))
#endif
#if RECASER_AVX2_FORM
RECASER_OBSERVE_BLOCKS(Avx2ObserveBlocks, RECASER_AVX2, runs::forms::Avx2Constants,
                       runs::forms::MaskAvx2<runs::BlockUse::Observe>(q, k))
#endif
#undef RECASER_OBSERVE_BLOCKS

const std::uint8_t* ObserveBlocks(runs::Form form, ObserveCursor& cursor, const std::uint8_t* q,
                                  const std::uint8_t* end) {
  switch (form) {
#if RECASER_AVX2_FORM
    case runs::Form::Avx2:
      return Avx2ObserveBlocks(cursor, q, end);
#endif
#if defined(__SSE2__)
    case runs::Form::Sse2:
      return Sse2ObserveBlocks(cursor, q, end);
#endif
    default:
      return ScalarObserveBlocks(cursor, q, end);
  }
}

// A comment at q, with `left` bytes from q in the buffer, that the observer
// passes over: answers its length when it closes before the buffer's last
// byte, may be passed over and holds nothing that opens another comment or
// makes the token rules read its closer as text, else 0.
std::size_t ObservedComment(const std::uint8_t* q, std::size_t left) {
  if (q[0] == '{') {
    std::size_t n = 1;
    for (;;) {
      n += runs::RunLength<runs::Kind::BraceText>(q + n, left - n);
      if (n + 2 >= left) return 0;
      if (q[n] == '}') break;
      // "(" before anything but "*" and "}" is text.
      if (q[n] != '(' || q[n + 1] == '*' || q[n + 1] == '}') return 0;
      ++n;
    }
    return PassedOver(q + 1, n - 1) ? n + 1 : 0;
  }
  // "(*": closed by the first "*)" after it.
  std::size_t n = 2;
  for (;;) {
    n += runs::RunLength<runs::Kind::ParenText>(q + n, left - n);
    if (n + 2 >= left || q[n] != '*') return 0;
    if (q[n + 1] == ')') break;
    ++n;
  }
  return PassedOver(q + 2, n - 2) ? n + 2 : 0;
}

// One token of statements at q, with `left` bytes from q in the buffer, to
// the observer: answers its length, or 0 where the general paths take over.
std::size_t ObserveToken(ObserveCursor& cursor, const std::uint8_t* q, std::size_t left) {
  const std::uint8_t c = *q;
  const std::uint8_t cls = kClasses[c];
  if ((cls & kCopiedCode) && !cursor.symbols())  // blanks and symbols together
    return 1 + runs::RunLength<runs::Kind::Code>(q + 1, left - 1);
  if (cls & kBlankRun) return 1 + runs::RunLength<runs::Kind::Blank>(q + 1, left - 1);
  if (cls & kWordStart) {
    const std::size_t n = 1 + runs::RunLength<runs::Kind::Word>(q + 1, left - 1);
    if (n >= left) return 0;
    cursor.Word(q, n, false);
    return n;
  }
  if (cls & kPlainCode) {
    if (left > 1) cursor.Symbol(c);
    return 1;
  }
  // A Ctrl-Z right after "(", "/" or "&" ends the text before the character
  // is known to be a symbol.
  if (left < 2 || q[1] == shared::kCtrlZ) return 0;
  if (c == '{') return ObservedComment(q, left);
  if (c == '(') {
    if (q[1] == '*') return ObservedComment(q, left);
    cursor.Symbol(c);
    return 1;
  }
  if (c == '/') {
    if (q[1] != '/') {
      cursor.Symbol(c);
      return 1;
    }
    // A line comment up to its line end, which is left for the next token;
    // a region marker is left to the general path.
    const std::size_t n = 2 + runs::RunLength<runs::Kind::LineText>(q + 2, left - 2);
    return n < left && IsMarkerText(q + 2, n - 2) ? 0 : n;
  }
  if (c == '&') {
    if (!(kClasses[q[1]] & kWordStart)) {
      cursor.Symbol(c);
      return 1;
    }
    const std::size_t n = 2 + runs::RunLength<runs::Kind::Word>(q + 2, left - 2);
    if (n >= left) return 0;
    cursor.Word(q + 1, n - 1, true);
    return n;
  }
  if (c != '\'') return 0;  // a Ctrl-Z, which ends the text
  // A string ends at its closing quote, or just before a line end (or at a
  // Ctrl-Z, which ends the text).
  std::size_t n = 1;
  while (n < left && q[n] != '\'' && q[n] != '\r' && q[n] != '\n' && q[n] != shared::kCtrlZ) ++n;
  if (n >= left - 1) return 0;
  if (q[n] == '\'') ++n;
  cursor.Symbol(c);
  return n;
}

}  // namespace

bool SourceScanner::FastObserve() {
  const std::span<const std::uint8_t> ahead = input_.Buffered();
  const std::uint8_t* const start = ahead.data();
  const std::uint8_t* const end = start + ahead.size();
  if (start == nullptr) return true;
  ObserveCursor cursor(*observer_, input_.Offset() - start_offset_, start, end);
  // As in FastCode: the current character lies just before, and every token
  // taken here ends before the buffer does, so that the general paths see
  // the tokens that may go on in the next buffer.
  const std::uint8_t* q = start - 1;
  assert(*q == cur_);
  for (;;) {
    q = ObserveBlocks(block_form_, cursor, q, end);
    const std::size_t left = static_cast<std::size_t>(end - q);
    const std::size_t n = ObserveToken(cursor, q, left);
    if (n == 0 || n >= left) break;
    q += n;
  }
  if (q < start) return true;
  input_.Consume(static_cast<std::size_t>(q - start));
  return NextChar();
}

// The part of a block taken whole: up to its first stop, less a word that
// reaches its last byte and may go on. `word` is its word characters, and
// `stopped` says whether a stop ended it.
struct BlockSpan {
  std::size_t limit;
  std::uint64_t span;
  std::uint64_t word;
  bool stopped;
};

namespace {

// Where a string literal or a comment that opens with the lowest bit of
// `open` in a block of code at q ends in that block: a string at its closing
// quote or just before a line end (or a Ctrl-Z, which ends the text); a
// brace comment, when `comments` are copied as they stand, at its "}" but
// for a directive, a region marker and one that holds a "(" (which may open
// another). Answers its bits, 0 where the token rules must take it.
RECASER_ALWAYS_INLINE std::uint64_t LiteralAt(const runs::BlockMasks& m, const std::uint8_t* q,
                                              std::uint64_t open, bool comments) {
  const std::uint64_t after = ~((open << 1) - 1);  // none after the last byte
  std::uint64_t through;
  if (open & m.quote) {
    const std::uint64_t ends = (m.quote | m.line_ends) & after;
    if (ends == 0) return 0;
    const std::uint64_t close = ends & (~ends + 1);
    // A closing quote is the string's; a line end is code.
    through = (close & m.quote) != 0 ? close | (close - 1) : close - 1;
  } else {
    const int t = LowestBit(open);
    if (!comments || q[t] != '{' || q[t + 1] == '$') return 0;
    const std::uint64_t ends = (m.close | m.paren | (m.stops & m.line_ends)) & after;
    const std::uint64_t close = ends & (~ends + 1);
    if ((close & m.close) == 0) return 0;
    const int u = LowestBit(close);
    if (IsMarkerText(q + t + 1, static_cast<std::size_t>(u - t - 1))) return 0;
    through = close | (close - 1);
  }
  return through & ~(open - 1);
}

// The string literals and comments of a block of code that LiteralAt()
// takes, in their order: copied as they stand, so that the code around them
// is taken with them. Answers their bits; what they hold is no longer in
// `stops`.
RECASER_ALWAYS_INLINE std::uint64_t TakeLiterals(const runs::BlockMasks& m, const std::uint8_t* q,
                                                 bool comments, std::uint64_t& stops) {
  std::uint64_t literals = 0;
  while (stops != 0) {
    const std::uint64_t literal = LiteralAt(m, q, stops & (~stops + 1), comments);
    if (literal == 0) break;
    literals |= literal;
    stops &= ~literal;
  }
  return literals;
}

// The span of the block at q that CodeBlock() takes, for a use; for code,
// brace comments are taken where `comments` are copied as they stand.
template <runs::BlockUse use>
RECASER_ALWAYS_INLINE BlockSpan SpanOf(const runs::BlockMasks& m, const std::uint8_t* q,
                                       bool comments) {
  std::uint64_t stops = m.stops;
  std::uint64_t word = m.word;
  if constexpr (use == runs::BlockUse::Code) word &= ~TakeLiterals(m, q, comments, stops);
  std::size_t limit = stops != 0 ? static_cast<std::size_t>(LowestBit(stops)) : 64;
  std::uint64_t span = limit == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << limit) - 1;
  word &= span;
  if (word >> 63) {
    limit = static_cast<std::size_t>(64 - std::countl_one(word));
    span = (std::uint64_t{1} << limit) - 1;  // limit < 64 here
    word &= span;
  }
  return {limit, span, word, stops != 0};
}

// Each run of word characters (bits of `word`) is a word from its first
// letter (bits of `start`) on; digits before it are code. `take` gets the
// run's first bit, and the word's place in the block and length.
template <class Take>
RECASER_ALWAYS_INLINE void EachWord(std::uint64_t word, std::uint64_t start, Take take) {
  for (std::uint64_t h = word & ~(word << 1); h != 0; h &= h - 1) {
    const int s = LowestBit(h);
    const int length = LowestBit(~(word >> s));
    const std::uint64_t letters = start >> s;
    if (letters == 0) continue;
    const int first = LowestBit(letters);
    if (first >= length) continue;  // digits only
    take(s, static_cast<std::size_t>(s + first), static_cast<std::size_t>(length - first));
  }
}

}  // namespace

RECASER_ALWAYS_INLINE std::uint64_t SourceScanner::CountBlockLines(std::uint64_t ends) {
  const std::uint64_t count_before = line_count_;
  // Few line ends to a block: counted one by one (a population count is a
  // call where the processor is not assumed to have the instruction).
  for (std::uint64_t e = ends; e != 0; e &= e - 1) ++line_count_;
  if (progress_ == nullptr ||
      count_before / shared::kProgressInterval == line_count_ / shared::kProgressInterval)
    return 0;
  std::uint64_t due = 0;
  std::uint64_t count = count_before;
  for (std::uint64_t e = ends; e != 0; e &= e - 1)
    if (++count % shared::kProgressInterval == 0) due |= e & (~e + 1);
  return due;
}

void SourceScanner::ShowDueBefore(std::uint64_t& due, std::uint64_t bound, std::uint64_t ends,
                                  std::uint64_t count_before) {
  const std::uint64_t final_count = line_count_;
  for (; due != 0 && (due & (~due + 1)) < bound; due &= due - 1) {
    // The count at that line end.
    const std::uint64_t through = (due & (~due + 1)) << 1;
    line_count_ = count_before;
    for (std::uint64_t e = ends & (through - 1); e != 0; e &= e - 1) ++line_count_;
    ShowProgress();
  }
  line_count_ = final_count;
}

RECASER_ALWAYS_INLINE void SourceScanner::ConvertBlockWords(std::uint8_t* out, std::uint64_t word,
                                                            std::uint64_t start, std::uint64_t due,
                                                            std::uint64_t ends,
                                                            std::uint64_t count_before) {
  // Words converted lately straight from the cache.
  CachedWord* const cache = deferred_ == nullptr ? converter_.CurrentCache() : nullptr;
  EachWord(word, start, [&](int s, std::size_t at, std::size_t n) {
    // Most words have no progress line due before them: no call for those.
    if (due != 0 && (due & (~due + 1)) < (std::uint64_t{1} << s))
      ShowDueBefore(due, std::uint64_t{1} << s, ends, count_before);
    if (cache == nullptr) {
      ConvertOutput(out + at, n);  // noted
      return;
    }
    std::uint64_t hash;
    if (!converter_.ConvertIfCached(cache, out + at, n, hash))
      converter_.ConvertMissed(cache, out + at, n, hash, true);
  });
  if (due != 0) ShowDueBefore(due, ~std::uint64_t{0}, ends, count_before);
}

RECASER_ALWAYS_INLINE void SourceScanner::CodeBlock(const std::uint8_t* q,
                                                    const runs::BlockMasks& m, const BlockSpan& b) {
  std::uint8_t* const out = output_.Room(64 + IdentifierConverter::kInPlaceSlack);
  std::memcpy(out, q, 64);
  output_.Advance(b.limit);
  // Line ends: CR, and LF but right after a CR.
  const std::uint64_t cr = m.cr & b.span;
  const std::uint64_t ends = cr | (m.lf & b.span & ~(cr << 1 | std::uint64_t{last_ == '\r'}));
  last_ = q[b.limit - 1];
  const std::uint64_t count_before = line_count_;
  // Where progress lines fall among the words.
  std::uint64_t due = CountBlockLines(ends);
  if (region_) {
    // Its words are written as they stand.
    if (due != 0) ShowDueBefore(due, ~std::uint64_t{0}, ends, count_before);
    return;
  }
  if (deferred_ != nullptr && due == 0) {
    // Noted in one go: at most 32 words fit in 64 bytes.
    const std::size_t base = static_cast<std::size_t>(out - output_.BufferStart());
    DeferredWords::Note* note = deferred_->NoteRoom(32);
    EachWord(b.word, m.start, [&](int, std::size_t at, std::size_t n) {
      *note++ = DeferredWords::WordNote(base + at, n);
    });
    deferred_->KeepNotes(note);
    return;
  }
  ConvertBlockWords(out, b.word, m.start, due, ends, count_before);
}

// One loop for each form, so that the form's classifier is built into it.
#define RECASER_CODE_BLOCKS(NAME, ATTRIBUTES, CONSTANTS, MASK)                  \
  template <runs::BlockUse use>                                                 \
  ATTRIBUTES const std::uint8_t* SourceScanner::NAME(const std::uint8_t* q,     \
                                                     const std::uint8_t* end) { \
    [[maybe_unused]] const CONSTANTS k;                                         \
    const bool comments = settings_.BraceComments == 0;                         \
    while (end - q > 64) {                                                      \
      const runs::BlockMasks m = MASK;                                          \
      const BlockSpan b = SpanOf<use>(m, q, comments);                          \
      if (b.limit == 0) break;                                                  \
      CodeBlock(q, m, b);                                                       \
      q += b.limit;                                                             \
      /* Short of a stop, the next block starts with the word that went on. */  \
      if (b.stopped) break;                                                     \
    }                                                                           \
    return q;                                                                   \
  }

namespace {
struct NoConstants {};
}  // namespace

RECASER_CODE_BLOCKS(ScalarCodeBlocks, , NoConstants, runs::forms::MaskScalar<use>(q))
#if defined(__SSE2__)
RECASER_CODE_BLOCKS(Sse2CodeBlocks, , runs::forms::Sse2Constants, runs::forms::MaskSse2<use>(q, k))
#endif
#if RECASER_AVX2_FORM
RECASER_CODE_BLOCKS(Avx2CodeBlocks, RECASER_AVX2, runs::forms::Avx2Constants,
                    runs::forms::MaskAvx2<use>(q, k))
#endif
#undef RECASER_CODE_BLOCKS

template <runs::BlockUse use>
const std::uint8_t* SourceScanner::CodeBlocks(const std::uint8_t* q, const std::uint8_t* end) {
  switch (block_form_) {
#if RECASER_AVX2_FORM
    case runs::Form::Avx2:
      return Avx2CodeBlocks<use>(q, end);
#endif
#if defined(__SSE2__)
    case runs::Form::Sse2:
      return Sse2CodeBlocks<use>(q, end);
#endif
    default:
      return ScalarCodeBlocks<use>(q, end);
  }
}

bool SourceScanner::FastCommentText(Kind kind, bool& taken) {
  const std::span<const std::uint8_t> ahead = input_.Buffered();
  const std::uint8_t* const start = ahead.data();
  const std::uint8_t* const end = start + ahead.size();
  if (start == nullptr) return true;
  // As in FastCode, the current character lies just before.
  const std::uint8_t* q = start - 1;
  assert(*q == cur_);
  q = kind == Kind::Brace ? CodeBlocks<runs::BlockUse::BraceText>(q, end)
                          : CodeBlocks<runs::BlockUse::ParenText>(q, end);
  if (q < start) return true;
  taken = true;
  input_.Consume(static_cast<std::size_t>(q - start));
  return NextChar();
}

bool SourceScanner::FastCode() {
  if (observer_ != nullptr) return FastObserve();
  const std::span<const std::uint8_t> ahead = input_.Buffered();
  const std::uint8_t* const start = ahead.data();
  const std::uint8_t* const end = start + ahead.size();
  if (start == nullptr) return true;
  // The current character was the last one read, so it lies just before.
  const std::uint8_t* q = start - 1;
  assert(*q == cur_);
  for (;;) {
    // Sixty-four bytes at a time while they hold only code.
    q = CodeBlocks<runs::BlockUse::Code>(q, end);
    const std::uint8_t c = *q;
    const std::size_t left = static_cast<std::size_t>(end - q);
    std::size_t n;
    if (runs::In<runs::Kind::Code>(c)) {
      n = 1 + runs::RunLength<runs::Kind::Code>(q + 1, left - 1);
      if (n >= left) break;  // the run may go on in the next buffer
      EmitRun(q, n, left);
    } else if (kClasses[c] & kWordStart) {
      n = 1 + runs::RunLength<runs::Kind::Word>(q + 1, left - 1);
      if (n >= left || n > kLongWord) break;
      std::uint8_t* out = output_.Room(n + IdentifierConverter::kInPlaceSlack);
      if (n <= 16 && left >= 16) {
        std::memcpy(out, q, 16);  // one move; the slack takes the rest
      } else {
        std::memcpy(out, q, n);
      }
      ConvertOutput(out, n);
      output_.Advance(n);
      last_ = out[n - 1];
    } else if (left > 1 && ((c == '(' && q[1] != '*') || (c == '/' && q[1] != '/'))) {
      // Neither a comment nor a line comment: the next character starts
      // the next token.
      n = 1;
      EmitChar(c);
    } else {
      break;
    }
    q += n;
  }
  if (q < start) return true;
  input_.Consume(static_cast<std::size_t>(q - start));
  return NextChar();
}

SourceScanner::Step SourceScanner::TopToken() {
  for (;;) {
    if (!FastCode()) return Step::End;
    const std::uint8_t c = cur_;
    const std::uint8_t cls = kClasses[c];
    if (cls & kCopiedCode) {
      if (observer_ != nullptr) {
        if (!ObserveCode()) return Step::End;
        continue;
      }
      // Blanks and operators between words are all copied as they are: one
      // run takes them together.
      if (!CopyRun<runs::Kind::Code>()) return Step::End;
    } else if (cls & kWordStart) {
      if (!CollectAndEmitWord<runs::Kind::Code>(false)) return Step::End;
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
        EmitChar('/');
        if (!NextChar() || !LineComment()) return Step::End;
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
      } else if (!CollectAndEmitWord<runs::Kind::Code>(true)) {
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

SourceScanner::Step SourceScanner::OpenComment(Kind kind) {
  if (!MayStartMarker(cur_)) return CommentStart(kind);
  bool ended = false;
  const Marker found =
      MatchMarker(kind == Kind::Brace ? MarkerEnd::Brace : MarkerEnd::Paren, ended);
  if (found == Marker::None) {
    const bool parse =
        (kind == Kind::Brace ? settings_.BraceComments : settings_.ParenComments) != 0;
    // Its first character was no "$": the comment's loop goes on.
    return ReplayHeld(parse && !region_ && observer_ == nullptr, ended);
  }
  // A marker is copied as written, in a region or not.
  for (const char c : held_) EmitChar(static_cast<std::uint8_t>(c));
  EmitChar(cur_);
  SetRegion(found == Marker::Off);
  return Step::Closed;
}

bool SourceScanner::LineComment() {
  // A line comment is copied as it stands.
  if (MayStartMarker(cur_)) {
    bool ended = false;
    const Marker found = MatchMarker(MarkerEnd::Line, ended);
    for (const char c : held_) EmitChar(static_cast<std::uint8_t>(c));
    if (ended) return false;
    if (found != Marker::None) {
      SetRegion(found == Marker::Off);
      return true;
    }
  }
  return !runs::In<runs::Kind::LineText>(cur_) || CopyRun<runs::Kind::LineText>();
}

SourceScanner::Marker SourceScanner::MatchMarker(MarkerEnd end, bool& ended) {
  held_.clear();
  std::uint8_t state = kLead;
  for (;;) {
    const std::uint8_t c = cur_;
    if (state == kOn || state == kOff) {
      const Marker found = state == kOff ? Marker::Off : Marker::On;
      if (end == MarkerEnd::Line && (c == '\r' || c == '\n')) return found;
      if (end == MarkerEnd::Brace && c == '}') return found;
      if (end == MarkerEnd::Paren && c == '*') {
        held_.push_back('*');
        if (!NextChar()) {
          ended = true;
          return Marker::None;
        }
        return cur_ == ')' ? found : Marker::None;
      }
    }
    state = MarkerStep(state, c);
    if (state == kNoMarker) return Marker::None;
    held_.push_back(static_cast<char>(c));
    if (!NextChar()) {
      ended = true;
      // A line comment may end with the text.
      if (end != MarkerEnd::Line || (state != kOn && state != kOff)) return Marker::None;
      return state == kOff ? Marker::Off : Marker::On;
    }
  }
}

SourceScanner::Step SourceScanner::ReplayHeld(bool convert, bool ended) {
  // Held are blanks, letters, a colon and perhaps the "*" of a "*)" not
  // completed: only the words need the token rules.
  std::size_t i = 0;
  while (i < held_.size()) {
    const auto c = static_cast<std::uint8_t>(held_[i]);
    if (!convert || !IsWordStartChar(c)) {
      EmitChar(c);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < held_.size() && IsWordChar(static_cast<std::uint8_t>(held_[j]))) ++j;
    word_.assign(held_, i, j - i);
    i = j;
    if (i == held_.size() && !ended && IsWordChar(cur_)) {
      word_.push_back(static_cast<char>(cur_));
      return CollectRestAndEmitWord<runs::Kind::Blank>(false, 0) ? Step::Pending : Step::End;
    }
    EmitWord(DeferredWords::kWord, false);
  }
  return ended ? Step::End : Step::Pending;
}

void SourceScanner::SetRegion(bool open) {
  if (open == region_) return;
  region_ = open;
  if (open) {
    hidden_observer_ = observer_;
    observer_ = nullptr;
  } else {
    observer_ = hidden_observer_;
    hidden_observer_ = nullptr;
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
  if (observer_ != nullptr) {
    // The observer sees nothing of a comment: of its text only what may
    // open or close a comment (or, where its words are parsed, a string)
    // needs the token rules; the rest is passed over, not copied.
    const auto stops = [kind, parse](std::uint8_t c) {
      if (c == shared::kCtrlZ || (parse && (c == '(' || c == '\''))) return true;
      return kind == Kind::Brace ? c == '}' || c == '(' : c == '*' || c == '{';
    };
    // Unparsed text takes the current character whatever it is (a "}"
    // right after "(" is text).
    if (parse && stops(cur_)) return ContentToken(kind);
    for (;;) {
      const std::span<const std::uint8_t> ahead = input_.Peek();
      const std::uint8_t* const p = ahead.data();
      std::size_t n = 0;
      if (!parse) {
        n = kind == Kind::Brace ? runs::RunLength<runs::Kind::BraceText>(p, ahead.size())
                                : runs::RunLength<runs::Kind::ParenText>(p, ahead.size());
      } else {
        // Sixty-four bytes at a time while p[n + 64] may be read.
        for (; n + 64 < ahead.size(); n += 64) {
          const runs::BlockUse use =
              kind == Kind::Brace ? runs::BlockUse::BraceText : runs::BlockUse::ParenText;
          const std::uint64_t found = runs::MaskBlock(use, p + n).stops;
          if (found != 0) {
            n += static_cast<std::size_t>(LowestBit(found));
            break;
          }
        }
      }
      while (n < ahead.size() && !stops(ahead[n])) ++n;
      input_.Consume(n);
      if (n < ahead.size() || ahead.empty()) break;
    }
    return NextChar() ? Step::Pending : Step::End;
  }
  if (!parse) {
    // The comment's text up to the next character its loop looks at.
    const bool more =
        kind == Kind::Brace ? CopyRun<runs::Kind::BraceText>() : CopyRun<runs::Kind::ParenText>();
    return more ? Step::Pending : Step::End;
  }
  // Its words are converted as in code, and only what may end the comment,
  // open another or start a string needs the token rules.
  if (observer_ == nullptr) {
    bool taken = false;
    if (!FastCommentText(kind, taken)) return Step::End;
    // The comment's loop looks at the character that stopped the blocks.
    if (taken) return Step::Pending;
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
    if (cls & kWordStart)
      return CollectAndEmitWord<runs::Kind::Blank>(false) ? Step::Pending : Step::End;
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
    if (c == '\'') {
      EmitChar(c);
      return Step::Handled;
    }
    if (!CopyRun<runs::Kind::Literal>()) return Step::End;
  }
}

}  // namespace recaser
