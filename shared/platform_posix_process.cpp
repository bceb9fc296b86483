// The POSIX platform layer: the process (its arguments, environment and
// standard streams), the signals that end it, and helper threads.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared/platform.h"
#include "shared/platform_posix.h"

namespace shared {
namespace {
// The one process object; g_process is its portable part.
constinit posix::Process g_posix_process;
}  // namespace

constinit ProcessState& g_process = g_posix_process;

using posix::RemoveAnyLength;

Arguments::Arguments(int argc, char** argv) : strings_(argv, argv + argc) {
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::string GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) g_process.output_closed_at_start = true;
    // The lowest free descriptor is `fd` itself, as those below it are open.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      // Without something in its place, a file opened later would take the
      // descriptor, and messages meant for the console would go into it.
      std::_Exit(1);
    }
  }
}

bool BrokenPipeEndsQuietly() {
  // Notes how the signal was set at start-up, where nothing else has yet.
  InstallSignalHandling();
  return !g_process.pipe_signal_ignored;
}

void EndByBrokenPipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

namespace {

// Set on a thread that keeps the signals sent to the process away: the
// thread's own, read by the handler on the thread it interrupts.
thread_local bool t_takes_no_signals = false;

bool IsFault(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
         signal_number == SIGFPE || signal_number == SIGTRAP;
}

extern "C" void RemoveUnfinishedAndDie(int signal_number, siginfo_t* info, void*) {
  const int saved_errno = errno;
  g_process.removing = true;
  // A helper thread creating a file names it first (unless the fault is
  // the helper's own).
  while (g_process.creating && !t_takes_no_signals) {
  }
  const char* path = g_process.unfinished_file;
  if (path != nullptr) RemoveAnyLength(path);
  sigaction(signal_number, &posix::ThisProcess().previous[signal_number], nullptr);
  errno = saved_errno;
  // A fault the processor raised strikes again on return, under the old
  // action; a signal that was sent is sent again, and is delivered as soon
  // as this handler returns.
  if (info != nullptr && info->si_code > 0 && IsFault(signal_number)) return;
  raise(signal_number);
}

// Every signal whose default action ends the program, SIGKILL and SIGSTOP
// aside (they cannot be caught), and SIGPIPE and SIGXFSZ (made I/O errors).
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM,
                              SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
#endif
  return signals;
}

// A signal ignored when the program started (nohup, a background job of a
// script, trap '') stays ignored.
bool WasIgnored(int signal_number, struct sigaction* previous) {
  return sigaction(signal_number, nullptr, previous) == 0 &&
         (previous->sa_flags & SA_SIGINFO) == 0 && previous->sa_handler == SIG_IGN;
}

}  // namespace

void InstallSignalHandling() {
  posix::Process& process = posix::ThisProcess();
  if (process.signals_installed.exchange(true)) return;
  g_process.pipe_signal_ignored = ::signal(SIGPIPE, SIG_IGN) == SIG_IGN;
  // Past a file-size limit a write then fails like one to a full disk,
  // and the unfinished file is removed, instead of a silent death that
  // leaves it behind.
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_sigaction = RemoveUnfinishedAndDie;
  action.sa_flags = SA_SIGINFO;
  sigfillset(&action.sa_mask);
  for (const int s : EndingSignals()) {
    if (s <= 0 || s >= NSIG || WasIgnored(s, &process.previous[s])) continue;
    sigaction(s, &action, nullptr);
  }
}

void HoldEndingSignals() {
  if (t_takes_no_signals) {
    // The handler runs on another thread: it is made to wait, unless it has
    // begun, and then the program is ending and nothing more is created.
    g_process.creating = true;
    if (g_process.removing) {
      g_process.creating = false;
      for (;;) pause();
    }
    return;
  }
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &posix::ThisProcess().mask_before_hold);
}

void ReleaseEndingSignals() {
  if (t_takes_no_signals) {
    g_process.creating = false;
    return;
  }
  sigprocmask(SIG_SETMASK, &posix::ThisProcess().mask_before_hold, nullptr);
}

void BlockProcessSignalsInThisThread() {
  t_takes_no_signals = true;
  // Faults are the thread's own and must reach it.
  sigset_t sent;
  sigfillset(&sent);
  for (const int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS})
    sigdelset(&sent, s);
  pthread_sigmask(SIG_BLOCK, &sent, nullptr);
}

void* HelperThread::Run(void* self) {
  auto& thread = *static_cast<HelperThread*>(self);
  thread.work_(thread.context_);
  return nullptr;
}

bool HelperThread::Start(void (*work)(void*), void* context) {
  static_assert(sizeof(pthread_t) <= sizeof(handle_));
  work_ = work;
  context_ = context;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, &HelperThread::Run, this);
  pthread_attr_destroy(&attributes);
  if (error != 0) return false;
  std::memcpy(&handle_, &thread, sizeof thread);
  return true;
}

void HelperThread::Join() {
  pthread_t thread;
  std::memcpy(&thread, &handle_, sizeof thread);
  pthread_join(thread, nullptr);
}

unsigned ProcessorsAvailable() {
#if defined(__linux__)
  // A process started under `taskset` or in a container may use fewer than
  // the machine has.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool AddressSpaceLimited() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

void RemoveUnfinishedFile() {
  const char* path = g_process.unfinished_file;
  g_process.unfinished_file = nullptr;
  if (path != nullptr) RemoveAnyLength(path);
}

}  // namespace shared
