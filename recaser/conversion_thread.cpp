#include "recaser/conversion_thread.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/platform.h"

namespace recaser {
namespace {

// How many words ahead the text of a word is fetched.
constexpr std::size_t kFetchAhead = 8;
// How many notes are converted in one go, their index slots fetched together.
constexpr std::size_t kNotesAtOnce = 256;

}  // namespace

void DivertedMessages::Begin() {
  console_.FlushAll();
  failure_ = 0;
  active_ = true;
  console_.set_sink(this);
}

void DivertedMessages::End() {
  if (!active_) return;
  console_.Flush();
  collected_.clear();
  console_.set_sink(nullptr);
  active_ = false;
  console_.RecordFailure(failure_);
}

void DivertedMessages::Take(std::string& to) {
  console_.Flush();
  to.swap(collected_);
  collected_.clear();
}

void DivertedMessages::TakeMessage(std::string& text) {
  collected_.append(text);
  text.clear();
}

int DivertedMessages::Write(std::string_view text) {
  if (!text.empty() && failure_ == 0)
    failure_ = console_.WriteOutUnrecorded(text.data(), text.size());
  return failure_ != 0 ? failure_ : console_.error();
}

void DivertedMessages::LastWords(std::string& buffered, const char* data, std::size_t size) {
  // The last words of a program stopping on another thread's failure:
  // straight out, past what is collected.
  Write(buffered);
  buffered.clear();
  Write({data, size});
}

ConversionThread::ConversionThread(shared::ByteSink& sink, std::string_view sink_name,
                                   IdentifierConverter& converter, shared::Reporter& reporter,
                                   std::function<void(std::uint64_t)> progress,
                                   shared::FailureLatch& latch)
    : sink_(sink),
      sink_name_(sink_name),
      converter_(converter),
      reporter_(reporter),
      progress_(std::move(progress)),
      latch_(latch),
      diverted_(reporter.console()) {}

ConversionThread::~ConversionThread() {
#if RECASER_CONVERSION_THREAD
  // Finish() has done the work; this only makes sure the thread is gone.
  if (!started_) return;
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  to_thread_.notify_one();
  thread_.Join();
  diverted_.End();
#endif
}

void ConversionThread::Convert(Batch& batch) {
  CachedWord* const cache = converter_.CurrentCache();
  const Note* const notes = batch.notes.begin();
  const std::size_t count = static_cast<std::size_t>(batch.notes.end() - notes);
  // A few hundred words at a time: a word that the cache does not hold
  // often comes again soon after, and in the next group the cache serves
  // it at once instead of leaving it for its turn.
  for (std::size_t from = 0; from < count; from += kNotesAtOnce)
    ConvertNotes(batch.bytes.get(), cache, notes, from, std::min(count, from + kNotesAtOnce),
                 count);
  // The progress lines, and a message of a full table, in their order.
  diverted_.Take(batch.messages);
}

void ConversionThread::ConvertNotes(std::uint8_t* bytes, CachedWord* cache, const Note* notes,
                                    std::size_t from, std::size_t to, std::size_t count) {
  // Words converted lately are converted out of turn, as their conversion
  // can no longer change; the index is fetched for the others meanwhile,
  // which are then converted in their turn, with everything else.
  in_turn_.clear();
  hashes_.clear();
  for (std::size_t i = from; i < to; ++i) {
    const Note& note = notes[i];
    // The text was written on the other processor: each word is fetched a
    // few words ahead, which the processor does not foresee by itself.
    if (i + kFetchAhead < count) shared::Prefetch(bytes + notes[i + kFetchAhead].offset);
    std::uint64_t hash = 0;
    if ((note.length_and_kind & kKindMask) == kWord &&
        converter_.ConvertIfCached(cache, bytes + note.offset, note.length_and_kind, hash))
      continue;
    in_turn_.push_back(note);
    if ((note.length_and_kind & kKindMask) == kWord) hashes_.push_back(hash);
  }
  // By now the index slots have come: the entries they name are fetched,
  // all at once rather than each in its word's turn.
  for (const std::uint64_t hash : hashes_) converter_.PrefetchEntry(hash);
  // Every word left for its turn has its hash, in order.
  const std::uint64_t* hash = hashes_.data();
  for (const Note& note : in_turn_) {
    const std::uint32_t kind = note.length_and_kind & kKindMask;
    const std::uint32_t length = note.length_and_kind & ~kKindMask;
    if (kind == kWord) {
      converter_.ConvertMissed(cache, bytes + note.offset, length, *hash++);
    } else if (kind == kDollarWord) {
      converter_.ConvertDollarWord(reinterpret_cast<char*>(bytes + note.offset), length);
    } else if (progress_) {
      progress_(std::uint64_t{length} << 32 | note.offset);
    }
  }
}

void ConversionThread::WriteBatch(Batch& batch) {
  // Nothing is shown or written once writing has failed, as when the text
  // is converted on one thread.
  if (output_failed_) return;
  shared::Console& console = reporter_.console();
  if (!batch.messages.empty()) {
    messages_.append(batch.messages);
    // Messages go out as the console would write them: at once on a
    // terminal, otherwise in large blocks.
    if (console.FlushDue(messages_.size())) {
      const int error = diverted_.Write(messages_);
      messages_.clear();
      if (error != 0) {
        output_failed_ = true;
        batch.failure = shared::Reporter::ConsoleFailure(error);
        return;
      }
    }
  }
  if (!batch.write || batch.size == 0) return;
  const int error = sink_.Write(batch.bytes.get(), batch.size);
  if (error != 0) {
    output_failed_ = true;
    failed_at_end_ = batch.last;
    batch.failure = shared::Status::IoError(error, "writing " + sink_name_);
  }
}

#if RECASER_CONVERSION_THREAD

bool ConversionThread::Start() {
  if (started_) return true;
  if (start_failed_) return false;
  // Each takes the output buffer's place in turn, so it has its size; what
  // lies beyond the bytes a batch holds may be read by a word's conversion.
  for (Batch& batch : batches_)
    batch.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(shared::kLargeTextBufferSize);
  // From now on only the thread writes messages; they come out through here.
  diverted_.Begin();
  if (!thread_.Start([](void* self) { static_cast<ConversionThread*>(self)->Work(); }, this)) {
    // No thread to be had (a limit on processes or address space): the
    // text is converted here, as a short one is.
    diverted_.End();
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
  std::uint64_t next = 0;
  for (;;) {
    // Not waiting awake: when one thread waits for the other, it mostly
    // waits long, and spinning took processor time without saving any.
    // Woken only once two batches wait, unless the caller waits for this
    // one: each sleep and wake costs both threads more than a batch's late
    // start costs the run.
    if (next == shared_handed_.load(std::memory_order_acquire) &&
        !finishing_.load(std::memory_order_acquire)) {
      std::unique_lock lock(mutex_);
      // A caller that sleeps already waits for the batch it handed last,
      // which may be the only one to come.
      thread_wakes_at_ = caller_sleeps_ ? next + 1 : next + kWakeAfter;
      thread_sleeps_ = true;
      to_thread_.wait(lock, [this] {
        return shared_handed_.load(std::memory_order_relaxed) >= thread_wakes_at_ ||
               finishing_.load(std::memory_order_relaxed);
      });
      thread_sleeps_ = false;
    }
    if (next == shared_handed_.load(std::memory_order_acquire)) return;  // finishing, all done
    // The thread writes each batch out too: the caller, which reads and
    // scans, is the busier of the two.
    Batch& batch = batches_[next % kBatches];
    Convert(batch);
    WriteBatch(batch);
    ++next;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      converted_.store(next, std::memory_order_release);
      wake = caller_sleeps_ && next >= caller_wakes_at_;
    }
    // Woken after the lock is let go, so that the caller does not wake only
    // to wait for the lock.
    if (wake) to_caller_.notify_one();
  }
}

void ConversionThread::WriteConverted(bool wait) {
  if (wait && converted_.load(std::memory_order_acquire) == written_) {
    std::unique_lock lock(mutex_);
    // The thread, if it sleeps until a second batch comes, takes the one
    // there is; this side wakes when two are done, or the last.
    if (thread_sleeps_ && thread_wakes_at_ > handed_) {
      thread_wakes_at_ = handed_;
      to_thread_.notify_one();
    }
    caller_wakes_at_ = std::min(written_ + kWakeAfter, handed_);
    caller_sleeps_ = true;
    to_caller_.wait(
        lock, [this] { return converted_.load(std::memory_order_relaxed) >= caller_wakes_at_; });
    caller_sleeps_ = false;
  }
  const std::uint64_t converted = converted_.load(std::memory_order_acquire);
  for (; written_ < converted; ++written_) {
    Batch& batch = batches_[written_ % kBatches];
    if (batch.failure) latch_.Record(*std::exchange(batch.failure, std::nullopt));
  }
}

void ConversionThread::HandOver(std::size_t size, bool write, bool last) {
  WriteConverted(false);
  while (handed_ - written_ == kBatches) WriteConverted(true);
  Batch& batch = batches_[handed_ % kBatches];
  // The filled buffer becomes the batch, and the batch's buffer is filled next.
  output_->ExchangeBuffer(batch.bytes);
  batch.size = size;
  batch.write = write;
  batch.last = last;
  batch.notes.swap(notes_);
  notes_.clear();
  ++handed_;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    shared_handed_.store(handed_, std::memory_order_release);
    wake = thread_sleeps_ && handed_ >= thread_wakes_at_;
  }
  if (wake) to_thread_.notify_one();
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
    const int error = sink_.Write(data, size);
    if (error != 0) output_failed_ = true;
    return error;
  }
  (void)data;  // the output buffer itself, taken whole
  HandOver(size, true, false);
  return 0;
}

