// Word conversions left for later: the scanner writes each word as it stands
// and notes where it lies in the output buffer, so that another thread can
// convert the words of a full buffer, in order, before writing it out.
#ifndef RECASER_RECASER_DEFERRED_WORDS_H_
#define RECASER_RECASER_DEFERRED_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace recaser {

class DeferredWords {
 public:
  /// What a note asks for: a word converted as in code and comments, a
  /// directive word (looked up with "$" in front), or a progress line.
  enum Kind : std::uint32_t {
    kWord = 0,
    kDollarWord = 1u << 30,
    kProgress = 2u << 30,
  };
  static constexpr std::uint32_t kKindMask = 3u << 30;

  struct Note {
    std::uint32_t offset;           // in the output buffer; low half of a line count
    std::uint32_t length_and_kind;  // length, or high half of a line count
  };

  void Word(std::size_t offset, std::size_t length, Kind kind) {
    notes_.push_back({static_cast<std::uint32_t>(offset),
                      static_cast<std::uint32_t>(length) | static_cast<std::uint32_t>(kind)});
  }
  /// A progress line is due at this point of the output.
  void Progress(std::uint64_t line_count) {
    notes_.push_back({static_cast<std::uint32_t>(line_count),
                      static_cast<std::uint32_t>(line_count >> 32) | kProgress});
  }

  /// Converts every word noted so far, and waits until that is done, so that
  /// the caller may convert a word itself.
  virtual void Settle() = 0;

 protected:
  ~DeferredWords() = default;
  std::vector<Note> notes_;
};

}  // namespace recaser

#endif  // RECASER_RECASER_DEFERRED_WORDS_H_
