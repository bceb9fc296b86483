// A helper thread for the file work of a run over many small sources: it
// reads the next sources ahead, and creates, writes and puts in place the
// outputs converted, while the calling thread converts. The caller posts the
// work in the order it is to be done, decides everything from the results,
// and reports everything itself; the helper never writes a message.
#ifndef RECASER_RECASER_FILE_PIPELINE_H_
#define RECASER_RECASER_FILE_PIPELINE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "shared/file_system.h"
#include "shared/platform.h"
#include "shared/text_file.h"

#if !defined(_WIN32)
#define RECASER_FILE_PIPELINE 1
#include <condition_variable>
#include <mutex>
#endif

namespace recaser {

class FilePipeline {
 public:
  /// The largest source read ahead. Its output, as long as it, fits the
  /// output buffer with room to spare, so a conversion writes it out only at
  /// its end, in one piece, as the helper then does.
  static constexpr std::size_t kLargestSource = shared::kLargeTextBufferSize / 2;

  struct Job {
    enum class Kind { Read, Write, Replace, Discard };
    Kind kind = Kind::Read;
    /// Read: the output's path (target.path, set by the caller) is looked
    /// at, then the source `input` is read whole when it is a regular file
    /// of kLargestSource bytes at most, unless `skip_existing` and the
    /// output exists. `read` tells whether it was.
    std::string input;
    bool skip_existing = false;
    shared::OutputTarget target;
    bool read = false;
    shared::FileIdentity identity;
    /// Read: the source; Write: the output for `target`.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    /// Write (create, write, close), Replace and Discard: 0 or the DOS
    /// error number, and for Write the step that failed.
    enum class Step { Create, Write, Close };
    int error = 0;
    Step failed_step = Step::Create;

   private:
    friend class FilePipeline;
    Job* next = nullptr;
    std::atomic<bool> done = false;
  };

  /// The helper's file work goes through `files`.
  explicit FilePipeline(shared::FileSystem& files) : files_(files), output_(files) {}
  /// Only once every job posted is done (or the helper has stopped the
  /// program).
  ~FilePipeline();
  FilePipeline(const FilePipeline&) = delete;
  FilePipeline& operator=(const FilePipeline&) = delete;

  /// Starts the helper; false when no thread can be had (the caller then
  /// does the work itself).
  bool Start();
  bool started() const { return started_; }

  /// A job of `kind` to fill and post; a Read or Write job comes with a
  /// buffer of kBufferSize bytes.
  Job* NewJob(Job::Kind kind);
  static constexpr std::size_t kBufferSize = kLargestSource + 1;
  /// Jobs are done one at a time: Write, Replace and Discard in the order
  /// posted, before any Read, and Reads in the order posted. Write, Replace
  /// and Discard act on the one output the helper holds between a Write and
  /// the Replace or Discard after it.
  void Post(Job* job);
  /// Waits until `job` is done (a Read not yet begun is done here). A failed allocation on the
  /// helper stops the program from here, through the reporter, once `before_stop` has run.
  void Wait(Job* job);
  /// Gives a done job back for reuse.
  void Recycle(Job* job);

  /// Runs on the calling thread when the program stops on a failed
  /// allocation, once the helper has done every job posted (or has itself
  /// stopped on one), before the stop is reported.
  void SetBeforeStop(void (*before_stop)(void*), void* context) {
    before_stop_ = before_stop;
    before_stop_context_ = context;
  }

 private:
  void Run(Job& job);
  void Work();
  /// Takes `job` out of the reads not yet begun; false when it is not there.
  bool TakeBack(Job* job);
  static void StopOnHelperHeapFailure(void* pipeline, std::size_t size);
  static void BeforeHeapStop(void* pipeline);
  void StopHelper();

  shared::FileSystem& files_;
  bool started_ = false;
  // Jobs given back, for reuse.
  Job* free_ = nullptr;
  // The output between a Write and its Replace or Discard.
  shared::UnfinishedFile output_;
  void (*before_stop_)(void*) = nullptr;
  void* before_stop_context_ = nullptr;
#if RECASER_FILE_PIPELINE
  shared::HelperThread thread_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable finished_;
  // Jobs posted and not yet taken, oldest first; no allocation, so that a
  // stop on a failed allocation never meets a list half changed.
  struct Queue {
    Job* first = nullptr;
    Job* last = nullptr;
  };
  Queue outputs_;
  Queue reads_;
  bool Idle() const { return outputs_.first == nullptr && reads_.first == nullptr; }
  bool busy_ = false;
  // Whether the caller sleeps on a job, or the helper on the queues; the
  // jobs posted so far.
  bool caller_sleeps_ = false;
  bool helper_sleeps_ = false;
  std::atomic<std::uint64_t> posts_ = 0;
  bool quit_ = false;
  bool halted_ = false;
  // Set by the helper once it rests after a failed allocation.
  bool parked_ = false;
  std::size_t heap_failure_ = 0;
#endif
};

/// The helper's reads of a row of sources, a few ahead of the one in use,
/// for work that writes none of them meanwhile (or tells for itself when a
/// read is out of date). Without a helper (`pipeline` nullptr) it reads
/// nothing, and every source is read where it is used.
class ReadAhead {
 public:
  /// Reads `inputs` in order; an empty input is passed over unread.
  ReadAhead(FilePipeline* pipeline, std::vector<std::string> inputs);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// The read of the next input, done: a Read job to give back with
  /// Recycle(), or nullptr when the helper did not read it. Called once per
  /// input, in order.
  FilePipeline::Job* Next();
  void Recycle(FilePipeline::Job* read);

 private:
  static constexpr std::size_t kAhead = 4;

  FilePipeline* pipeline_;
  std::vector<std::string> inputs_;
  std::size_t posted_ = 0;
  // The reads posted and not yet taken, oldest first; nullptr for an input
  // passed over.
  std::deque<FilePipeline::Job*> ahead_;
};

/// Whether a Read job for `input`, done while the output `unfinished` was
/// still to be created or put in place, may have seen the source or its
/// output other than it will be once that output is in place: the same
/// file or name (links and names that a file system may take as equal
/// included), or a name of the kind the helper's own temporary files have.
/// Such a source is read again, after the output is in place.
bool ReadMayDiffer(const FilePipeline::Job& read, const std::string& input,
                   const shared::OutputTarget& unfinished);

}  // namespace recaser

#endif  // RECASER_RECASER_FILE_PIPELINE_H_
