// A second thread for a text longer than the output buffer: the scanner
// copies the text and notes its words; the thread converts the words of each
// full buffer in order, puts the progress lines noted among them into
// messages of its own, and writes out, in order, each buffer's messages and
// the buffer. Words learned, messages and output come out exactly as on one
// thread, failures included; only the work is shared by two processors.
#ifndef RECASER_RECASER_CONVERSION_THREAD_H_
#define RECASER_RECASER_CONVERSION_THREAD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recaser/conversion.h"
#include "recaser/deferred_words.h"
#include "recaser/scanner.h"
#include "shared/console.h"
#include "shared/platform.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

#if !defined(_WIN32)
#define RECASER_CONVERSION_THREAD 1
#include <atomic>
#include <condition_variable>
#include <mutex>
#endif

namespace recaser {

/// The console's messages while the conversion thread writes them: each one
/// it finishes is collected here, for the caller's thread to take with its
/// batch and write out, in order, past the console's buffer.
class DivertedMessages final : public shared::MessageSink {
 public:
  explicit DivertedMessages(shared::Console& console) : console_(console) {}
  DivertedMessages(const DivertedMessages&) = delete;
  DivertedMessages& operator=(const DivertedMessages&) = delete;
  ~DivertedMessages() override { End(); }

  /// Writes out what the console buffers, then collects its messages.
  void Begin();
  /// The console writes again; a failure of Write() becomes its own.
  void End();
  /// On the thread writing messages: what it collected, and what the
  /// console buffers, go to `to`.
  void Take(std::string& to);
  /// On the caller's thread: writes `text` out, unless a write failed;
  /// answers the error number of the first failed write, 0 while none did.
  int Write(std::string_view text);

  void TakeMessage(std::string& text) override;
  void LastWords(std::string& buffered, const char* data, std::size_t size) override;

 private:
  shared::Console& console_;
  bool active_ = false;
  std::string collected_;  // the thread's side
  int failure_ = 0;        // the caller's side
};

class ConversionThread final : public shared::ByteSink, public DeferredWords {
 public:
  /// Output drained by the scanner's output goes to `sink` (named
  /// `sink_name` in messages). Until the first full buffer it is written
  /// here as it comes; from then on the thread converts.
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

  int Write(const std::uint8_t* data, std::size_t size) override;
  void Settle() override;

  /// The text has been read whole (or reading failed): what is buffered is
  /// handed over or written, and everything is waited for. A failure is
  /// then in the latch; it came with the last bytes (AtEnd) when only they
  /// failed to be written.
  enum class Failure { None, AtEnd, Earlier };
  Failure Finish();

 private:
  struct Batch {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    bool write = true;  // false: converted for what it teaches, not written
    bool last = false;  // the one handed over by Finish()
    NoteList notes;
    std::string messages;  // the progress lines and messages of its words
    // Why writing it out failed, for the caller's latch.
    std::optional<shared::Status> failure;
  };

  /// Converts the noted words of `batch` in order, putting the messages
  /// they give, and the progress lines, into batch.messages.
  void Convert(Batch& batch);
  /// Converts notes[from..to) of `count` in the batch's `bytes`.
  void ConvertNotes(std::uint8_t* bytes, CachedWord* cache, const Note* notes, std::size_t from,
                    std::size_t to, std::size_t count);
  bool Start();
  void Work();
  /// Hands the output buffer, with `size` bytes put in it, over as the next
  /// batch (the text's `last`), and gives the output that batch's buffer to
  /// fill.
  void HandOver(std::size_t size, bool write, bool last);
  /// Takes back the batches converted and written out so far, in order,
  /// and records a failure to write them; with `wait`, waits for one first
  /// when none is.
  void WriteConverted(bool wait);
  /// On the thread, once the batch is converted: writes out its messages,
  /// then its bytes.
  void WriteBatch(Batch& batch);

  shared::ByteSink& sink_;
  std::string sink_name_;
  IdentifierConverter& converter_;
  shared::Reporter& reporter_;
  std::function<void(std::uint64_t)> progress_;
  shared::FailureLatch& latch_;
  SourceScanner* scanner_ = nullptr;
  shared::TextOutput* output_ = nullptr;
  bool text_ended_ = false;
  bool started_ = false;
  bool start_failed_ = false;
  // The caller's side: batches handed over and taken back.
  std::uint64_t handed_ = 0;
  std::uint64_t written_ = 0;
  // The thread's side once it has started (the caller's before and after):
  // messages gathered for the console, and a failure of writing either.
  std::string messages_;
  bool output_failed_ = false;
  bool failed_at_end_ = false;
  // The thread's side: notes left for their turn, and its messages.
  std::vector<Note> in_turn_;
  std::vector<std::uint64_t> hashes_;  // of the table lookups they will make
  DivertedMessages diverted_;

#if RECASER_CONVERSION_THREAD
  static constexpr int kBatches = 3;
  // How many batches a sleeping thread or caller waits for before it is
  // woken, while more are to come.
  static constexpr std::uint64_t kWakeAfter = 2;
  // Less than the output buffer takes, so that the two threads share the
  // work of a text sooner and the buffers and notes take little memory.
  static constexpr std::size_t kBatchBytes = 65536;
  Batch batches_[kBatches];
  shared::HelperThread thread_;
  // handed_ as the thread sees it, and batches converted: changed under
  // mutex_, which whoever sleeps waiting for them holds to say so.
  std::mutex mutex_;
  std::condition_variable to_thread_;
  std::condition_variable to_caller_;
  std::atomic<std::uint64_t> shared_handed_ = 0;
  std::atomic<std::uint64_t> converted_ = 0;
  std::atomic<bool> finishing_ = false;
  bool thread_sleeps_ = false;
  bool caller_sleeps_ = false;
  std::uint64_t thread_wakes_at_ = 0;  // batches handed that wake the thread
  std::uint64_t caller_wakes_at_ = 0;  // batches converted that wake the caller
#endif
};

}  // namespace recaser

#endif  // RECASER_RECASER_CONVERSION_THREAD_H_
