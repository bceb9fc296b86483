// The scans of the first pass of --declarations on a few helper threads. A
// source's names depend only on its bytes, its settings and its path, so
// sources may be scanned side by side; the caller posts them in the run's
// order and takes each back, done, in that order, to add its names. Only a
// few are posted at once, so the names waiting to be added stay few.
#ifndef RECASER_RECASER_DECLARATION_SCANS_H_
#define RECASER_RECASER_DECLARATION_SCANS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "recaser/declarations.h"
#include "shared/identifier_table.h"
#include "shared/platform.h"
#include "shared/text_file.h"

#if !defined(_WIN32)
#define RECASER_DECLARATION_SCANS 1
#include <atomic>
#include <condition_variable>
#include <mutex>
#endif

namespace recaser {

/// One source of the first pass to scan.
struct DeclarationScan {
  /// What the caller knows it by.
  std::string key;
  /// The file to read, as the run names it, and its full path, from which
  /// include directives are followed.
  std::string path;
  std::string full_path;
  shared::ConversionSettings settings;
  /// The names it declares; `read` tells whether it was opened and read
  /// without a failure (otherwise it declares nothing).
  DeclaredNames names;
  bool read = false;
};

/// The names the source at `path` declares (`full_path` for its include
/// directives), read with `reader` through `input` (which keeps its buffer
/// from one source to the next), or from `bytes` when they hold it already.
/// False when the source could not be opened or read whole.
bool FindDeclaredNames(DeclarationReader& reader, shared::TextInput& input, const std::string& path,
                       const std::string& full_path, const shared::ConversionSettings& settings,
                       DeclaredNames& names,
                       std::optional<std::span<const std::uint8_t>> bytes = {});

/// Scans `scan.path` with FindDeclaredNames(), as the first pass does on one
/// thread.
void ScanDeclarations(DeclarationScan& scan, DeclarationReader& reader, shared::TextInput& input);

class DeclarationScans {
 public:
  /// How many threads the scans take, the caller's included: as many as
  /// there are processors for it, up to four; one under a limit on the
  /// address space.
  static std::size_t DefaultThreads();

  /// At most `window` scans are posted and not yet taken back.
  explicit DeclarationScans(std::size_t window);
  /// Only once every scan posted has been taken back.
  ~DeclarationScans();
  DeclarationScans(const DeclarationScans&) = delete;
  DeclarationScans& operator=(const DeclarationScans&) = delete;

  /// Starts up to `helpers` threads; false when none can be had (the
  /// caller then scans one source after another itself).
  bool Start(std::size_t helpers);

  bool Full() const { return posted_ - taken_back_ == slots_.size(); }
  bool Empty() const { return posted_ == taken_back_; }
  /// The scan to fill and post next; only while not Full().
  DeclarationScan& Next() { return slots_[posted_ % slots_.size()]; }
  void Post();
  /// The oldest scan posted and not taken back, once done; meanwhile the
  /// caller scans the next ones not yet begun, with `reader` and `input`. A
  /// failed allocation on a helper stops the program from here. Only while
  /// not Empty().
  DeclarationScan& Oldest(DeclarationReader& reader, shared::TextInput& input);
  /// Gives the oldest scan back, its names dropped.
  void TakeBack();

 private:
  struct Helper;
  void Work(Helper& helper);
  /// The next scan not yet begun, taken; nullptr when there is none.
  DeclarationScan* Take();
  void Done(std::size_t slot);
  static void StopOnHelperHeapFailure(void* scans, std::size_t size);

  std::vector<DeclarationScan> slots_;
  // Counted from the start: posted and taken back by the caller (its own).
  std::size_t posted_ = 0;
  std::size_t taken_back_ = 0;
  std::vector<std::unique_ptr<Helper>> helpers_;
#if RECASER_DECLARATION_SCANS
  std::unique_ptr<std::atomic<bool>[]> done_;  // for each slot
  // Scans posted as the helpers see them, and begun (by a helper or the
  // caller). Whoever sleeps says so under mutex_ and then looks again, and
  // whoever would wake it looks after its own change: no wake is lost.
  std::atomic<std::size_t> shared_posted_ = 0;
  std::atomic<std::size_t> begun_ = 0;
  std::atomic<std::size_t> helpers_sleeping_ = 0;
  std::atomic<bool> caller_sleeps_ = false;
  std::atomic<bool> quit_ = false;
  std::atomic<std::size_t> heap_failure_ = 0;  // the size a helper failed to allocate
  std::mutex mutex_;
  std::condition_variable to_helpers_;
  std::condition_variable to_caller_;
#endif
};

}  // namespace recaser

#endif  // RECASER_RECASER_DECLARATION_SCANS_H_
