// The source scanner: copies a Pascal source to its output byte by byte,
// hands words to identifier conversion and compiler directives to their
// handler. It keeps an explicit stack of open comments, so no input can
// exhaust the call stack. A comment that says "recaser: off" starts a
// region, up to one that says "recaser: on", whose text is copied as written.
#ifndef RECASER_RECASER_SCANNER_H_
#define RECASER_RECASER_SCANNER_H_

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/byte_runs.h"
#include "recaser/code_block.h"
#include "recaser/conversion.h"
#include "recaser/deferred_words.h"
#include "shared/buffer_search.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace recaser {

/// Character classes of the scanner and of directive parameters.
bool IsBlankChar(std::uint8_t c);
bool IsWordStartChar(std::uint8_t c);
bool IsWordChar(std::uint8_t c);
bool IsFileNameChar(std::uint8_t c);

/// Words of letters that an observer may want, in any letter case: up to
/// three of each length from one to eight letters, given in lower case.
class WordSet {
 public:
  WordSet(std::initializer_list<std::string_view> words);
  /// Whether the word of n bytes at p, with eight bytes readable from p,
  /// may be one of them: every word longer than eight bytes may.
  bool MayHold(const std::uint8_t* p, std::size_t n) const {
    if (n > 8) return true;
    const std::uint64_t x = (shared::LoadEight(p) | kCaseBits) & low_bytes_[n];
    const std::array<std::uint64_t, 3>& keys = keys_[n];
    return x == keys[0] || x == keys[1] || x == keys[2];
  }

 private:
  // Upper-case letters take this bit; the other word characters keep no
  // letter's value with it.
  static constexpr std::uint64_t kCaseBits = 0x2020202020202020;
  std::array<std::uint64_t, 9> low_bytes_{};            // the first n bytes of eight
  std::array<std::array<std::uint64_t, 3>, 9> keys_{};  // 0: none (a word has a byte)
};

/// Sees the code of a source exactly as the scanner splits it: nothing of a
/// comment, a string literal or a compiler directive reaches it.
class TokenObserver {
 public:
  /// A word of code, as written; `escaped` when it follows an "&", which
  /// makes it a name even where it is spelled as a keyword. `offset` is
  /// where it starts, in bytes from where the scanner began: the place of
  /// its converted form in the output too, as a conversion keeps lengths.
  virtual void Word(std::string_view word, bool escaped, std::uint64_t offset) = 0;
  /// A character of code that is neither a blank nor part of a word; a whole
  /// string literal shows as one "'".
  virtual void Symbol(std::uint8_t c) = 0;
  /// The file name of an include directive ({$I name}, {$INCLUDE name}), as
  /// the compiler reads it: unquoted, nothing else taken from the comment.
  virtual void Include(std::string_view /*name*/) {}

  /// What the observer may be spared while it would change nothing by it,
  /// where the scanner takes code in bulk: symbols, and the words whose
  /// length (31 for any longer) has no bit set here.
  bool wants_symbols = true;
  std::uint32_t word_lengths = ~std::uint32_t{0};
  /// Where set, of those words only the ones it may hold.
  const WordSet* words = nullptr;

 protected:
  ~TokenObserver() = default;
};

struct BlockSpan;

class SourceScanner {
 public:
  SourceScanner(shared::TextInput& input, shared::TextOutput& output,
                IdentifierConverter& converter, const shared::ConversionSettings& settings)
      : input_(input), output_(output), converter_(converter), settings_(settings) {}

  /// Called with the new count each time LineCount reaches a multiple of
  /// shared::kProgressInterval.
  void SetProgress(void (*progress)(void*, std::uint64_t), void* context) {
    progress_ = progress;
    progress_context_ = context;
  }

  /// Converts the text from the current input position to its end (the
  /// physical end or a Ctrl-Z, which is left unread).
  void Run();

  /// With an observer, Run() hands the code to it and converts nothing: no
  /// word, in code, comments or directives, is converted or learned. What
  /// it writes is then of no use (code it takes in bulk is not copied), and
  /// its line ends are not counted. It sees nothing of a region left as
  /// written. nullptr converts again.
  void SetObserver(TokenObserver* observer) { observer_ = observer; }

  /// From now on words are written as they stand and noted in `deferred`,
  /// and so are progress lines, instead of being converted and shown here;
  /// nullptr converts here again. Words already written stay as they are.
  void SetDeferred(DeferredWords* deferred) { deferred_ = deferred; }

