// The .FMT outputs of a classic run that the file pipeline's helper writes
// while the next source is converted. Each converted output waits, with the
// console messages of its conversion held, until the helper has written it;
// then its messages go out and it is put in place, oldest first, so that
// the console and the files read as if one thread had done everything in
// turn. A failure ends the work in flight as that one thread would have.
#ifndef RECASER_RECASER_PIPELINED_OUTPUTS_H_
#define RECASER_RECASER_PIPELINED_OUTPUTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "recaser/file_pipeline.h"
#include "recaser/held_messages.h"
#include "shared/platform.h"
#include "shared/reporter.h"
#include "shared/status.h"

namespace recaser {

class PipelinedOutputs {
 public:
  /// `drop_ahead` ends the reads ahead when a failure ends the run's work.
  PipelinedOutputs(FilePipeline& pipeline, shared::Reporter& reporter,
                   std::function<void()> drop_ahead)
      : pipeline_(pipeline),
        reporter_(reporter),
        held_(reporter.console()),
        drop_ahead_(std::move(drop_ahead)) {}

  /// Notes an output about to be written, for reads ahead to be checked
  /// against.
  void BeginOutput(const shared::OutputTarget& target);
  /// Every output begun so far is in place (the caller wrote it itself).
  void ConfirmAll() { confirmed_ = outputs_; }
  /// The outputs in place so far, counted in the order they were begun.
  std::uint64_t confirmed() const { return confirmed_; }
  /// Whether `read` of `input`, posted when `first` outputs were in place,
  /// is as the source will be once every output begun since is in place.
  bool ReadIsFresh(const FilePipeline::Job& read, const std::string& input,
                   std::uint64_t first) const;

  /// The console positions of one output's messages: its first message,
  /// the end of the last one after which the console was looked at during
  /// its conversion, its end.
  struct Messages {
    std::uint64_t start = 0;
    std::uint64_t checked = 0;
    std::uint64_t end = 0;
  };
  /// Holds the console's messages from here on, for the next output.
  void Hold() { held_.Hold(); }
  bool held() const { return held_.held(); }
  /// The console position after the last byte written, while held.
  std::uint64_t Position() const { return held_.Position(); }
  /// Hands the helper `write`, the output for `target` named `output`,
  /// once the outputs before it have gone to their places. `write` is
  /// given back on a failure.
  shared::Status Add(const std::string& output, const shared::OutputTarget& target,
                     const Messages& messages, FilePipeline::Job* write);
  /// Puts every pending output in place and writes out the messages held.
  shared::Status Settle();
  /// Ends the work in flight after a failure. A given `status` came after
  /// all of it, which is finished first. Otherwise the oldest pending
  /// output failed, or the console did at `failed_at`, while its messages
  /// went out: the work stops there as it would have, that output is kept
  /// only if its turn had come, and no later one is.
  shared::Status Fail(shared::Status status, std::uint64_t failed_at = 0);
  /// On a failed allocation: the messages of outputs not yet on their way
  /// to their place are not shown, as those outputs are removed.
  void BeforeHeapStop();

 private:
  struct PendingFile {
    std::string output;
    Messages messages;
    FilePipeline::Job* write = nullptr;
    FilePipeline::Job* replace = nullptr;
  };

  shared::Status ConfirmPending(std::size_t keep);
  shared::Status FailOldest(std::uint64_t failed_at);
  FilePipeline::Job* PostJob(FilePipeline::Job::Kind kind);
  void PopPending();
  void DiscardOutput();

  FilePipeline& pipeline_;
  shared::Reporter& reporter_;
  HeldMessages held_;
  std::function<void()> drop_ahead_;
  // The targets of the latest outputs begun, by their number; all before
  // confirmed_ are in place.
  std::array<shared::OutputTarget, 8> recent_;
  std::uint64_t outputs_ = 0;
  std::uint64_t confirmed_ = 0;
  // Outputs converted that the helper is writing or putting in place,
  // oldest first; only the oldest is ever on its way to its place.
  std::array<PendingFile, 3> pending_;
  std::size_t pending_count_ = 0;
};

}  // namespace recaser

#endif  // RECASER_RECASER_PIPELINED_OUTPUTS_H_
