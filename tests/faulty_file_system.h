// A file system for tests that does what the system does, except where it
// is told to fail: a create refused, a write failing at byte N of an output,
// a flush to the disk failing, a rename refused, a source that cannot be
// opened, the console failing at its Nth write. Standard output and standard error are captured
// instead of written. It also tells which created files are still open, so a test can check that no
// unfinished output (named or not) is left behind.
#ifndef RECASER_TESTS_FAULTY_FILE_SYSTEM_H_
#define RECASER_TESTS_FAULTY_FILE_SYSTEM_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/file_system.h"

namespace test_util {

class FaultyFileSystem : public shared::SystemFileSystem {
 public:
  enum class Step {
    Open,           // opening `name` for reading
    OpenForUpdate,  // opening `name` for reading and writing
    Create,         // creating an unfinished output for `name`
    Write,          // writing byte `at` (from 0) of the output for `name`
    Flush,          // flushing the output for `name` to the disk
    Rename,         // putting the output for `name` in its place
    Name,           // naming a new output made without a name (only that)
    Console,        // the `at`th write (from 1) to descriptor `fd`
  };
  struct Fault {
    Step step;
    /// The last component of the path, as "A.FMT"; empty for any.
    std::string_view name;
    int error;
    std::uint64_t at = 0;
    int fd = 1;
    /// Create, Write and Flush: only the nth output made for `name` (from
    /// 1); 0 for every one.
    int nth = 0;
  };

  explicit FaultyFileSystem(std::vector<Fault> faults = {}, bool terminal = true)
      : faults_(std::move(faults)), terminal_(terminal) {}

  /// What the programs wrote to standard output and standard error.
  std::string out() {
    std::lock_guard lock(mutex_);
    return captured_[1];
  }
  std::string err() {
    std::lock_guard lock(mutex_);
    return captured_[2];
  }
  /// How many writes descriptor 1 or 2 has had.
  std::uint64_t ConsoleWrites(int fd) {
    std::lock_guard lock(mutex_);
    return console_writes_[fd];
  }
  /// The names of outputs created and not yet closed.
  std::vector<std::string> OpenOutputs() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [fd, output] : outputs_) names.push_back(output.name);
    return names;
  }

  int OpenForReading(const std::string& path, int* fd, long long* size,
                     shared::FileIdentity* identity) override {
    if (const Fault* fault = Find(Step::Open, path)) return fault->error;
    return SystemFileSystem::OpenForReading(path, fd, size, identity);
  }
  int OpenForUpdate(const std::string& path, int* fd) override {
    if (const Fault* fault = Find(Step::OpenForUpdate, path)) return fault->error;
    return SystemFileSystem::OpenForUpdate(path, fd);
  }
  int CreateBeside(const shared::OutputTarget& target, std::string* temp_name, int* fd,
                   long new_mode) override {
    const int nth = CountCreate(target.path);
    if (const Fault* fault = Find(Step::Create, target.path, nth)) return fault->error;
    return Created(target, nth, SystemFileSystem::CreateBeside(target, temp_name, fd, new_mode),
                   fd);
  }
  int CreateUnnamedBeside(const shared::OutputTarget& target, int* fd, long new_mode) override {
    const int nth = CountCreate(target.path);
    if (const Fault* fault = Find(Step::Create, target.path, nth)) return fault->error;
    return Created(target, nth, SystemFileSystem::CreateUnnamedBeside(target, fd, new_mode), fd);
  }
  int CreateUnnamedReplacement(const shared::OutputTarget& target, int* fd) override {
    const int nth = CountCreate(target.path);
    if (const Fault* fault = Find(Step::Create, target.path, nth)) return fault->error;
    return Created(target, nth, SystemFileSystem::CreateUnnamedReplacement(target, fd), fd);
  }
  int Write(int fd, const void* data, std::size_t size) override;
  bool IsTerminal(int fd) override { return fd <= 2 ? terminal_ : false; }
  int CloseBeside(int fd, const shared::OutputTarget& target, int* lock_fd) override {
    const int nth = Forget(fd);
    const int error = SystemFileSystem::CloseBeside(fd, target, lock_fd);
    const Fault* fault = Find(Step::Flush, target.path, nth);
    return fault != nullptr ? fault->error : error;
  }
  void FlushToDisk(std::span<const int> fds, std::span<int> errors) override {
    SystemFileSystem::FlushToDisk(fds, errors);
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      const auto output = outputs_.find(fds[i]);
      if (output == outputs_.end()) continue;
      const Output& made = output->second;
      if (const Fault* fault = Find(Step::Flush, made.name, made.nth)) errors[i] = fault->error;
    }
  }
  int CloseFile(int fd) override {
    Forget(fd);
    return SystemFileSystem::CloseFile(fd);
  }
  int NameUnnamed(int fd, const shared::OutputTarget& target) override {
    if (const Fault* fault = Find(Step::Rename, target.path)) return fault->error;
    if (const Fault* fault = Find(Step::Name, target.path)) return fault->error;
    return SystemFileSystem::NameUnnamed(fd, target);
  }
  int PutUnnamedInPlace(int fd, const shared::OutputTarget& target) override {
    if (const Fault* fault = Find(Step::Rename, target.path)) return fault->error;
    return SystemFileSystem::PutUnnamedInPlace(fd, target);
  }
  int ReplaceFile(const std::string& from, const shared::OutputTarget& to, int lock_fd) override {
    if (const Fault* fault = Find(Step::Rename, to.path)) return fault->error;
    return SystemFileSystem::ReplaceFile(from, to, lock_fd);
  }

 private:
  struct Output {
    std::string name;
    int nth = 0;
    std::uint64_t written = 0;
  };

  static std::string_view LastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }
  const Fault* Find(Step step, std::string_view path, int nth = 0) const {
    for (const Fault& fault : faults_) {
      if (fault.step == step && (fault.name.empty() || fault.name == LastComponent(path)) &&
          (fault.nth == 0 || fault.nth == nth))
        return &fault;
    }
    return nullptr;
  }
  int CountCreate(std::string_view path) {
    std::lock_guard lock(mutex_);
    return ++creates_[std::string(LastComponent(path))];
  }
  int Created(const shared::OutputTarget& target, int nth, int error, const int* fd) {
    if (error != 0) return error;
    std::lock_guard lock(mutex_);
    outputs_[*fd] = {std::string(LastComponent(target.path)), nth};
    return 0;
  }
  // Answers which output of its name the file was, 0 for none made here.
  int Forget(int fd) {
    std::lock_guard lock(mutex_);
    const auto output = outputs_.find(fd);
    if (output == outputs_.end()) return 0;
    const int nth = output->second.nth;
    outputs_.erase(output);
    return nth;
  }
  int WriteToConsole(int fd, const void* data, std::size_t size);

  const std::vector<Fault> faults_;
  const bool terminal_;
  std::mutex mutex_;
  std::map<int, Output> outputs_;
  std::map<std::string, int> creates_;
  std::string captured_[3];
  std::uint64_t console_writes_[3] = {};
  bool console_failed_[3] = {};
};

