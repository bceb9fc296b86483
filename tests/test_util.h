// Helpers for tests that touch the disk or run the built programs.
#ifndef RECASER_TESTS_TEST_UTIL_H_
#define RECASER_TESTS_TEST_UTIL_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace test_util {

/// A new directory under the system's temporary directory, removed with all
/// it holds when the object goes.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "recaser-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  /// `path()` + "/" + `name`.
  std::string Join(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

/// The whole file, byte for byte; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Every name in `dir`, hidden ones included, sorted.
inline std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// Creates or replaces `path` with exactly `bytes`.
inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

/// Copies a file, permission bits included, replacing `to`.
inline void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

struct RunOptions {
  /// Working directory of the program; empty keeps the test's own.
  std::string cwd;
  /// Variables set for the program ("NAME", "value"), over the test's own
  /// environment, or over an empty one when `clear_env` is set.
  std::vector<std::pair<std::string, std::string>> env;
  bool clear_env = false;
  /// Bytes given on standard input (written to a file first, so a program
  /// that does not read them never blocks the test).
  std::string stdin_data;
  /// The program is killed after this long.
  int timeout_seconds = 60;
  /// Standard output is a pipe in non-blocking mode, and nothing is read
  /// from it for this long at first: a slow reader.
  bool nonblocking_stdout = false;
  int read_delay_ms = 0;
  /// Standard input is a pipe in non-blocking mode instead of a file, and
  /// `stdin_data` is written to it only after this long: a slow writer.
  bool nonblocking_stdin = false;
  int write_delay_ms = 0;
  /// Where standard output goes instead of the pipe that `out` is read from.
  enum class Output {
    kPipe,
    kFile,        ///< the file `stdout_file`, opened for writing ("/dev/full")
    kClosed,      ///< no standard output at all
    kReaderGone,  ///< a pipe whose reader has gone before the program starts
  };
  Output stdout_to = Output::kPipe;
  std::string stdout_file;
  /// The program starts with the broken-pipe signal ignored.
  bool ignore_sigpipe = false;
};

struct RunResult {
  /// The exit code, or -1 when the program did not exit normally.
  int exit_code = -1;
  /// The signal that ended the program, 0 when it exited.
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

namespace internal {

inline std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::vector<std::string> env;
  if (!options.clear_env) {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  }
  for (const auto& [name, value] : options.env) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    env.push_back(prefix + value);
  }
  return env;
}

inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] inline void ExecChild(const std::string& cwd, char** argv, char** envp,
                                   bool ignore_sigpipe = false) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  // As from a shell: a test runner that ignores the broken-pipe signal does
  // not pass that on.
  signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
  execve(argv[0], argv, envp);
  _exit(127);
}

// In the child, between fork and exec.
inline void RedirectStdout(const RunOptions& options) {
  switch (options.stdout_to) {
    case RunOptions::Output::kPipe:
      return;
    case RunOptions::Output::kFile: {
      const int fd = open(options.stdout_file.c_str(), O_WRONLY);
      if (fd < 0) _exit(125);
      dup2(fd, 1);
      close(fd);
      return;
    }
    case RunOptions::Output::kClosed:
      close(1);
      return;
    case RunOptions::Output::kReaderGone: {
      int ends[2];
      if (pipe(ends) != 0) _exit(125);
      close(ends[0]);
      dup2(ends[1], 1);
      close(ends[1]);
      return;
    }
  }
}

}  // namespace internal

/// Runs `argv` (argv[0] is the program's path, used as given: no PATH search)
/// and collects its exit code, standard output and standard error.
inline RunResult Run(std::vector<std::string> argv, const RunOptions& options = {}) {
  RunResult result;
  std::vector<std::string> env = internal::ChildEnvironment(options);
  std::vector<char*> argv_p = internal::Pointers(argv);
  std::vector<char*> env_p = internal::Pointers(env);

  std::string stdin_name =
      (std::filesystem::temp_directory_path() / "recaser-test-stdin.XXXXXX").string();
  const int stdin_fd = mkstemp(stdin_name.data());
  if (stdin_fd < 0) throw std::runtime_error("mkstemp failed");
  unlink(stdin_name.c_str());
  if (!options.stdin_data.empty() &&
      write(stdin_fd, options.stdin_data.data(), options.stdin_data.size()) !=
          static_cast<ssize_t>(options.stdin_data.size())) {
    throw std::runtime_error("cannot write standard input");
  }
  lseek(stdin_fd, 0, SEEK_SET);

  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      (options.nonblocking_stdin && pipe2(in_pipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  if (options.nonblocking_stdout) fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
  if (options.nonblocking_stdin) fcntl(in_pipe[0], F_SETFL, O_NONBLOCK);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(options.nonblocking_stdin ? in_pipe[0] : stdin_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    internal::RedirectStdout(options);
    internal::ExecChild(options.cwd, argv_p.data(), env_p.data(), options.ignore_sigpipe);
  }
  close(stdin_fd);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (options.nonblocking_stdin) {
    // Small enough to fit the pipe: the writer never waits for the reader.
    close(in_pipe[0]);
    usleep(static_cast<useconds_t>(options.write_delay_ms) * 1000);
    // A program that ended without reading leaves the write failing.
    void (*before)(int) = signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t written =
        write(in_pipe[1], options.stdin_data.data(), options.stdin_data.size());
    signal(SIGPIPE, before);
    close(in_pipe[1]);
  }
  if (options.read_delay_ms > 0) usleep(static_cast<useconds_t>(options.read_delay_ms) * 1000);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

/// Runs `program` with `args` in the directory `cwd`, with `stdin_data` on
/// standard input: how most command-line tests start a program.
inline RunResult RunIn(const std::string& cwd, const std::string& program,
                       std::vector<std::string> args, std::string stdin_data = "") {
  args.insert(args.begin(), program);
  RunOptions options;
  options.cwd = cwd;
  options.stdin_data = std::move(stdin_data);
  return Run(std::move(args), options);
}

/// Starts `argv` (argv[0] a path) and holds it stopped right after its
/// program has been loaded, before any of its code runs, so that its
/// executable file is busy for as long as this object lives. The process is
/// killed when the object goes. `held()` is false when the system does not
/// allow it (the process is traced to hold it).
class HeldProcess {
 public:
  explicit HeldProcess(std::vector<std::string> argv) {
    std::vector<char*> argv_p = internal::Pointers(argv);
    std::vector<std::string> env = internal::ChildEnvironment({});
    std::vector<char*> env_p = internal::Pointers(env);
    pid_ = fork();
    if (pid_ < 0) return;
    if (pid_ == 0) {
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
      internal::ExecChild("", argv_p.data(), env_p.data());
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // A traced child stops with SIGTRAP once exec has succeeded.
    if (WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP) {
      held_ = true;
    } else {
      pid_ = -1;
    }
  }
  ~HeldProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;

  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace test_util

#endif  // RECASER_TESTS_TEST_UTIL_H_