  /// Takes blocks of code with this form of the classifier from now on,
  /// where the processor has it (the fastest it has by default); every form
  /// gives the same result.
  void SetBlockForm(runs::Form form) {
    if (runs::HasForm(form)) block_form_ = form;
  }

  /// Line ends written since the last ResetLineCount(): CR LF, a lone LF and a
  /// lone CR count one each; 64 bits, so a count never wraps.
  std::uint64_t LineCount() const { return line_count_; }
  void ResetLineCount() {
    line_count_ = 0;
    last_ = 0;
  }

 private:
  enum class Kind : std::uint8_t { Brace, Paren };
  enum class Step : std::uint8_t {
    Handled,    // the current character is written; read on
    Pending,    // the current character still waits to be handled
    End,        // the input has ended
    OpenBrace,  // a comment was opened; the current character is its first
    OpenParen,
    Closed,    // the innermost comment's closing delimiter was written
    HandBack,  // a directive gives the rest of its comment back
  };
  /// A comment that is a region marker: which, and where it ends.
  enum class Marker : std::uint8_t { None, Off, On };
  enum class MarkerEnd : std::uint8_t { Brace, Paren, Line };

  bool NextChar() { return input_.Next(cur_); }
  void EmitChar(std::uint8_t c) {
    output_.Put(c);
    if (c <= '\r') CountLineEnd(c);
    last_ = c;
  }
  void CountLineEnd(std::uint8_t c) {
    if (shared::EndsLine(c, last_) && CountLine()) ShowProgress();
  }
  /// Counts a line; true when a progress line is due (shown once the line
  /// end has been written).
  bool CountLine() {
    return ++line_count_ % shared::kProgressInterval == 0 && progress_ != nullptr;
  }
  void ShowProgress() {
    if (deferred_ != nullptr) {
      deferred_->Progress(line_count_);
    } else {
      progress_(progress_context_, line_count_);
    }
  }
  /// Converts the n bytes at `out`, in the output buffer, or notes them;
  /// in a region, leaves them as they stand.
  void ConvertOutput(std::uint8_t* out, std::size_t n) {
    if (region_) return;
    if (deferred_ != nullptr) {
      deferred_->Word(static_cast<std::size_t>(out - output_.BufferStart()), n,
                      DeferredWords::kWord);
    } else {
      converter_.ConvertInPlace(out, n);
    }
  }
  /// Copies the current character and the run of `kind` after it straight
  /// from the input buffer. False at the end of the text; otherwise the
  /// character after the run is current.
  template <runs::Kind kind>
  bool CopyRun();
  /// Writes n bytes, counting their line ends; `readable` bytes from p on
  /// may be read.
  void EmitRun(const std::uint8_t* p, std::size_t n, std::size_t readable);
  void EmitWordBytes(const std::string& word);
  /// Writes word_ converted as `kind` says, or as it stands when `escaped`.
  void EmitWord(DeferredWords::Kind kind, bool escaped);

