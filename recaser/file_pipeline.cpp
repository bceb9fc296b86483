#include "recaser/file_pipeline.h"

#include <utility>

#include "shared/buffer_search.h"
#include "shared/reporter.h"

namespace recaser {
namespace {

std::string LastComponent(std::string_view path) {
  const shared::SplitPath split = shared::SplitFileName(path);
  return split.name + split.extension;
}

// Names that a file system may take for one name: equal but for the case of
// ASCII letters, or with other bytes, which may fold or normalise alike.
bool MayNameTheSame(std::string_view a, std::string_view b) {
  for (const unsigned char c : a)
    if (c >= 0x80) return true;
  for (const unsigned char c : b)
    if (c >= 0x80) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (shared::ToLowerAscii(static_cast<std::uint8_t>(a[i])) !=
        shared::ToLowerAscii(static_cast<std::uint8_t>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

bool ReadMayDiffer(const FilePipeline::Job& read, const std::string& input,
                   const shared::OutputTarget& unfinished) {
  using Kind = shared::OutputTarget::Kind;
  if (read.target.kind == Kind::Link || unfinished.kind == Kind::Link) return true;
  const std::string source = LastComponent(input);
  if (!source.empty() && source.front() == '.') return true;
  if (MayNameTheSame(LastComponent(read.target.path), LastComponent(unfinished.path))) return true;
  if (unfinished.kind == Kind::None) return false;
  if (read.target.kind != Kind::None && read.target.identity == unfinished.identity) return true;
  return read.read && read.identity == unfinished.identity;
}

ReadAhead::ReadAhead(FilePipeline* pipeline, std::vector<std::string> inputs)
    : pipeline_(pipeline), inputs_(std::move(inputs)) {}

ReadAhead::~ReadAhead() {
  for (FilePipeline::Job* read : ahead_) {
    if (read == nullptr) continue;
    pipeline_->Wait(read);
    pipeline_->Recycle(read);
  }
}

FilePipeline::Job* ReadAhead::Next() {
  while (pipeline_ != nullptr && posted_ < inputs_.size() && ahead_.size() <= kAhead) {
    std::string& input = inputs_[posted_++];
    if (input.empty()) {
      ahead_.push_back(nullptr);
      continue;
    }
    FilePipeline::Job* job = pipeline_->NewJob(FilePipeline::Job::Kind::Read);
    job->input = std::move(input);
    job->target = {};
    job->skip_existing = false;
    pipeline_->Post(job);
    ahead_.push_back(job);
  }
  if (ahead_.empty()) return nullptr;
  FilePipeline::Job* read = ahead_.front();
  ahead_.pop_front();
  if (read != nullptr) pipeline_->Wait(read);
  return read;
}

void ReadAhead::Recycle(FilePipeline::Job* read) {
  if (read != nullptr) pipeline_->Recycle(read);
}

FilePipeline::~FilePipeline() {
  StopHelper();
  while (free_ != nullptr) {
    Job* job = free_;
    free_ = job->next;
    delete job;
  }
}

FilePipeline::Job* FilePipeline::NewJob(Job::Kind kind) {
  Job* job = free_;
  if (job != nullptr) {
    free_ = job->next;
  } else {
    job = new Job;
  }
  job->kind = kind;
  if ((kind == Job::Kind::Read || kind == Job::Kind::Write) && job->bytes == nullptr)
    job->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  job->next = nullptr;
  job->done = false;
  job->read = false;
  job->error = 0;
  job->size = 0;
  return job;
}

void FilePipeline::Recycle(Job* job) {
  job->next = free_;
  free_ = job;
}

void FilePipeline::Run(Job& job) {
  using Step = Job::Step;
  switch (job.kind) {
    case Job::Kind::Read: {
      // A read for a run without outputs looks at none.
      if (!job.target.path.empty()) job.target = files_.LookAtOutput(job.target.path);
      if (job.skip_existing && job.target.exists) break;
      int fd = -1;
      long long size = -1;
      if (files_.OpenForReading(job.input, &fd, &size, &job.identity) != 0) break;
      // One read tells the whole of a small file, as it does for the
      // converter's own input.
      if (size >= 0 && static_cast<std::size_t>(size) <= kLargestSource) {
        // A file that has grown meanwhile gives more than its size.
        const long long n = shared::ReadSome(fd, job.bytes.get(), kBufferSize);
        if (n == size) {
          job.size = static_cast<std::size_t>(n);
          job.read = true;
        }
      }
      files_.CloseFile(fd);
      break;
    }
    case Job::Kind::Write:
      job.error = files_.CheckReplaceable(job.target);
      if (job.error == 0) job.error = output_.Create(job.target);
      if (job.error != 0) {
        job.failed_step = Step::Create;
        break;
      }
      job.error = output_.Write(job.bytes.get(), job.size);
      if (job.error != 0) {
        job.failed_step = Step::Write;
        output_.Discard();
        break;
      }
      job.error = output_.Close();
      if (job.error != 0) {
        job.failed_step = Step::Close;
        output_.Discard();
      }
      break;
    case Job::Kind::Replace:
      job.error = output_.Replace();
      if (job.error != 0) output_.Discard();
      break;
    case Job::Kind::Discard:
      output_.Discard();
      break;
  }
}

#if RECASER_FILE_PIPELINE

bool FilePipeline::Start() {
  if (started_) return true;
  // Set up here: the helper creates files, but takes no signal.
  shared::InstallSignalHandling();
  if (!thread_.Start([](void* self) { static_cast<FilePipeline*>(self)->Work(); }, this))
    return false;
  started_ = true;
  shared::g_process.before_heap_stop = BeforeHeapStop;
  shared::g_process.before_heap_stop_context = this;
  return true;
}

void FilePipeline::Post(Job* job) {
  if (!started_) {
    Run(*job);
    job->done = true;
    return;
  }
  std::lock_guard lock(mutex_);
  Queue& queue = job->kind == Job::Kind::Read ? reads_ : outputs_;
  if (queue.last != nullptr) {
    queue.last->next = job;
  } else {
    queue.first = job;
  }
  queue.last = job;
  posts_.fetch_add(1, std::memory_order_release);
  if (helper_sleeps_) posted_.notify_one();
}

bool FilePipeline::TakeBack(Job* job) {
  std::lock_guard lock(mutex_);
  Job* before = nullptr;
  for (Job* queued = reads_.first; queued != nullptr; before = queued, queued = queued->next) {
    if (queued != job) continue;
    (before != nullptr ? before->next : reads_.first) = job->next;
    if (reads_.last == job) reads_.last = before;
    job->next = nullptr;
    return true;
  }
  return false;
}

void FilePipeline::Wait(Job* job) {
  if (!started_ || job->done.load(std::memory_order_acquire)) return;
  // A read the helper has not begun is done here rather than waited for.
  if (job->kind == Job::Kind::Read && TakeBack(job)) {
    Run(*job);
    job->done = true;
    return;
  }
  // A job is mostly done within microseconds.
  if (shared::WaitAwake([job] { return job->done.load(std::memory_order_acquire); })) return;
  std::size_t failure = 0;
  {
    std::unique_lock lock(mutex_);
    caller_sleeps_ = true;
    finished_.wait(lock, [&] { return job->done || heap_failure_ != 0; });
    caller_sleeps_ = false;
    if (job->done) return;
    failure = heap_failure_;
  }
  shared::Reporter::StopOnHeapFailure(failure);
}

void FilePipeline::Work() {
  // Signals sent to the process are taken by the calling thread, which
  // removes the unfinished output the helper may hold.
  shared::BlockProcessSignalsInThisThread();
  shared::Reporter::SetThreadHeapFailureHook(StopOnHelperHeapFailure, this);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (Idle() && !quit_ && !halted_) {
      // Work is mostly posted within microseconds: the helper waits awake
      // for a while, sparing the caller the system call of waking it.
      const std::uint64_t seen = posts_.load(std::memory_order_acquire);
      lock.unlock();
      shared::WaitAwake([&] { return posts_.load(std::memory_order_acquire) != seen; });
      lock.lock();
      helper_sleeps_ = true;
      posted_.wait(lock, [this] { return !Idle() || quit_ || halted_; });
      helper_sleeps_ = false;
    }
    if (quit_ || halted_) return;
    // The caller waits for outputs first; sources are read ahead meanwhile.
    Queue& queue = outputs_.first != nullptr ? outputs_ : reads_;
    Job* job = queue.first;
    queue.first = job->next;
    if (queue.first == nullptr) queue.last = nullptr;
    job->next = nullptr;
    busy_ = true;
    lock.unlock();
    Run(*job);
    lock.lock();
    busy_ = false;
    job->done.store(true, std::memory_order_release);
    if (caller_sleeps_) finished_.notify_all();
  }
}

void FilePipeline::StopOnHelperHeapFailure(void* pipeline, std::size_t size) {
  // The calling thread reports it, with the messages it alone holds; this
  // thread rests meanwhile, doing nothing more.
  auto& self = *static_cast<FilePipeline*>(pipeline);
  std::unique_lock lock(self.mutex_);
  self.busy_ = false;
  self.parked_ = true;
  if (self.heap_failure_ == 0) self.heap_failure_ = size == 0 ? 1 : size;
  self.finished_.notify_all();
  for (;;) self.posted_.wait(lock);
}

void FilePipeline::BeforeHeapStop(void* pipeline) {
  auto& self = *static_cast<FilePipeline*>(pipeline);
  {
    // The jobs posted are finished (outputs whose messages are out are put
    // in place), unless the helper itself has stopped; then it rests.
    std::unique_lock lock(self.mutex_);
    self.caller_sleeps_ = true;
    self.finished_.wait(lock, [&] { return (self.Idle() && !self.busy_) || self.parked_; });
    self.halted_ = true;
    self.posted_.notify_all();
  }
  if (self.before_stop_ != nullptr) self.before_stop_(self.before_stop_context_);
}

void FilePipeline::StopHelper() {
  if (!started_) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    posted_.notify_all();
  }
  thread_.Join();
  started_ = false;
  if (shared::g_process.before_heap_stop_context == this) {
    shared::g_process.before_heap_stop = nullptr;
    shared::g_process.before_heap_stop_context = nullptr;
  }
}

#else

bool FilePipeline::Start() { return false; }

void FilePipeline::Post(Job* job) {
  Run(*job);
  job->done = true;
}

void FilePipeline::Wait(Job*) {}

void FilePipeline::StopHelper() {}

#endif

}  // namespace recaser