void ConversionThread::Settle() {
  if (!started_) return;
  if (output_ != nullptr) output_->Drain();
  while (written_ < handed_) WriteConverted(true);
}

ConversionThread::Failure ConversionThread::Finish() {
  text_ended_ = true;
  if (!started_) return Failure::None;
  // The rest of the text; after a failure it is still converted, for what
  // it teaches the table and for its progress lines, but not written.
  if (output_ != nullptr && (output_->Pending() > 0 || !notes_.empty())) {
    HandOver(output_->Pending(), !latch_.failed(), true);
  }
  while (written_ < handed_) WriteConverted(true);
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  to_thread_.notify_one();
  thread_.Join();
  started_ = false;
  if (scanner_ != nullptr) scanner_->SetDeferred(nullptr);
  const int error = diverted_.Write(messages_);
  messages_.clear();
  diverted_.End();
  if (error != 0 && !output_failed_) {
    output_failed_ = true;
    latch_.Record(shared::Reporter::ConsoleFailure(error));
  }
  if (!output_failed_) return Failure::None;
  return failed_at_end_ ? Failure::AtEnd : Failure::Earlier;
}

#else

int ConversionThread::Write(const std::uint8_t* data, std::size_t size) {
  return sink_.Write(data, size);
}

void ConversionThread::Settle() {}

ConversionThread::Failure ConversionThread::Finish() {
  text_ended_ = true;
  return Failure::None;
}

#endif

}  // namespace recaser
