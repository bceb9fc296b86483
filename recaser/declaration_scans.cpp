#include "recaser/declaration_scans.h"

#include <algorithm>
#include <utility>

#include "shared/reporter.h"

namespace recaser {

void ScanDeclarations(DeclarationScan& scan, DeclarationReader& reader, shared::TextInput& input) {
  // A latch for each source: a failed read leaves the next source unharmed.
  shared::FailureLatch latch;
  input.ShareLatch(&latch);
  const bool opened = input.OpenFile(scan.path).ok();
  scan.names = opened ? reader.Find(input, scan.settings, scan.full_path) : DeclaredNames{};
  input.Close();
  input.ShareLatch(nullptr);
  scan.read = opened && !latch.failed();
}

std::size_t DeclarationScans::DefaultThreads() {
  return std::min<std::size_t>(4, shared::ProcessorsAvailable());
}

// A helper's own reader and input, made on the caller's thread.
struct DeclarationScans::Helper {
  DeclarationScans* scans = nullptr;
  DeclarationReader reader;
  shared::TextInput input;
  shared::HelperThread thread;
};

DeclarationScans::DeclarationScans(std::size_t window) : slots_(std::max<std::size_t>(window, 1)) {
#if RECASER_DECLARATION_SCANS
  done_ = std::make_unique<std::atomic<bool>[]>(slots_.size());
#endif
}

#if RECASER_DECLARATION_SCANS

DeclarationScans::~DeclarationScans() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  to_helpers_.notify_all();
  for (const auto& helper : helpers_) helper->thread.Join();
}

bool DeclarationScans::Start(std::size_t helpers) {
  for (std::size_t i = 0; i < helpers; ++i) {
    auto helper = std::make_unique<Helper>();
    helper->scans = this;
    const auto work = [](void* context) {
      auto& self = *static_cast<Helper*>(context);
      self.scans->Work(self);
    };
    if (!helper->thread.Start(work, helper.get())) break;
    helpers_.push_back(std::move(helper));
  }
  return !helpers_.empty();
}

void DeclarationScans::Post() {
  done_[posted_ % slots_.size()].store(false, std::memory_order_relaxed);
  ++posted_;
  std::lock_guard lock(mutex_);
  shared_posted_ = posted_;
  if (helpers_sleeping_ != 0) to_helpers_.notify_one();
}

DeclarationScan* DeclarationScans::Take() {
  std::lock_guard lock(mutex_);
  if (begun_ == shared_posted_) return nullptr;
  return &slots_[begun_++ % slots_.size()];
}

void DeclarationScans::Done(std::size_t slot) {
  done_[slot].store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (caller_sleeps_) to_caller_.notify_one();
}

DeclarationScan& DeclarationScans::Oldest(DeclarationReader& reader, shared::TextInput& input) {
  const std::size_t slot = taken_back_ % slots_.size();
  const auto done = [&] { return done_[slot].load(std::memory_order_acquire); };
  for (;;) {
    if (done()) return slots_[slot];
    // Rather than wait, the caller scans what no helper has begun.
    if (DeclarationScan* scan = Take()) {
      ScanDeclarations(*scan, reader, input);
      Done(static_cast<std::size_t>(scan - slots_.data()));
      continue;
    }
    std::size_t failure = 0;
    {
      std::unique_lock lock(mutex_);
      caller_sleeps_ = true;
      to_caller_.wait(lock, [&] { return done() || heap_failure_ != 0; });
      caller_sleeps_ = false;
      if (done()) return slots_[slot];
      failure = heap_failure_;
    }
    // As a scan on this thread would have stopped it.
    shared::Reporter::StopOnHeapFailure(failure);
  }
}

void DeclarationScans::Work(Helper& helper) {
  // Signals sent to the process are taken by the calling thread.
  shared::BlockProcessSignalsInThisThread();
  shared::Reporter::SetThreadHeapFailureHook(StopOnHelperHeapFailure, this);
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock lock(mutex_);
      while (begun_ == shared_posted_ && !quit_) {
        ++helpers_sleeping_;
        to_helpers_.wait(lock);
        --helpers_sleeping_;
      }
      if (begun_ == shared_posted_) return;  // quitting, with nothing left
      slot = begun_++ % slots_.size();
    }
    ScanDeclarations(slots_[slot], helper.reader, helper.input);
    Done(slot);
  }
}

void DeclarationScans::StopOnHelperHeapFailure(void* scans, std::size_t size) {
  // The calling thread stops the program when it comes to wait; this
  // thread rests meanwhile, holding nothing.
  auto& self = *static_cast<DeclarationScans*>(scans);
  std::unique_lock lock(self.mutex_);
  if (self.heap_failure_ == 0) self.heap_failure_ = size == 0 ? 1 : size;
  if (self.caller_sleeps_) self.to_caller_.notify_one();
  for (;;) self.to_helpers_.wait(lock);
}

#else

DeclarationScans::~DeclarationScans() = default;

bool DeclarationScans::Start(std::size_t) { return false; }

void DeclarationScans::Post() { ++posted_; }

DeclarationScan& DeclarationScans::Oldest(DeclarationReader& reader, shared::TextInput& input) {
  DeclarationScan& scan = slots_[taken_back_ % slots_.size()];
  ScanDeclarations(scan, reader, input);
  return scan;
}

#endif

void DeclarationScans::TakeBack() {
  slots_[taken_back_ % slots_.size()].names = {};
  ++taken_back_;
}

}  // namespace recaser
