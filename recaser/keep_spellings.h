// Words a team wants written exactly so, whatever their class and action:
// the `keep` list of a settings file.
#ifndef RECASER_RECASER_KEEP_SPELLINGS_H_
#define RECASER_RECASER_KEEP_SPELLINGS_H_

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/buffer_search.h"

namespace recaser {

class KeepSpellings {
 public:
  KeepSpellings() = default;
  /// `words` as written; a word given twice in any letter case keeps its
  /// first spelling.
  explicit KeepSpellings(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
      std::string lower = shared::LowerCopy(word);
      const auto at = std::lower_bound(
          by_lower_.begin(), by_lower_.end(), lower,
          [](const auto& entry, const std::string& key) { return entry.first < key; });
      if (at != by_lower_.end() && at->first == lower) continue;
      by_lower_.insert(at, {std::move(lower), word});
    }
  }

  bool empty() const { return by_lower_.empty(); }
  /// The kept spelling of a word given lower-cased; nullptr when it is not
  /// kept.
  const std::string* Find(std::string_view lower_word) const {
    const auto at =
        std::lower_bound(by_lower_.begin(), by_lower_.end(), lower_word,
                         [](const auto& entry, std::string_view key) { return entry.first < key; });
    return at != by_lower_.end() && at->first == lower_word ? &at->second : nullptr;
  }
  /// (lower-cased, as kept), in byte order of the lower-cased words.
  const std::vector<std::pair<std::string, std::string>>& entries() const { return by_lower_; }

 private:
  std::vector<std::pair<std::string, std::string>> by_lower_;
};

}  // namespace recaser

#endif  // RECASER_RECASER_KEEP_SPELLINGS_H_
