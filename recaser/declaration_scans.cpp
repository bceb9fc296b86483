#include "recaser/declaration_scans.h"

#include <algorithm>
#include <utility>

#include "shared/reporter.h"

namespace recaser {

bool FindDeclaredNames(DeclarationReader& reader, shared::TextInput& input, const std::string& path,
                       const std::string& full_path, const shared::ConversionSettings& settings,
                       DeclaredNames& names, std::optional<std::span<const std::uint8_t>> bytes) {
  // A latch for each source: a failed read leaves the next source unharmed.
  shared::FailureLatch latch;
  input.ShareLatch(&latch);
  bool opened = true;
  if (bytes) {
    input.OpenMemory(*bytes);
  } else {
    opened = input.OpenFile(path).ok();
  }
  names = opened ? reader.Find(input, settings, full_path) : DeclaredNames{};
  input.Close();
  input.ShareLatch(nullptr);
  return opened && !latch.failed();
}

void ScanDeclarations(DeclarationScan& scan, DeclarationReader& reader, shared::TextInput& input) {
  scan.read =
      FindDeclaredNames(reader, input, scan.path, scan.full_path, scan.settings, scan.names);
}

std::size_t DeclarationScans::DefaultThreads() {
  // Each helper takes its own stack and buffers: under a limit on memory,
  // the sources are scanned on one thread, with the room they always had.
  if (shared::AddressSpaceLimited()) return 1;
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
  shared_posted_.store(++posted_);
  if (helpers_sleeping_.load() != 0) {
    std::lock_guard lock(mutex_);
    to_helpers_.notify_one();
  }
}

DeclarationScan* DeclarationScans::Take() {
  std::size_t begun = begun_.load();
  while (begun < shared_posted_.load()) {
    if (begun_.compare_exchange_weak(begun, begun + 1)) return &slots_[begun % slots_.size()];
  }
  return nullptr;
}

void DeclarationScans::Done(std::size_t slot) {
  done_[slot].store(true);
  if (caller_sleeps_.load()) {
    std::lock_guard lock(mutex_);
    to_caller_.notify_one();
  }
}

DeclarationScan& DeclarationScans::Oldest(DeclarationReader& reader, shared::TextInput& input) {
  const std::size_t slot = taken_back_ % slots_.size();
  const auto done = [&] { return done_[slot].load(); };
  for (;;) {
    if (done()) return slots_[slot];
    // Rather than wait, the caller scans what no helper has begun.
    if (DeclarationScan* scan = Take()) {
      ScanDeclarations(*scan, reader, input);
      Done(static_cast<std::size_t>(scan - slots_.data()));
      continue;
    }
    // A scan takes some tens of microseconds: it is waited for awake first.
    if (shared::WaitAwake(done)) return slots_[slot];
    std::size_t failure = 0;
    {
      std::unique_lock lock(mutex_);
      caller_sleeps_ = true;
      to_caller_.wait(lock, [&] { return done() || heap_failure_.load() != 0; });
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
  const auto ready = [this] { return begun_.load() < shared_posted_.load() || quit_.load(); };
  for (;;) {
    if (DeclarationScan* scan = Take()) {
      ScanDeclarations(*scan, helper.reader, helper.input);
      Done(static_cast<std::size_t>(scan - slots_.data()));
      continue;
    }
    if (quit_) return;
    // The caller posts the next scans within microseconds, mostly.
    if (shared::WaitAwake(ready)) continue;
    std::unique_lock lock(mutex_);
    ++helpers_sleeping_;
    to_helpers_.wait(lock, ready);
    --helpers_sleeping_;
  }
}

void DeclarationScans::StopOnHelperHeapFailure(void* scans, std::size_t size) {
  // The calling thread stops the program when it comes to wait; this
  // thread rests meanwhile, holding nothing.
  auto& self = *static_cast<DeclarationScans*>(scans);
  std::unique_lock lock(self.mutex_);
  std::size_t none = 0;
  self.heap_failure_.compare_exchange_strong(none, size == 0 ? 1 : size);
  self.to_caller_.notify_one();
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
