#include "recaser/conversion_thread.h"

#include <cstring>
#include <system_error>
#include <utility>

#include "shared/platform.h"

namespace recaser {

ConversionThread::ConversionThread(shared::ByteSink& sink, std::string_view sink_name,
                                   IdentifierConverter& converter, shared::Reporter& reporter,
                                   std::function<void(std::uint64_t)> progress,
                                   shared::FailureLatch& latch)
    : sink_(sink),
      sink_name_(sink_name),
      converter_(converter),
      reporter_(reporter),
      progress_(std::move(progress)),
      latch_(latch) {}

ConversionThread::~ConversionThread() { Finish(handed_); }

void ConversionThread::Convert(std::uint8_t* bytes, std::size_t size,
                               const std::vector<Note>& notes) {
  // Words converted lately are converted out of turn, as their conversion
  // can no longer change; the index is fetched for the others meanwhile,
  // which are then converted in their turn, with everything else.
  in_turn_.clear();
  for (const Note& note : notes) {
    if ((note.length_and_kind & kKindMask) != kWord ||
        !converter_.ConvertIfCached(bytes + note.offset, note.length_and_kind))
      in_turn_.push_back(note);
  }
  for (const Note& note : in_turn_) {
    const std::uint32_t kind = note.length_and_kind & kKindMask;
    const std::uint32_t length = note.length_and_kind & ~kKindMask;
    if (kind == kWord) {
      converter_.ConvertBetween(bytes + note.offset, length);
    } else if (kind == kDollarWord) {
      converter_.ConvertDollarWord(reinterpret_cast<char*>(bytes + note.offset), length);
    } else {
#if RECASER_CONVERSION_THREAD
      if (failed_ || !progress_) continue;  // no progress once the run has failed
      progress_(std::uint64_t{length} << 32 | note.offset);
      shared::Status console = reporter_.ConsoleStatus();
      if (!console.ok()) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(console);
        failed_batch_ = worked_;
        failed_ = true;
      }
#endif
    }
  }
  (void)size;
}

#if RECASER_CONVERSION_THREAD

bool ConversionThread::Start() {
  if (started_) return true;
  if (start_failed_) return false;
  for (Batch& batch : batches_) {
    // The slack after the text may be read by a word's conversion.
    batch.bytes =
        std::make_unique<std::uint8_t[]>(kBatchBytes + IdentifierConverter::kInPlaceSlack);
  }
  try {
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had (a limit on processes or address space): the
    // text is converted here, as a short one is.
    start_failed_ = true;
    for (Batch& batch : batches_) batch.bytes.reset();
    return false;
  }
  started_ = true;
  return true;
}

void ConversionThread::Work() {
  // Signals sent to the process are taken by the thread that set up its
  // handling and its unfinished file.
  shared::BlockProcessSignalsInThisThread();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      to_thread_.wait(lock, [this] { return pending_ > 0 || finishing_; });
      if (pending_ == 0) return;  // finishing, and all is written
    }
    Batch& batch = batches_[worked_ % kBatches];
    Convert(batch.bytes.get(), batch.size, batch.notes);
    bool failed;
    {
      std::lock_guard lock(mutex_);
      failed = failed_;
    }
    if (!failed && batch.size > 0) {
      const int error = sink_.Write(batch.bytes.get(), batch.size);
      if (error != 0) {
        std::lock_guard lock(mutex_);
        failure_ = shared::Status::IoError(error, "writing " + sink_name_);
        failed_batch_ = worked_;
        failed_ = true;
      }
    }
    batch.notes.clear();
    {
      std::lock_guard lock(mutex_);
      --pending_;
      ++worked_;
    }
    to_caller_.notify_one();
  }
}

int ConversionThread::Write(const std::uint8_t* data, std::size_t size) {
  if (!started_) {
    // The first full buffer: its words are converted already. A text that
    // fits in one buffer never comes here before its end, and is written
    // here, as one that cannot have the thread.
    if (text_ended_ || scanner_ == nullptr || output_ == nullptr || !Start())
      return sink_.Write(data, size);
    scanner_->SetDeferred(this);
    output_->LimitCapacity(kBatchBytes);
    return sink_.Write(data, size);
  }
  Batch& batch = batches_[handed_ % kBatches];
  {
    std::unique_lock lock(mutex_);
    to_caller_.wait(lock, [this] { return pending_ < kBatches; });
    if (failed_) {
      // Nothing more is written; the text ends at the next read.
      latch_.Record(failure_);
      notes_.clear();
      return 0;
    }
  }
  std::memcpy(batch.bytes.get(), data, size);
  batch.size = size;
  batch.notes.swap(notes_);
  notes_.clear();
  {
    std::lock_guard lock(mutex_);
    ++pending_;
    ++handed_;
  }
  to_thread_.notify_one();
  return 0;
}

void ConversionThread::Settle() {
  if (output_ != nullptr) output_->Drain();
  std::unique_lock lock(mutex_);
  to_caller_.wait(lock, [this] { return pending_ == 0; });
  if (failed_) latch_.Record(failure_);
}

ConversionThread::Failure ConversionThread::Finish(std::uint64_t handed_before) {
  if (!started_) return Failure::None;
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  to_thread_.notify_one();
  thread_.join();
  started_ = false;
  if (scanner_ != nullptr) scanner_->SetDeferred(nullptr);
  // What was noted after the last bytes went out: an empty directive
  // parameter, still looked up as the scanner would have done.
  if (!failed_ && !latch_.failed() && output_ != nullptr && !notes_.empty()) {
    Convert(output_->BufferStart(), 0, notes_);
  }
  notes_.clear();
  if (!failed_) return Failure::None;
  latch_.Record(failure_);
  return failed_batch_ + 1 == handed_ && handed_before < handed_ ? Failure::AtEnd
                                                                 : Failure::Earlier;
}

#else

int ConversionThread::Write(const std::uint8_t* data, std::size_t size) {
  return sink_.Write(data, size);
}

void ConversionThread::Settle() {}

ConversionThread::Failure ConversionThread::Finish(std::uint64_t) { return Failure::None; }

#endif

}  // namespace recaser
