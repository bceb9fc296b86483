// A second thread for a text longer than the output buffer: the scanner
// copies the text and notes its words; this thread converts the words of each
// full buffer, in order, shows the progress lines noted among them and writes
// the buffer out. Words learned, messages and output come out exactly as on
// one thread; only the work is shared by two processors.
#ifndef RECASER_RECASER_CONVERSION_THREAD_H_
#define RECASER_RECASER_CONVERSION_THREAD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/conversion.h"
#include "recaser/deferred_words.h"
#include "recaser/scanner.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

#if !defined(_WIN32)
#define RECASER_CONVERSION_THREAD 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace recaser {

class ConversionThread final : public shared::ByteSink, public DeferredWords {
 public:
  /// Output drained by `output` goes to `sink` (named `sink_name` in
  /// messages). Until the first full buffer it is written here, as it comes;
  /// from then on the thread converts and writes, and `scanner` notes words.
  ConversionThread(shared::ByteSink& sink, std::string_view sink_name,
                   IdentifierConverter& converter, shared::Reporter& reporter,
                   std::function<void(std::uint64_t)> progress, shared::FailureLatch& latch);
  ~ConversionThread() override;
  ConversionThread(const ConversionThread&) = delete;
  ConversionThread& operator=(const ConversionThread&) = delete;

  void Attach(SourceScanner& scanner, shared::TextOutput& output) {
    scanner_ = &scanner;
    output_ = &output;
  }

  /// The text is read whole: what is drained now is written where it is,
  /// unless the thread has started.
  void TextEnded() { text_ended_ = true; }

  int Write(const std::uint8_t* data, std::size_t size) override;
  void Settle() override;

  /// Waits until everything handed over is converted and written; a failure
  /// of the thread is then in the latch. It came with the last drain (AtEnd)
  /// when it came with the last buffer and `handed_before`, BuffersHanded()
  /// before that drain, is smaller.
  enum class Failure { None, AtEnd, Earlier };
  Failure Finish(std::uint64_t handed_before);
  std::uint64_t BuffersHanded() const { return handed_; }

 private:
  bool Start();
  void Work();
  void Convert(std::uint8_t* bytes, std::size_t size, const std::vector<Note>& notes);

  shared::ByteSink& sink_;
  std::string sink_name_;
  IdentifierConverter& converter_;
  shared::Reporter& reporter_;
  std::function<void(std::uint64_t)> progress_;
  shared::FailureLatch& latch_;
  SourceScanner* scanner_ = nullptr;
  shared::TextOutput* output_ = nullptr;
  std::uint64_t handed_ = 0;  // buffers handed to the thread
  std::vector<Note> in_turn_;  // the thread's: notes left for their turn
  bool text_ended_ = false;

#if RECASER_CONVERSION_THREAD
  struct Batch {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::vector<Note> notes;
  };
  static constexpr int kBatches = 2;
  // Smaller than the output buffer, so that the two threads share the work
  // of a text sooner and the buffers and notes take little memory.
  static constexpr std::size_t kBatchBytes = 65536;
  Batch batches_[kBatches];
  std::thread thread_;
  bool started_ = false;
  bool start_failed_ = false;
  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable to_thread_;
  std::condition_variable to_caller_;
  int pending_ = 0;  // batches handed over and not written yet
  bool finishing_ = false;
  // The thread's first failure and the buffer it came with, set under
  // mutex_; the thread converts on after it but shows and writes nothing.
  shared::Status failure_;
  std::uint64_t failed_batch_ = 0;
  bool failed_ = false;
  std::uint64_t worked_ = 0;  // the thread's own count of buffers taken
#endif
};

}  // namespace recaser

#endif  // RECASER_RECASER_CONVERSION_THREAD_H_
