// The declaration recogniser: finds the names a Pascal source declares, by
// its tokens, without a full parser. It sees the code through the scanner, so
// comments, strings and directives are skipped exactly as a conversion skips
// them.
#ifndef RECASER_RECASER_DECLARATIONS_H_
#define RECASER_RECASER_DECLARATIONS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/declared_spellings.h"
#include "recaser/scanner.h"
#include "shared/identifier_table.h"
#include "shared/text_file.h"

namespace recaser {

/// A small state machine over the tokens of one source. Declared are:
/// - the name after a heading word (`program`, `unit`, `library`, `package`)
///   that begins the source;
/// - the name after `procedure`, `function`, `constructor`, `destructor` and
///   `property`, but none of a qualified name (`TFoo.Bar`);
/// - in `type`, `const`, `var`, `threadvar`, `resourcestring` and `label`
///   sections and in `class`, `object`, `record` and `interface` bodies, each
///   name of the list that starts a declaration;
/// - the names of formal parameter lists and the members of enumerations.
/// Where the tokens leave any doubt, a word is not taken for a declaration.
/// Nothing here recurses on the input: open constructs are kept on a stack.
class DeclarationFinder final : public TokenObserver {
 public:
  DeclarationFinder();
  ~DeclarationFinder();
  DeclarationFinder(const DeclarationFinder&) = delete;
  DeclarationFinder& operator=(const DeclarationFinder&) = delete;

  void Word(std::string_view word, bool escaped) override;
  void Symbol(std::uint8_t c) override;

  /// Ends the source and answers its declared names, each as written, in the
  /// order of their declarations (a name declared twice appears twice).
  DeclaredNames Finish();

  // Defined and used only inside the recogniser.
  struct Token;
  struct Frame;

 private:
  void Feed(const Token& token);
  bool Handle(Frame& frame, const Token& token);
  bool HandleDecls(Frame& frame, const Token& token);
  bool HandleType(Frame& frame, const Token& token);
  bool HandleEnum(Frame& frame, const Token& token);
  bool HandleParams(Frame& frame, const Token& token);
  bool HandleRoutine(Frame& frame, const Token& token);
  bool HandleProperty(Frame& frame, const Token& token);
  bool HandleVariant(Frame& frame, const Token& token);
  bool HandleBlock(Frame& frame, const Token& token);
  bool HandleSkip(Frame& frame, const Token& token);
  void Push(Frame frame);
  void Pop();
  void Declare(std::string_view name);
  void DeclareAll(std::vector<std::string>& names);

  std::vector<Frame> frames_;
  DeclaredNames names_;
  bool held_colon_ = false;  // a ":" waiting to learn whether "=" follows
  bool started_ = false;     // a token has been seen
  // Which tokens the innermost construct would pass over unchanged, so
  // that they need not be fed to it: see Feed().
  enum class Passing : std::uint8_t { None, Statements, Values } passing_ = Passing::None;
};

/// Finds the names that one source after another declares; what the
/// scanning needs besides the source is made once, not for each source.
class DeclarationReader {
 public:
  DeclarationReader();
  ~DeclarationReader();
  DeclarationReader(const DeclarationReader&) = delete;
  DeclarationReader& operator=(const DeclarationReader&) = delete;

  /// The names declared in the text of `input` (from its current position
  /// to its end), scanned as a conversion with `settings` would scan it.
  DeclaredNames Find(shared::TextInput& input, const shared::ConversionSettings& settings);

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

/// DeclarationReader::Find for a single source.
std::vector<std::string> FindDeclarations(shared::TextInput& input,
                                          const shared::ConversionSettings& settings);

}  // namespace recaser

#endif  // RECASER_RECASER_DECLARATIONS_H_
