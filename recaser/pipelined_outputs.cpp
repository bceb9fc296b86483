#include "recaser/pipelined_outputs.h"

#include <utility>

namespace recaser {

using shared::Status;

void PipelinedOutputs::BeginOutput(const shared::OutputTarget& target) {
  recent_[outputs_ % recent_.size()] = target;
  ++outputs_;
}

bool PipelinedOutputs::ReadIsFresh(const FilePipeline::Job& read, const std::string& input,
                                   std::uint64_t first) const {
  bool fresh = outputs_ - first <= recent_.size();
  for (std::uint64_t i = first; fresh && i < outputs_; ++i)
    fresh = !ReadMayDiffer(read, input, recent_[i % recent_.size()]);
  return fresh;
}

Status PipelinedOutputs::Add(const std::string& output, const shared::OutputTarget& target,
                             const Messages& messages, FilePipeline::Job* write) {
  BeginOutput(target);
  // The outputs before it go to their places first, in turn.
  const Status status = ConfirmPending(1);
  if (!status.ok()) {
    pipeline_.Recycle(write);
    return status;
  }
  PendingFile& file = pending_[pending_count_];
  file.output = output;
  file.messages = messages;
  file.write = write;
  ++pending_count_;
  pipeline_.Post(write);
  return {};
}

// Brings the pending outputs, oldest first, to where at most `keep` of them
// are left: each is waited for, its messages go out as they would have, and
// it is put in place. The last one kept is only sent on its way to its
// place, so that the helper puts it there meanwhile.
Status PipelinedOutputs::ConfirmPending(std::size_t keep) {
  while (pending_count_ > 0) {
    PendingFile& file = pending_[0];
    if (file.replace == nullptr) {
      pipeline_.Wait(file.write);
      if (file.write->error != 0) return Fail({});
      const std::uint64_t failed_at = held_.Release(file.messages.end);
      if (failed_at != 0) return Fail({}, failed_at);
      file.replace = PostJob(FilePipeline::Job::Kind::Replace);
      if (pending_count_ <= keep) break;
    }
    pipeline_.Wait(file.replace);
    if (file.replace->error != 0) return Fail({});
    PopPending();
    ++confirmed_;
  }
  return {};
}

FilePipeline::Job* PipelinedOutputs::PostJob(FilePipeline::Job::Kind kind) {
  FilePipeline::Job* job = pipeline_.NewJob(kind);
  pipeline_.Post(job);
  return job;
}

void PipelinedOutputs::PopPending() {
  PendingFile& file = pending_[0];
  if (file.write != nullptr) pipeline_.Recycle(file.write);
  if (file.replace != nullptr) pipeline_.Recycle(file.replace);
  for (std::size_t i = 1; i < pending_count_; ++i) pending_[i - 1] = std::move(pending_[i]);
  --pending_count_;
  pending_[pending_count_] = {};
}

Status PipelinedOutputs::Settle() {
  const Status status = ConfirmPending(0);
  if (!status.ok()) return status;
  if (!held_.held()) return {};
  const std::uint64_t failed_at = held_.Release(held_.Position());
  held_.End();
  return failed_at != 0 ? reporter_.ConsoleStatus() : Status{};
}

Status PipelinedOutputs::Fail(Status status, std::uint64_t failed_at) {
  drop_ahead_();
  if (!status.ok() || pending_count_ == 0) {
    const Status settled = Settle();
    return !settled.ok() ? settled : !status.ok() ? status : reporter_.ConsoleStatus();
  }
  return FailOldest(failed_at);
}

Status PipelinedOutputs::FailOldest(std::uint64_t failed_at) {
  using Step = FilePipeline::Job::Step;
  PendingFile& file = pending_[0];
  Status status;
  bool keep = false;
  std::uint64_t shown = file.messages.end;
  if (failed_at != 0) {
    // The console was last looked at, during its conversion, at `checked`;
    // a failure after that leaves the output to be put in place.
    status = reporter_.ConsoleStatus();
    keep = failed_at > file.messages.checked;
    shown = failed_at;
  } else if (file.replace != nullptr) {
    status = Status::IoError(file.replace->error, "replacing " + file.output);
  } else {
    // Not created: nothing of it was shown. Otherwise it was converted in
    // full, and its messages come before the failure.
    const Step step = file.write->failed_step;
    shown = step == Step::Create ? file.messages.start : file.messages.end;
    const std::uint64_t console_failed = held_.Release(shown);
    if (console_failed != 0 && (step == Step::Create || console_failed <= file.messages.checked)) {
      status = reporter_.ConsoleStatus();
    } else {
      const char* doing = step == Step::Create  ? "creating "
                          : step == Step::Write ? "writing "
                                                : "closing ";
      status = Status::IoError(file.write->error, doing + file.output);
    }
  }
  if (keep) {
    file.replace = PostJob(FilePipeline::Job::Kind::Replace);
    pipeline_.Wait(file.replace);
    if (file.replace->error != 0)
      status = Status::IoError(file.replace->error, "replacing " + file.output);
  } else if (failed_at != 0) {
    DiscardOutput();
  }
  PopPending();
  while (pending_count_ > 0) {
    pipeline_.Wait(pending_[0].write);
    DiscardOutput();
    PopPending();
  }
  held_.Drop(shown);
  held_.End();
  reporter_.set_progress_pending(false);
  return status;
}

// Removes the output the helper holds, if any.
void PipelinedOutputs::DiscardOutput() {
  FilePipeline::Job* discard = PostJob(FilePipeline::Job::Kind::Discard);
  pipeline_.Wait(discard);
  pipeline_.Recycle(discard);
}

void PipelinedOutputs::BeforeHeapStop() {
  if (!held_.held()) return;
  for (std::size_t i = 0; i < pending_count_; ++i) {
    if (pending_[i].replace != nullptr) continue;
    held_.Drop(pending_[i].messages.start);
    reporter_.set_progress_pending(false);
    break;
  }
  // The rest goes out with the program's last words.
  held_.End();
}

}  // namespace recaser
