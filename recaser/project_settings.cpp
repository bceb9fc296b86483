/*
 * Reads TOML settings files into ProjectSettings, finds the one that governs a source, tests paths
 * against its exclude patterns, and writes settings back out as such a file. ParseProjectSettings
 * hands each table to Reader, which stores values or stops with a located message. SettingsFinder
 * climbs from a source's directory towards the root until a settings file turns up, and remembers
 * answers by file, by directory and for the last spelling asked about. It owns the settings it
 * returns as plain pointers, so they must not be used after it is gone. Values absent from a file
 * stay unset, and ProjectSettings::Over then keeps the stored ones.
 */
#include "recaser/project_settings.h"

#include <utility>

#include "shared/buffer_search.h"
#include "shared/error_numbers.h"
#include "shared/platform.h"
#include "shared/settings.h"
#include "shared/text_file.h"
#include "shared/word_lists.h"

// This must stand before the include: without exceptions toml::parse returns a result that holds
// either the table or the error, which is what ParseProjectSettings tests.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_WINDOWS_COMPAT 0
#include <toml++/toml.h>

namespace recaser {
namespace {

using shared::IdentifierClass;

// The [case] keys, by IdentifierClass.
constexpr std::array<std::string_view, 4> kClassKeys = {"reserved", "standard", "directives",
                                                        "user"};

// Gives "name:line:column", the prefix shared by the messages about a file's contents.
std::string Location(const std::string& shown, const toml::source_region& at) {
  return shown + ":" + std::to_string(at.begin.line) + ":" + std::to_string(at.begin.column);
}

// For messages only: quotes and backslashes are escaped, but control characters pass through. Text
// meant to be parsed again goes through TomlString.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string ExpectedActions() {
  std::string list;
  for (std::string_view name : kCaseActionNames) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

// Accepts ASCII letters, "_" and, after the first character, digits: "_x1" is a word, "1x" and ""
// are not.
bool IsWord(std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Reads one table of the file into `settings`; answers "" or the error.
class Reader {
 public:
  Reader(ProjectSettings& settings) : s_(settings) {}

  // Stops at the first error, leaving the settings half filled; the caller then drops them. The
  // library keeps a table sorted by key, so the error reported need not be the one that stands
  // first in the file.
  std::string Table(std::string_view name, const toml::table& table) {
    for (auto&& [key, node] : table) {
      const std::string error = Key(name, key, node);
      if (!error.empty()) return error;
    }
    return {};
  }

 private:
  std::string At(const toml::source_region& at, const std::string& message) const {
    return Location(s_.shown_path, at) + ": " + message;
  }
  std::string Unknown(std::string_view table, const toml::key& key) const {
    return At(key.source(),
              "unknown key " + Quoted(key.str()) + " in [" + std::string(table) + "]");
  }

  // A key that matches nothing in its table falls through to the final return. The table name
  // itself has already been checked by ParseProjectSettings.
  std::string Key(std::string_view table, const toml::key& key, const toml::node& node) {
    if (table == "case") return Case(key, node);
    if (table == "comments") {
      if (key.str() == "parenthesis") return Boolean(table, key, node, s_.paren_comments);
      if (key.str() == "brace") return Boolean(table, key, node, s_.brace_comments);
    } else if (table == "run") {
      if (key.str() == "words") return Words(key, node);
      if (key.str() == "declarations") return Boolean(table, key, node, s_.declarations);
      if (key.str() == "overwrite") return Boolean(table, key, node, s_.overwrite);
    } else if (table == "spelling") {
      if (key.str() == "keep") return List(table, key, node, true, s_.keep);
      if (key.str() == "exclude") return List(table, key, node, false, s_.exclude);
    }
    return Unknown(table, key);
  }

  // The position in kClassKeys is the index into `actions`, and the position in kCaseActionNames
  // is the value stored: "standard" set to the third action name makes actions[1] equal to 2.
  // Reordering either array would change what settings mean. Names are compared exactly, capitals
  // included.
  std::string Case(const toml::key& key, const toml::node& node) {
    for (std::size_t c = 0; c < kClassKeys.size(); ++c) {
      if (key.str() != kClassKeys[c]) continue;
      const auto* value = node.as_string();
      if (value == nullptr)
        return At(node.source(), "[case] " + std::string(key.str()) + " must be a string");
      for (std::size_t a = 0; a < kCaseActionNames.size(); ++a) {
        if (value->get() != kCaseActionNames[a]) continue;
        s_.actions[c] = static_cast<std::uint8_t>(a);
        return {};
      }
      return At(node.source(), "unknown case action " + Quoted(value->get()) + " (expected " +
                                   ExpectedActions() + ")");
    }
    return Unknown("case", key);
  }

  // The field is written only when the key is present and valid, so an unset optional means the
  // file does not mention it.
  std::string Boolean(std::string_view table, const toml::key& key, const toml::node& node,
                      std::optional<bool>& field) {
    const auto* value = node.as_boolean();
    if (value == nullptr) {
      return At(node.source(), "[" + std::string(table) + "] " + std::string(key.str()) +
                                   " must be true or false");
    }
    field = value->get();
    return {};
  }

  std::string Words(const toml::key& key, const toml::node& node) {
    const auto* value = node.as_string();
    if (value == nullptr || value->get().empty()) {
      return At(node.source(), "[run] " + std::string(key.str()) +
                                   " must be a word list: tp7, fpc or a file name");
    }
    s_.words = value->get();
    // A name that ShippedListFile knows is kept as it is. Any other is a file name, resolved from
    // the settings file's directory and not from the current one: "my.lst" in "/proj/" becomes
    // "/proj/my.lst". `directory` must therefore be set before the tables are read.
    s_.words_argument = shared::ShippedListFile(s_.words).empty()
                            ? shared::ExpandPath(s_.words, s_.directory)
                            : s_.words;
    s_.words_location = Location(s_.shown_path, node.source());
    return {};
  }

  // `words` selects the rules: when true, entries must be words and may not repeat; when false,
  // they are patterns that only have to be non-empty. Entries keep the file's order, which matters
  // for exclude patterns because later ones can undo earlier ones.
  std::string List(std::string_view table, const toml::key& key, const toml::node& node, bool words,
                   std::vector<std::string>& list) {
    const std::string what = "[" + std::string(table) + "] " + std::string(key.str());
    const auto* array = node.as_array();
    if (array == nullptr) return At(node.source(), what + " must be a list of strings");
    for (const toml::node& item : *array) {
      const auto* value = item.as_string();
      if (value == nullptr) return At(item.source(), what + " must be a list of strings");
      const std::string& text = value->get();
      if (words && !IsWord(text))
        return At(item.source(), "keep entry " + Quoted(text) + " is not a word");
      if (!words && text.empty()) return At(item.source(), "an empty exclude pattern");
      if (words) {
        for (const std::string& earlier : list) {
          // Repeats are found without regard to case, so "WriteLn" and "WRITELN" clash: two
          // spellings of one word would leave open which to keep.
          if (shared::LowerCopy(earlier) == shared::LowerCopy(text))
            return At(item.source(), "keep lists " + Quoted(text) + " twice");
        }
      }
      list.push_back(text);
    }
    return {};
  }

  ProjectSettings& s_;
};

// Single-component glob: "*" any run, "?" one character, "[...]" a set;
// iterative with single-star backtracking, so never worse than quadratic.
bool MatchComponent(std::string_view p, std::string_view s) {
  const auto same = [](char a, char b) {
    return shared::kDosRules ? shared::ToLowerAscii(static_cast<std::uint8_t>(a)) ==
                                   shared::ToLowerAscii(static_cast<std::uint8_t>(b))
                             : a == b;
  };
  // Answers the length of the element at p[pi] when it matches c, else 0.
  const auto element = [&](std::size_t pi, char c) -> std::size_t {
    if (p[pi] == '?') return 1;
    // A backslash makes the next character plain, so "\*" matches a star; both pattern characters
    // are used up, hence 2. A backslash at the very end stands for itself.
    if (p[pi] == '\\' && pi + 1 < p.size()) return same(p[pi + 1], c) ? 2 : 0;
    if (p[pi] == '[') {
      std::size_t i = pi + 1;
      const bool negate = i < p.size() && (p[i] == '!' || p[i] == '^');
      if (negate) ++i;
      bool in = false;
      // A "]" in first place, after any "!" or "^", belongs to the set instead of closing it:
      // "[]a]" holds "]" and "a".
      const std::size_t first = i;
      while (i < p.size() && (p[i] != ']' || i == first)) {
        // A "-" right before the closing "]" is no range: "[a-]" holds "a" and "-".
        if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
          in = in || (c >= p[i] && c <= p[i + 2]);
          i += 3;
        } else {
          in = in || same(p[i], c);
          ++i;
        }
      }
      if (i >= p.size()) return same('[', c) ? 1 : 0;  // no closing "]": a plain "["
      // The length returned covers the whole set with its brackets. For "[!a-c]" at pi 0 the loop
      // stops at i = 5, so "d" gives 6 and "b" gives 0.
      return in != negate ? i + 1 - pi : 0;
    }
    return same(p[pi], c) ? 1 : 0;
  };
  std::size_t pi = 0, si = 0;
  // `star` is the latest "*" seen and `star_s` the place in `s` where the text after its run is
  // being tried.
  std::size_t star = std::string_view::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      star_s = si;
      continue;
    }
    // A used-up pattern counts as a mismatch here, since `s` still has characters left.
    const std::size_t length = pi < p.size() ? element(pi, s[si]) : 0;
    if (length != 0) {
      pi += length;
      ++si;
    } else if (star != std::string_view::npos) {
      // The latest star takes one more character and matching resumes behind it. With "*ab" and
      // "aab", "b" fails against the second "a", so the star takes the first "a" and "ab" then
      // fits. Earlier stars need no retry, because the latest can take whatever they would have.
      pi = star + 1;
      si = ++star_s;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Trailing stars match nothing at all, but any other leftover fails: "a?" does not match "a".
  return pi == p.size();
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". The parts are views into `path`, which
// must outlive them.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Whether the pattern's components match the first `n` path components
// exactly; "**" takes any number of them. A table of reachable states, so
// no pattern costs more than their product.
bool MatchComponents(const std::vector<std::string_view>& pattern,
                     const std::vector<std::string_view>& path, std::size_t n) {
  // reach[j] is set when the pattern parts handled so far can cover exactly the first j path
  // components. For "**", "*.pas" against "src", "a.pas" with n = 2, the row goes from 1,0,0 to
  // 1,1,1 and then 0,0,1, a match. `n` must not exceed the number of path components.
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (std::string_view part : pattern) {
    // After the swap `next` holds the row before last, whose marks would otherwise count as
    // matches.
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t j = 0; j <= n; ++j) {
      if (!reach[j]) continue;
      if (part == "**") {
        for (std::size_t k = j; k <= n; ++k) next[k] = 1;
        // The smallest reachable j already marks everything up to n, so larger ones add nothing.
        break;
      }
      if (j < n && MatchComponent(part, path[j])) next[j + 1] = 1;
    }
    reach.swap(next);
  }
  return reach[n] != 0;
}

// The path of `full` below `directory` with "/" separators; false when it
// is not below it.
bool RelativeBelow(std::string_view full, std::string_view directory, std::string* relative) {
  // `directory` must end in a separator, as both callers ensure. Without it "/a/bc" would pass as
  // lying below "/a/b", with "c" as its relative path. A path equal to the directory is not below
  // it.
  if (full.size() <= directory.size()) return false;
  for (std::size_t i = 0; i < directory.size(); ++i) {
    const char a = full[i], b = directory[i];
    const bool same = shared::kDosRules
                          ? (shared::IsPathSeparator(a) && shared::IsPathSeparator(b)) ||
                                shared::ToLowerAscii(static_cast<std::uint8_t>(a)) ==
                                    shared::ToLowerAscii(static_cast<std::uint8_t>(b))
                          : a == b;
    if (!same) return false;
  }
  relative->assign(full.substr(directory.size()));
  // Patterns are split at "/", so paths under DOS rules are brought to the same form.
  if (shared::kDosRules) {
    for (char& c : *relative)
      if (c == '\\') c = '/';
  }
  return true;
}

// Paths below the current directory are shortened for messages: "/w/src/x" is shown as "src/x"
// when the current directory is "/w". Others are shown in full.
std::string ShownPath(const std::string& full, const std::string& current) {
  std::string relative;
  if (RelativeBelow(full, shared::EnsureTrailingSeparator(current), &relative)) {
    if (shared::kDosRules) {
      for (char& c : relative)
        if (c == '/') c = '\\';
    }
    return relative;
  }
  return full;
}

// When reading fails partway, the text read so far is still returned, so callers must look at
// `status` before using it.
std::string ReadText(const std::string& path, shared::Status* status) {
  shared::TextInput input;
  std::string text;
  *status = input.OpenFile(path);
  if (!status->ok()) return text;
  // An empty chunk ends the loop at the end of the file and on an error alike; the status taken
  // afterwards tells them apart.
  for (auto chunk = input.Peek(); !chunk.empty(); chunk = input.Peek()) {
    text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    input.Consume(chunk.size());
  }
  *status = input.status();
  return text;
}

}  // namespace

// Lays the file's values over `stored`, which is taken by value, so the caller's copy is not
// changed.
shared::ConversionSettings ProjectSettings::Over(shared::ConversionSettings stored) const {
  for (std::size_t c = 0; c < actions.size(); ++c)
    if (actions[c]) stored.Actions[c] = *actions[c];
  if (paren_comments) stored.ParenComments = *paren_comments ? 1 : 0;
  if (brace_comments) stored.BraceComments = *brace_comments ? 1 : 0;
  // The file says "overwrite" while the setting says "skip", so the value is turned round:
  // overwrite = true stores 0.
  if (overwrite) stored.SkipExisting = *overwrite ? 0 : 1;
  return stored;
}

// The last pattern with a say decides. With "gen/" followed by "!gen/a.pas", the path "gen/a.pas"
// is excluded by the first and brought back by the second. A source outside the settings file's
// directory is never excluded.
bool ProjectSettings::Excludes(std::string_view full_path) const {
  if (exclude.empty()) return false;
  std::string relative;
  if (!RelativeBelow(full_path, directory, &relative)) return false;
  bool excluded = false;
  for (const std::string& pattern : exclude) {
    const bool negated = pattern[0] == '!';
    // A pattern is tried only if it could change the answer: a plain one while the path is
    // included, a "!" one while it is excluded.
    if (negated == excluded &&
        ExcludePatternMatches(negated ? pattern.substr(1) : pattern, relative))
      excluded = !negated;
  }
  return excluded;
}

bool ExcludePatternMatches(std::string_view pattern, std::string_view relative_path) {
  // The final "/" limits the pattern to directories, so matching begins one component short of the
  // source. "gen/" takes "gen/a.pas" through its directory, but not a file that is itself called
  // "gen".
  const bool directories_only = !pattern.empty() && pattern.back() == '/';
  if (directories_only) pattern.remove_suffix(1);
  // Looked for after the final "/" is gone, so "gen/" still matches at any depth, while "/gen" and
  // "src/gen" are tied to the settings file's directory.
  const std::size_t slash = pattern.find('/');
  const bool anchored = slash != std::string_view::npos;
  if (anchored && slash == 0) pattern.remove_prefix(1);
  std::vector<std::string_view> parts = Components(pattern);
  // A pattern made only of slashes has no components and matches nothing.
  if (parts.empty()) return false;
  // A pattern without "/" matches at any depth, as "**/" before it would.
  if (!anchored) parts.insert(parts.begin(), "**");
  const std::vector<std::string_view> path = Components(relative_path);
  if (path.empty()) return false;
  // The source itself, or a directory on its way (which takes all below it).
  for (std::size_t n = path.size() - (directories_only ? 1 : 0); n >= 1; --n)
    if (MatchComponents(parts, path, n)) return true;
  return false;
}

// Returns nullptr with `error` set on the first problem. An empty text is valid and gives settings
// with nothing set.
std::shared_ptr<const ProjectSettings> ParseProjectSettings(std::string_view text,
                                                            const std::string& full_path,
                                                            const std::string& shown_path,
                                                            std::string* error) {
  auto settings = std::make_shared<ProjectSettings>();
  settings->path = full_path;
  settings->shown_path = shown_path;
  // Set before any table is read, because Reader uses the directory to resolve word lists and the
  // shown path in its messages.
  settings->directory =
      shared::EnsureTrailingSeparator(full_path.substr(0, shared::NameStart(full_path)));
  toml::parse_result parsed = toml::parse(text, shown_path);
  if (!parsed) {
    const toml::parse_error& failure = parsed.error();
    *error = Location(shown_path, failure.source()) + ": " + std::string(failure.description());
    return nullptr;
  }
  Reader reader(*settings);
  for (auto&& [key, node] : parsed.table()) {
    const std::string_view name = key.str();
    // Both a wrong name and a right name holding a plain value are refused, each with its own
    // message, so a misspelled table is not silently ignored.
    const bool known = name == "case" || name == "comments" || name == "run" || name == "spelling";
    if (!known || !node.is_table()) {
      *error = Location(shown_path, key.source()) + ": ";
      if (known) {
        *error += "[" + std::string(name) + "] must be a table";
      } else {
        *error += (node.is_table() ? "unknown table " : "unknown key ") + Quoted(name) +
                  " (expected the tables case, comments, run, spelling)";
      }
      return nullptr;
    }
    *error = reader.Table(name, *node.as_table());
    if (!error->empty()) return nullptr;
  }
  // Built once all tables are read, from the finished keep list.
  settings->keep_spellings = KeepSpellings(settings->keep);
  return settings;
}

SettingsFinder::SettingsFinder(std::string current_directory)
    : current_(std::move(current_directory)) {}

// Failures are remembered like successes: a file is read once, and a later request for the same
// full path gets the same settings or the same error.
SettingsFinder::Found SettingsFinder::Read(const std::string& full_path) {
  const auto known = by_file_.find(full_path);
  if (known != by_file_.end()) return known->second;
  Found found;
  const std::string shown = ShownPath(full_path, current_);
  shared::Status status;
  const std::string text = ReadText(full_path, &status);
  if (!status.ok()) {
    // For an I/O error the exit code is the number that is turned into system wording; other
    // failures bring their own text.
    found.error = shown + ": " +
                  (status.kind() == shared::Status::Kind::IoError
                       ? std::string(shared::dos::UnixErrorText(status.exit_code()))
                       : status.text());
  } else {
    std::shared_ptr<const ProjectSettings> settings =
        ParseProjectSettings(text, full_path, shown, &found.error);
    if (settings != nullptr) {
      // The plain pointer is taken before ownership moves into `files_`. It stays good when that
      // list grows, since only the shared pointers move, not the settings.
      found.settings = settings.get();
      files_.push_back(std::move(settings));
    }
  }
  by_file_.emplace(full_path, found);
  return found;
}

// `directory` must end in a separator, as the file names are simply appended. `looked` reports
// that a file is there, even if it turns out to be unusable, so that a broken file stops the climb
// instead of letting one higher up take over.
SettingsFinder::Found SettingsFinder::LookAt(const std::string& directory, bool* looked) {
  const std::string plain = directory + std::string(kSettingsFileName);
  const std::string hidden = directory + std::string(kHiddenSettingsFileName);
  const bool has_plain = shared::FileExists(plain);
  const bool has_hidden = shared::FileExists(hidden);
  *looked = has_plain || has_hidden;
  // With both names present neither is preferred; the pair is an error, and neither file is read.
  if (has_plain && has_hidden) {
    Found both;
    both.error = ShownPath(plain, current_) + ": " + ShownPath(hidden, current_) +
                 " is there too; keep one of the two";
    return both;
  }
  if (!*looked) return {};
  return Read(has_plain ? plain : hidden);
}

// With the only settings file in "/p/", a source in "/p/a/b/" makes this look at three directories
// and note the answer for each. One in "/p/a/c/" then needs a look at "/p/a/c/" alone, as "/p/a/"
// is already known.
const ProjectSettings* SettingsFinder::ForDirectory(const std::string& directory,
                                                    std::string* error) {
  // Walks up to the first directory already known or holding a file, then
  // notes the answer for every directory on the way.
  std::vector<std::string> on_the_way;
  std::string at = directory;
  Found found;
  for (;;) {
    const auto known = by_directory_.find(at);
    if (known != by_directory_.end()) {
      found = known->second;
      break;
    }
    on_the_way.push_back(at);
    bool looked = false;
    found = LookAt(at, &looked);
    if (looked) break;
    std::string parent = shared::ParentDirectory(at);
    // An empty parent means the top has been reached; the empty answer is noted too, so the climb
    // is not repeated.
    if (parent.empty()) break;
    at = std::move(parent);
  }
  for (const std::string& way : on_the_way) by_directory_.emplace(way, found);
  // An error the caller already holds is kept. One remembered for a directory is handed out again
  // on every request.
  if (!found.error.empty() && error->empty()) *error = found.error;
  return found.settings;
}

const ProjectSettings* SettingsFinder::ForSource(std::string_view path, std::string* error) {
  // Sources come directory by directory: the last answer is asked for again
  // most of the time, and is given without making the path full again.
  const std::string_view spelled = path.substr(0, shared::NameStart(path));
  // Comparing spellings is enough because the current directory is fixed when the finder is made,
  // so the same text leads to the same directory.
  if (last_known_ && spelled == last_spelled_) return last_;
  std::string found_error;
  const ProjectSettings* found = ForSpelledDirectory(std::string(spelled), &found_error);
  // After an error the shortcut stays off. The next source in that directory takes the longer way
  // and gets the error again, where the shortcut would return without one.
  last_known_ = found_error.empty();
  last_spelled_ = spelled;
  last_ = found;
  if (!found_error.empty() && error->empty()) *error = found_error;
  return found;
}

const ProjectSettings* SettingsFinder::ForSpelledDirectory(const std::string& directory,
                                                           std::string* error) {
  // A source named without a directory lies in the current one, hence ".". The separator is added
  // because LookAt and the directory table expect it.
  return ForDirectory(shared::EnsureTrailingSeparator(
                          shared::ExpandPath(directory.empty() ? "." : directory, current_)),
                      error);
}

// Takes the named file alone, with no climb through parent directories. It shares the table of
// files read with the search, but does not touch the answers noted for directories.
const ProjectSettings* SettingsFinder::Load(std::string_view path, std::string* error) {
  const std::string full = shared::ExpandPath(path, current_);
  if (!shared::FileExists(full)) {
    if (error->empty()) *error = std::string(path) + ": no such settings file";
    return nullptr;
  }
  const Found found = Read(full);
  if (!found.error.empty() && error->empty()) *error = found.error;
  return found.settings;
}

}  // namespace recaser

