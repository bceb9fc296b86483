// The declaration recogniser: finds the names a Pascal source declares, by
// its tokens, without a full parser. It sees the code through the scanner, so
// comments, strings and directives are skipped exactly as a conversion skips
// them.
#ifndef RECASER_RECASER_DECLARATIONS_H_
#define RECASER_RECASER_DECLARATIONS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/declared_spellings.h"
#include "recaser/scanner.h"
#include "shared/identifier_table.h"
#include "shared/platform.h"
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

  void Word(std::string_view word, bool escaped, std::uint64_t offset) override;
  void Symbol(std::uint8_t c) override;
  void Include(std::string_view name) override;

  /// Reads the file an include directive names, with this finder as the
  /// observer of its scanner, so that its declarations are read in the
  /// context of the source that includes it.
  class IncludeReader {
   public:
    virtual void Read(DeclarationFinder& finder, std::string_view name) = 0;

   protected:
    ~IncludeReader() = default;
  };
  /// nullptr: include directives are not followed.
  void SetIncludeReader(IncludeReader* reader) { include_reader_ = reader; }
  /// Notes the full path of an included file and answers its number.
  std::uint32_t AddIncludedFile(std::string path) {
    return names_.AddIncludedFile(std::move(path));
  }
  /// The file the tokens come from: 0 for the source, k for its k-th
  /// included file.
  std::uint32_t file() const { return file_; }
  void SetFile(std::uint32_t file) { file_ = file; }

  /// Off, every token is fed to the constructs, none passed over: for tests,
  /// which hold the passing over to the same names.
  void SetSkipping(bool on) { skipping_ = on; }

  /// Ends the source and answers its declared names, each as written, in the
  /// order of their declarations (a name declared twice appears twice).
  DeclaredNames Finish();

  // Defined and used only inside the recogniser.
  struct Token;
  struct Frame;
  /// A word that may be a name, with its place (kNoSite for an escaped one).
  struct Name {
    Name() = default;
    explicit Name(const Token& t) { Hold(t); }
    void Hold(const Token& t);
    std::string text;
    std::uint64_t offset = kNoSite;
    std::uint32_t file = 0;  // a name may be confirmed in another file than its own
  };

 private:
  void Feed(const Token& token);
  bool Handle(Frame& frame, const Token& token);
  bool HandleDecls(Frame& frame, const Token& token);
  bool HandleHeading(Frame& frame, const Token& token);
  bool HandlePending(Frame& frame, const Token& token);
  bool HandleStartSymbol(Frame& frame, const Token& token);
  bool HandleStartWord(Frame& frame, const Token& token);
  std::optional<bool> HandleClassHead(Frame& frame, const Token& token);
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
  void Declare(const Name& name);
  void DeclareAll(std::vector<Name>& names);

  std::vector<Frame> frames_;
  DeclaredNames names_;
  bool held_colon_ = false;  // a ":" waiting to learn whether "=" follows
  bool started_ = false;     // a token has been seen
  bool skipping_ = true;
  std::uint32_t file_ = 0;
  IncludeReader* include_reader_ = nullptr;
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
  /// With the source's full `path`, include directives are followed: the
  /// included file's declarations are read where the directive stands.
  DeclaredNames Find(shared::TextInput& input, const shared::ConversionSettings& settings,
                     const std::string& path = {});

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

/// The file an include directive's `name` stands for in the file at the
/// full path `including`, found as the compiler finds it: relative to the
/// including file, as written, then with ".inc", ".pp" or ".pas" where the
/// name has no extension, each in its own letter case, lower case and upper
/// case; empty when there is none. Only a regular file counts: a device or a
/// pipe could be read for ever.
std::string FindIncludedFile(
    std::string_view name, const std::string& including,
    const std::function<bool(const std::string&)>& exists = shared::IsRegularFile);

/// DeclarationReader::Find for a single source.
std::vector<std::string> FindDeclarations(shared::TextInput& input,
                                          const shared::ConversionSettings& settings);

}  // namespace recaser

#endif  // RECASER_RECASER_DECLARATIONS_H_
