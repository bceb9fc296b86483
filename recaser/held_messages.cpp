#include "recaser/held_messages.h"

namespace recaser {

void HeldMessages::Hold() {
  if (held_) return;
  held_ = true;
  ends_.clear();
  console_.set_sink(this);
}

void HeldMessages::Keep(std::string& text) {
  if (text_.empty()) {
    text_.swap(text);
  } else {
    text_.append(text);
    text.clear();
  }
}

void HeldMessages::TakeMessage(std::string& text) {
  Keep(text);
  ends_.push_back(base_ + text_.size());
}

void HeldMessages::TakeUnfinished() {
  if (console_.buffered() == 0) return;
  std::string unfinished;
  console_.SwapBuffered(unfinished);
  Keep(unfinished);
  // The console keeps a buffer of its own.
  console_.SwapBuffered(unfinished);
}

std::uint64_t HeldMessages::Release(std::uint64_t end) {
  std::uint64_t failed_at = 0;
  std::size_t released = 0;
  // Each message end decides as the console does with what was buffered then.
  for (; released < ends_.size() && ends_[released] <= end; ++released) {
    const std::uint64_t message_end = ends_[released];
    const auto size = static_cast<std::size_t>(message_end - base_);
    if (!console_.FlushDue(size)) continue;
    const bool was_ok = console_.error() == 0;
    console_.WriteOut(text_.data(), size);
    if (was_ok && console_.error() != 0 && failed_at == 0) failed_at = message_end;
    text_.erase(0, size);
    base_ = message_end;
  }
  ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(released));
  return failed_at;
}

void HeldMessages::Drop(std::uint64_t from) {
  TakeUnfinished();
  if (from < base_) return;
  text_.resize(static_cast<std::size_t>(from - base_));
  while (!ends_.empty() && ends_.back() > from) ends_.pop_back();
}

void HeldMessages::End() {
  if (!held_) return;
  TakeUnfinished();
  console_.set_sink(nullptr);
  // The console's buffer is empty now: the text takes its place.
  console_.SwapBuffered(text_);
  base_ += console_.buffered();
  text_.clear();
  ends_.clear();
  held_ = false;
}

void HeldMessages::LastWords(std::string& /*buffered*/, const char* data, std::size_t size) {
  // What is held goes out first, in one piece with what is buffered.
  End();
  console_.WriteNow(data, size);
}

}  // namespace recaser
