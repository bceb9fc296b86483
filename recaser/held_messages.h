// The console messages of outputs that the file pipeline's helper is still
// writing. While held, each message the console finishes is kept here
// instead of being written, so that it can be written later exactly as the
// console would have written it at once (the same pieces, the same failed
// write) or be dropped, once it is known whether the work it reports is
// done.
#ifndef RECASER_RECASER_HELD_MESSAGES_H_
#define RECASER_RECASER_HELD_MESSAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "shared/console.h"

namespace recaser {

class HeldMessages final : public shared::MessageSink {
 public:
  explicit HeldMessages(shared::Console& console) : console_(console) {}
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;
  ~HeldMessages() override { End(); }

  /// Keeps the console's messages from here on.
  void Hold();
  bool held() const { return held_; }
  /// The position after the last byte written to the console. Positions
  /// are never 0 and grow from one Hold() to the next; they mean something
  /// only while held.
  std::uint64_t Position() const { return base_ + text_.size() + console_.buffered(); }
  /// Writes the held text up to `end`, a message end, as the console would
  /// have at each message end before it; answers the end of the message
  /// whose write failed first, or 0 when none failed.
  std::uint64_t Release(std::uint64_t end);
  /// Forgets the held text after `from`, which is never written.
  void Drop(std::uint64_t from);
  /// The console writes its messages again; the text not yet written goes
  /// back to it, buffered. Allocates nothing unless a message was left
  /// unfinished, so that it serves the stop on a failed allocation too.
  void End();

  void TakeMessage(std::string& text) override;
  void LastWords(std::string& buffered, const char* data, std::size_t size) override;

 private:
  // Appends `text` to the text held and empties it.
  void Keep(std::string& text);
  // Takes what the console buffers past the last message end.
  void TakeUnfinished();

  shared::Console& console_;
  bool held_ = false;
  // The text not yet written, from position base_ on, and the ends of the
  // messages finished in it while held.
  std::uint64_t base_ = 1;
  std::string text_;
  std::vector<std::uint64_t> ends_;
};

}  // namespace recaser

#endif  // RECASER_RECASER_HELD_MESSAGES_H_
