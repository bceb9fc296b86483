#include "recaser/conversion.h"

#include <cstring>

#include "shared/buffer_search.h"
#include "shared/console.h"

namespace recaser {
namespace {

using shared::CaseAction;

void UpperFirstLetter(char* word, std::size_t n) {
  // A directive word's first letter is the one after its "$".
  const std::size_t i = (n > 0 && word[0] == '$') ? 1 : 0;
  if (i < n) word[i] = static_cast<char>(shared::ToUpperAscii(static_cast<std::uint8_t>(word[i])));
}

}  // namespace

std::size_t IdentifierConverter::ChooseSpelling(std::size_t p, std::size_t q,
                                                std::string_view word) const {
  // A marked entry without a twin cannot come from the table builder; keep
  // the entry that was found.
  if (q == 0) return p;
  auto agreement = [&](std::size_t candidate) {
    const std::uint8_t* stored = table_.SpellingAt(candidate);
    std::size_t count = 2;  // the framing zeros always agree
    for (std::size_t i = 0; i < word.size(); ++i)
      if (static_cast<std::uint8_t>(word[i]) == stored[i]) ++count;
    return count;
  };
  return agreement(p) > agreement(q) ? p : q;
}

void IdentifierConverter::ApplyAction(std::uint8_t action, std::size_t position, char* word,
                                      std::size_t n) {
  switch (static_cast<CaseAction>(action)) {
    case CaseAction::UseTable:
      std::memcpy(word, table_.SpellingAt(position), n);
      break;
    case CaseAction::UpperCase:
      for (std::size_t i = 0; i < n; ++i)
        word[i] = static_cast<char>(shared::ToUpperAscii(static_cast<std::uint8_t>(word[i])));
      break;
    case CaseAction::LowerCase:
      std::memcpy(word, lower_.data(), n);
      break;
    case CaseAction::FirstUpper:
      UpperFirstLetter(word, n);
      break;
    case CaseAction::AsWritten:
      break;
    case CaseAction::UseTableFirstUpper:
      std::memcpy(word, table_.SpellingAt(position), n);
      UpperFirstLetter(word, n);
      break;
    case CaseAction::LowerFirstUpper:
      std::memcpy(word, lower_.data(), n);
      UpperFirstLetter(word, n);
      break;
    default:  // values 7 to 255 leave the word as written
      break;
  }
}

void IdentifierConverter::ConvertFrom(std::string& word, std::size_t offset) {
  // A word not in the table loses one leading "@" at a time and is looked up
  // again; the "@"s stay in front of the converted rest.
  WorkingTable::Match match;
  for (;;) {
    // Only a loaded entry can begin with "@", so a longer rest that begins
    // with one is never found: a long run of "@"s costs one pass, not a
    // lookup per "@".
    while (offset < word.size() && word[offset] == '@' &&
           word.size() - offset > table_.LongestAtEntry())
      ++offset;
    if (offset == word.size()) return;
    const std::size_t n = word.size() - offset;
    lower_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      lower_[i] = static_cast<char>(shared::ToLowerAscii(static_cast<std::uint8_t>(word[offset + i])));
    match = table_.Find(lower_);
    if (match.first != 0 || word[offset] != '@') break;
    ++offset;
  }
  char* rest = word.data() + offset;
  const std::size_t n = word.size() - offset;
  std::size_t p = match.first;
  shared::IdentifierClass cls = shared::IdentifierClass::User;
  if (p != 0) {
    if (table_.MarkAt(p) != 0) p = ChooseSpelling(p, match.second, {rest, n});
    cls = shared::ClassOfPosition(p, table_.ReservedEnd(), table_.DirectiveEnd(),
                                  table_.BorlandEnd());
  } else {
    p = table_.Learn({rest, n}, lower_);
    if (p == 0) {
      if (!TableFullReported) {
        console_.Write("\nIdentifier table full, no more user identifiers will be added.");
        console_.WriteLineEnd();
        console_.Write("Last identifier added : ");
        console_.Write({rest, n});
        console_.WriteLineEnd();
        console_.Flush();
        TableFullReported = true;
      }
      return;
    }
  }
  ApplyAction(settings_.ActionOf(cls), p, rest, n);
}

void IdentifierConverter::ConvertIdentifier(std::string& word) { ConvertFrom(word, 0); }

void IdentifierConverter::ConvertDollarWord(std::string& word) {
  dollar_.assign(1, '$');
  dollar_.append(word);
  ConvertFrom(dollar_, 0);
  std::memcpy(word.data(), dollar_.data() + 1, word.size());
}

}  // namespace recaser