inline int FaultyFileSystem::WriteToConsole(int fd, const void* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  ++console_writes_[fd];
  for (const Fault& fault : faults_) {
    if (fault.step == Step::Console && fault.fd == fd && fault.at == console_writes_[fd])
      console_failed_[fd] = true;
  }
  if (console_failed_[fd]) {
    for (const Fault& fault : faults_)
      if (fault.step == Step::Console && fault.fd == fd) return fault.error;
  }
  captured_[fd].append(static_cast<const char*>(data), size);
  return 0;
}

inline int FaultyFileSystem::Write(int fd, const void* data, std::size_t size) {
  if (fd == 1 || fd == 2) return WriteToConsole(fd, data, size);
  std::uint64_t keep = size;
  const Fault* failing = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto output = outputs_.find(fd);
    if (output != outputs_.end()) {
      for (const Fault& fault : faults_) {
        if (fault.step != Step::Write ||
            (!fault.name.empty() && fault.name != output->second.name) ||
            (fault.nth != 0 && fault.nth != output->second.nth))
          continue;
        if (output->second.written + size > fault.at) {
          keep = fault.at > output->second.written ? fault.at - output->second.written : 0;
          failing = &fault;
          break;
        }
      }
      output->second.written += keep;
    }
  }
  // The bytes before the failing one reach the file, as on a full disk.
  if (keep > 0) {
    const int error = SystemFileSystem::Write(fd, data, static_cast<std::size_t>(keep));
    if (error != 0) return error;
  }
  return failing != nullptr ? failing->error : 0;
}

}  // namespace test_util

#endif  // RECASER_TESTS_FAULTY_FILE_SYSTEM_H_
