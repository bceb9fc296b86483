// Word conversions left for later: the scanner writes each word as it stands
// and notes where it lies in the output buffer, so that another thread can
// convert the words of a full buffer, in order, before writing it out.
#ifndef RECASER_RECASER_DEFERRED_WORDS_H_
#define RECASER_RECASER_DEFERRED_WORDS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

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

  /// Notes in order, grown without clearing what is not filled yet: the
  /// scanner notes every word of the text.
  class NoteList {
   public:
    /// Room for `n` more notes, filled from the pointer answered up to the
    /// one given to Keep().
    Note* Room(std::size_t n) {
      if (capacity_ - size_ < n) Grow(n);
      return data_.get() + size_;
    }
    void Keep(const Note* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void Add(Note note) {
      Note* const at = Room(1);
      *at = note;
      Keep(at + 1);
    }
    const Note* begin() const { return data_.get(); }
    const Note* end() const { return data_.get() + size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void swap(NoteList& other) noexcept {
      data_.swap(other.data_);
      std::swap(size_, other.size_);
      std::swap(capacity_, other.capacity_);
    }

   private:
    void Grow(std::size_t n) {
      const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{1024}});
      auto data = std::make_unique_for_overwrite<Note[]>(capacity);
      if (size_ > 0) std::memcpy(data.get(), data_.get(), size_ * sizeof(Note));
      data_ = std::move(data);
      capacity_ = capacity;
    }
    std::unique_ptr<Note[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  static Note WordNote(std::size_t offset, std::size_t length, Kind kind = kWord) {
    return {static_cast<std::uint32_t>(offset),
            static_cast<std::uint32_t>(length) | static_cast<std::uint32_t>(kind)};
  }
  void Word(std::size_t offset, std::size_t length, Kind kind) {
    notes_.Add(WordNote(offset, length, kind));
  }
  /// A progress line is due at this point of the output.
  void Progress(std::uint64_t line_count) {
    notes_.Add({static_cast<std::uint32_t>(line_count),
                static_cast<std::uint32_t>(line_count >> 32) | kProgress});
  }
  /// Room for `n` more word notes, kept with KeepNotes().
  Note* NoteRoom(std::size_t n) { return notes_.Room(n); }
  void KeepNotes(const Note* end) { notes_.Keep(end); }

  /// Converts every word noted so far, and waits until that is done, so that
  /// the caller may convert a word itself.
  virtual void Settle() = 0;

 protected:
  ~DeferredWords() = default;
  NoteList notes_;
};

}  // namespace recaser

#endif  // RECASER_RECASER_DEFERRED_WORDS_H_