  bool CopyBlanks();
  /// Code straight from the input buffer: blanks and operators copied,
  /// words converted, up to a character that needs the token rules or the
  /// end of the buffer. False when the text ended.
  bool FastCode();
  /// The same for an observer: code handed to it a token at a time, and
  /// not copied.
  bool FastObserve();
  /// The text of a comment whose words are converted, in blocks; `taken`
  /// when it took any. False when the text ended.
  bool FastCommentText(Kind kind, bool& taken);
  /// The first b.limit (at least one) of the 64 bytes at q, a token's
  /// start, with q[64] readable and `m` their masks, as SpanOf() takes them
  /// for a use (code, or the text of a comment whose words are converted):
  /// copied whole, their line ends counted and their words converted.
  void CodeBlock(const std::uint8_t* q, const runs::BlockMasks& m, const BlockSpan& b);
  /// CodeBlock() from q on while a block and the byte after it lie before
  /// `end`, up to the first block taken short; answers where they end.
  template <runs::BlockUse use>
  const std::uint8_t* CodeBlocks(const std::uint8_t* q, const std::uint8_t* end);
  /// The same in each form of the classifier.
  template <runs::BlockUse use>
  const std::uint8_t* ScalarCodeBlocks(const std::uint8_t* q, const std::uint8_t* end);
  template <runs::BlockUse use>
  const std::uint8_t* Sse2CodeBlocks(const std::uint8_t* q, const std::uint8_t* end);
  template <runs::BlockUse use>
  RECASER_AVX2 const std::uint8_t* Avx2CodeBlocks(const std::uint8_t* q, const std::uint8_t* end);
  /// Counts a block's line ends (bits of `ends`); answers those at which a
  /// progress line is due, 0 for none.
  std::uint64_t CountBlockLines(std::uint64_t ends);
  /// Shows the progress lines due before bit `bound` of a block, each with
  /// the count at its line end, and takes them out of `due`; `count_before`
  /// is the count before the block.
  void ShowDueBefore(std::uint64_t& due, std::uint64_t bound, std::uint64_t ends,
                     std::uint64_t count_before);
  /// Converts the words of a block here (`word` and `start` its masks, as
  /// taken), with the progress lines due among them.
  void ConvertBlockWords(std::uint8_t* out, std::uint64_t word, std::uint64_t start,
                         std::uint64_t due, std::uint64_t ends, std::uint64_t count_before);
  /// Collects the word that starts at the current character, converts and
  /// writes it (an escaped name as it is), then copies the run of `after`
  /// that follows. False at the end of the text.
  template <runs::Kind after>
  bool CollectAndEmitWord(bool escaped);
  /// The same for a word whose first bytes are in word_ and whose next one
  /// is current; an observer is told it starts at `word_offset`.
  template <runs::Kind after>
  bool CollectRestAndEmitWord(bool escaped, std::uint64_t word_offset);
  bool ObserveCode();
  Step TopToken();
  /// A comment opened in code, which may be a region marker.
  Step OpenComment(Kind kind);
  /// A line comment's text, from the current character to its line end,
  /// which is left pending. False at the end of the text.
  bool LineComment();
  /// Takes the text of a comment from the current character into held_
  /// while it may be a region marker. With a marker found, the last
  /// character of its closer is current, or a line comment's line end;
  /// otherwise the first character that does not fit, unless the text
  /// `ended`.
  Marker MatchMarker(MarkerEnd end, bool& ended);
  /// Writes what MatchMarker held, its words converted where `convert`;
  /// a word that goes on is collected whole.
  Step ReplayHeld(bool convert, bool ended);
  /// Opens or closes a region: its words are written as they stand, and
  /// an observer sees none of it.
  void SetRegion(bool open);
  void RunSteps();
  Step CommentStart(Kind kind);
  Step BraceLoop();
  Step ParenLoop();
  Step Content(Kind kind);
  Step ContentToken(Kind kind);
  Step ScanString(const Kind* comment);

  // Compiler directives (directives.cpp).
  Step HandleDirective(Kind kind);
  Step CollectParameter();
  Step CopyParameter(Kind kind);
  void EmitDollarWord();

  shared::TextInput& input_;
  shared::TextOutput& output_;
  IdentifierConverter& converter_;
  const shared::ConversionSettings& settings_;
  void (*progress_)(void*, std::uint64_t) = nullptr;
  void* progress_context_ = nullptr;
  TokenObserver* observer_ = nullptr;
  DeferredWords* deferred_ = nullptr;
  runs::Form block_form_ = runs::BestForm();

  /// Where the word that begins with the current character starts.
  std::uint64_t CurrentOffset() const { return input_.Offset() - 1 - start_offset_; }
  /// The name of an include directive whose parameter begins with the
  /// current character or after the blanks from it on, read ahead without
  /// consuming; empty when the text ends first, when it reaches beyond
  /// shared::kLookAheadLimit bytes or when it names a macro ("%DATE%").
  std::string IncludeName(Kind kind);
  /// Hands the observer the name of the include directive whose parameter
  /// begins with the current character.
  void NoteInclude(Kind kind);

  std::uint64_t start_offset_ = 0;  // the input's offset where Run() began
  std::uint8_t cur_ = 0;            // CurrentChar
  std::uint8_t last_ = 0;
  std::uint64_t line_count_ = 0;
  std::string word_;  // CurrentWord
  std::vector<Kind> open_comments_;
  bool region_ = false;
  TokenObserver* hidden_observer_ = nullptr;  // the observer, while in a region
  std::string held_;                          // a comment that may be a marker
};

}  // namespace recaser

#endif  // RECASER_RECASER_SCANNER_H_