namespace recaser {
namespace {

// A TOML basic string.
std::string TomlString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted += "\\u00";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 15];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string TomlList(const std::vector<std::string>& items) {
  std::string list = "[";
  for (const std::string& item : items) {
    // A length of 1 is the opening bracket alone, so the first item gets no comma.
    if (list.size() > 1) list += ", ";
    list += TomlString(item);
  }
  return list + "]";
}

}  // namespace

// Writes the tables and keys that ParseProjectSettings reads, so the two must change together.
// `file` supplies only the keep and exclude lists, which the conversion settings do not carry;
// without it both are written empty.
std::string SettingsFileText(const shared::ConversionSettings& settings, std::string_view words,
                             bool declarations, const ProjectSettings* file) {
  std::string text = "[case]\n";
  for (std::size_t c = 0; c < kClassKeys.size(); ++c) {
    const std::uint8_t action = settings.Actions[c];
    // Bytes past the seven actions leave words as written.
    const std::string_view name =
        action < kCaseActionNames.size() ? kCaseActionNames[action] : kCaseActionNames[4];
    text += std::string(kClassKeys[c]) + " = \"" + std::string(name) + "\"\n";
  }
  const auto flag = [](bool on) { return on ? std::string("true") : std::string("false"); };
  text += "\n[comments]\nparenthesis = " + flag(settings.ParenComments != 0) + "\n";
  text += "brace = " + flag(settings.BraceComments != 0) + "\n";
  text += "\n[run]\n";
  if (words.empty()) {
    // Written as a TOML comment because Reader refuses an empty word list; with the key absent,
    // `words` stays unset.
    text += "# words: the table inside recaser\n";
  } else {
    text += "words = " + TomlString(words) + "\n";
  }
  text += "declarations = " + flag(declarations) + "\n";
  // Turned round in the same way as in ProjectSettings::Over, so the value comes back as the same
  // setting.
  text += "overwrite = " + flag(settings.SkipExisting == 0) + "\n";
  text +=
      "\n[spelling]\nkeep = " + TomlList(file != nullptr ? file->keep : std::vector<std::string>{});
  text += "\nexclude = " + TomlList(file != nullptr ? file->exclude : std::vector<std::string>{});
  text += "\n";
  return text;
}

}  // namespace recaser
