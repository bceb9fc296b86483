#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "shared/platform.h"

namespace shared {

Arguments::Arguments(int argc, char** argv) : strings_(argv, argv + argc) {
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

int LastErrorNumber() { return dos::FromErrno(errno); }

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

namespace {

// Paths at least this long are walked one stretch at a time instead of
// being handed to the system whole, which refuses them.
constexpr std::size_t kLongPath = PATH_MAX;

// The directory holding a path's last component, ready for the *at calls,
// and that component ("." for a path that ends in a separator). A short path
// needs no walk and uses the current directory. Async-signal-safe: it
// allocates nothing, so the signal handler can use it too.
class ParentAt {
 public:
  explicit ParentAt(const char* path) {
    const std::size_t length = std::strlen(path);
    const char* slash = std::strrchr(path, '/');
    if (length < kLongPath || slash == nullptr) {
      leaf_ = path;
      return;
    }
    leaf_ = slash[1] != '\0' ? slash + 1 : ".";
    fd_ = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Each step opens the longest stretch that the system takes in one call.
    const char* p = path;
    while (fd_ >= 0 && p < slash) {
      while (p < slash && *p == '/') ++p;
      if (p >= slash) break;
      const char* stop = slash;
      if (static_cast<std::size_t>(stop - p) >= kLongPath) {
        stop = p + kLongPath - 1;
        while (stop > p && *stop != '/') --stop;
        if (stop == p) {
          Fail(ENAMETOOLONG);
          break;
        }
      }
      char stretch[kLongPath];
      std::memcpy(stretch, p, static_cast<std::size_t>(stop - p));
      stretch[stop - p] = '\0';
      const int next = openat(fd_, stretch, O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) {
        Fail(errno);
        break;
      }
      close(fd_);
      fd_ = next;
      p = stop;
    }
    if (fd_ < 0 && error_ == 0) error_ = errno;
  }
  ~ParentAt() {
    if (fd_ >= 0) close(fd_);
  }
  ParentAt(const ParentAt&) = delete;
  ParentAt& operator=(const ParentAt&) = delete;

  /// False when the walk failed; errno then holds its error.
  bool ok() {
    if (error_ != 0) errno = error_;
    return error_ == 0;
  }
  int fd() const { return fd_; }
  const char* leaf() const { return leaf_; }

 private:
  void Fail(int error) {
    error_ = error;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  int fd_ = AT_FDCWD;
  int error_ = 0;
  const char* leaf_ = nullptr;
};

// Async-signal-safe.
void RemoveAnyLength(const char* path) {
  ParentAt at(path);
  if (at.ok()) unlinkat(at.fd(), at.leaf(), 0);
}

int StatAt(const std::string& path, struct stat* st, int flags) {
  ParentAt at(path.c_str());
  if (!at.ok()) return -1;
  return fstatat(at.fd(), at.leaf(), st, flags);
}

int OpenAt(const std::string& path, int flags, mode_t mode = 0) {
  ParentAt at(path.c_str());
  if (!at.ok()) return -1;
  return openat(at.fd(), at.leaf(), flags, mode);
}

// Opens a regular file without blocking on a FIFO or device that took its
// place, and refuses anything else: a directory, a FIFO, a device.
int OpenRegular(const std::string& path, int flags, int* fd, long long* size = nullptr,
                FileIdentity* identity = nullptr) {
  *fd = OpenAt(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return LastErrorNumber();
  struct stat st;
  const bool stated = fstat(*fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    const int error = stated ? dos::kAccessDenied : LastErrorNumber();
    close(*fd);
    *fd = -1;
    return error;
  }
  if (size != nullptr) *size = st.st_size;
  if (identity != nullptr) *identity = {st.st_dev, st.st_ino};
  return 0;
}

}  // namespace

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  return StatAt(path, &st, 0) == 0 && !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return StatAt(path, &st, 0) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> FindMatchingFiles(const std::string& directory, std::string_view pattern) {
  int ignored = 0;
  return SearchMatchingFiles(directory, pattern, &ignored);
}

std::vector<std::string> SearchMatchingFiles(const std::string& directory, std::string_view pattern,
                                             int* error) {
  std::vector<std::string> names;
  *error = 0;
  const int dir_fd =
      OpenAt(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = dir_fd < 0 ? nullptr : fdopendir(dir_fd);
  if (dir == nullptr) {
    // A directory that is not there matches nothing; one that may not be
    // read is an access error, not a missing file.
    if (errno != ENOENT && errno != ENOTDIR) *error = LastErrorNumber();
    if (dir_fd >= 0) close(dir_fd);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (!WildcardMatch(pattern, name)) continue;
    if (entry->d_type != DT_REG) {
      struct stat st;
      if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0) {
        // A directory that may be listed but not searched.
        if (errno == EACCES) *error = LastErrorNumber();
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
    }
    names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  const int dir_fd =
      OpenAt(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = dir_fd < 0 ? nullptr : fdopendir(dir_fd);
  if (dir == nullptr) {
    const int error = LastErrorNumber();
    if (dir_fd >= 0) close(dir_fd);
    return error;
  }
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    EntryKind kind = EntryKind::Other;
    // The entry's type saves a look at each name where the file system
    // gives it; a link is followed to see whether it ends at a file.
    if (entry->d_type == DT_DIR) {
      kind = EntryKind::Directory;
    } else if (entry->d_type == DT_REG) {
      kind = EntryKind::File;
    } else if (entry->d_type == DT_LNK) {
      if (fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
        kind = EntryKind::File;
    } else if (entry->d_type == DT_UNKNOWN &&
               fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) {
        kind = EntryKind::Directory;
      } else if (S_ISREG(st.st_mode) ||
                 (S_ISLNK(st.st_mode) && fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 &&
                  S_ISREG(st.st_mode))) {
        kind = EntryKind::File;
      }
    }
    entries->push_back({name, kind});
    errno = 0;
  }
  const int error = errno;
  closedir(dir);
  return dos::FromErrno(error);
}

int OpenForReading(const std::string& path, int* fd) { return OpenRegular(path, O_RDONLY, fd); }

int OpenForReadingSized(const std::string& path, int* fd, long long* size) {
  *size = -1;
  return OpenRegular(path, O_RDONLY, fd, size);
}

int OpenForReadingIdentified(const std::string& path, int* fd, long long* size,
                             FileIdentity* identity) {
  *size = -1;
  return OpenRegular(path, O_RDONLY, fd, size, identity);
}

int OpenForUpdate(const std::string& path, int* fd) { return OpenRegular(path, O_RDWR, fd); }

namespace {

constexpr char kTempAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The stem of a temporary name: the target's name, cut where needed so that
// the unfinished file's name is no longer than `limit`, and never inside a
// UTF-8 sequence.
std::string_view TempStem(std::string_view name, std::size_t limit) {
  const std::size_t room = limit > kUnfinishedNameExtra ? limit - kUnfinishedNameExtra : 1;
  if (name.size() <= room) return name;
  std::size_t cut = room;
  while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

std::string RandomSuffix() {
  static std::uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    state =
        ((static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
         (static_cast<std::uint64_t>(getpid()) << 40)) |
        1;
  }
  std::string suffix(kUnfinishedSuffixLength, 'X');
  for (char& c : suffix) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = kTempAlphabet[state % (sizeof kTempAlphabet - 1)];
  }
  return suffix;
}

// Temporary files of the naming scheme found in each directory the run has
// written to, by stem; read once per directory.
std::map<std::string, std::multimap<std::string, std::string>>& StraysByDirectory() {
  static auto* strays = new std::map<std::string, std::multimap<std::string, std::string>>;
  return *strays;
}

// Removes what an earlier, killed run left behind for `name` in the
// directory `dir_fd`. A temporary file whose writer still runs is locked by
// it and stays.
void RemoveStrays(const std::string& prefix, std::string_view name) {
  auto& by_directory = StraysByDirectory();
  auto found = by_directory.find(prefix);
  if (found == by_directory.end()) {
    found = by_directory.emplace(prefix, std::multimap<std::string, std::string>()).first;
    const int list_fd = OpenAt(prefix.empty() ? "." : prefix, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = list_fd < 0 ? nullptr : fdopendir(list_fd);
    if (dir == nullptr) {
      if (list_fd >= 0) close(list_fd);
      return;
    }
    while (const dirent* entry = readdir(dir)) {
      const std::string_view stem = StemOfUnfinishedName(entry->d_name);
      if (!stem.empty()) found->second.emplace(stem, entry->d_name);
    }
    closedir(dir);
  }
  auto& strays = found->second;
  if (strays.empty()) return;
  // The whole name, and the cut one that a long name gets.
  std::vector<std::string> stems = {std::string(name)};
  const std::string_view cut = TempStem(name, NAME_MAX);
  if (cut.size() < name.size()) stems.emplace_back(cut);
  for (const std::string& stem : stems) {
    const auto [first, last] = strays.equal_range(stem);
    for (auto it = first; it != last; ++it) {
      const std::string path = prefix + it->second;
      const int fd = OpenAt(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st;
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
        RemoveAnyLength(path.c_str());
      close(fd);
    }
    strays.erase(first, last);
  }
}

}  // namespace

long PermissionBits(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_mode & 07777;
}

OutputTarget LookAtOutput(const std::string& path) {
  OutputTarget target;
  target.path = path;
  struct stat st;
  if (path.empty() || StatAt(path, &st, AT_SYMLINK_NOFOLLOW) != 0) return target;
  target.identity = {st.st_dev, st.st_ino};
  if (S_ISLNK(st.st_mode)) {
    target.kind = OutputTarget::Kind::Link;
    struct stat followed;
    target.exists = StatAt(path, &followed, 0) == 0 && !S_ISDIR(followed.st_mode);
    return target;
  }
  target.exists = !S_ISDIR(st.st_mode);
  if (S_ISDIR(st.st_mode)) {
    target.kind = OutputTarget::Kind::Directory;
  } else if (S_ISREG(st.st_mode)) {
    target.kind = OutputTarget::Kind::File;
    target.owner = st.st_uid;
    target.group = st.st_gid;
    target.mode = st.st_mode & 07777;
  } else {
    target.kind = OutputTarget::Kind::Other;
  }
  return target;
}

namespace {

// Gives a replacement the owner, group and mode of the file it replaces.
void KeepOwnerAndMode(int fd, const OutputTarget& target) {
  mode_t mode = static_cast<mode_t>(target.mode);
  const auto owner = static_cast<uid_t>(target.owner);
  const auto group = static_cast<gid_t>(target.group);
  struct stat now {};
  if (fstat(fd, &now) == 0 && (now.st_uid != owner || now.st_gid != group) &&
      fchown(fd, owner, group) != 0) {
    // Whoever runs this may not hand the file to its old owner: it must
    // then not carry rights in that owner's name.
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  // After the owner: changing the owner clears the setuid and setgid bits.
  fchmod(fd, mode);
}

}  // namespace

int CreateBeside(const OutputTarget& target, std::string* temp_name, int* fd, long new_mode) {
  const std::string& path = target.path;
  const std::size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string_view name = std::string_view(path).substr(prefix.size());
  const bool replaces = target.kind == OutputTarget::Kind::File;
  RemoveStrays(prefix, name);

  std::size_t limit = NAME_MAX;
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = UnfinishedName(TempStem(name, limit), RandomSuffix());
    // A replacement starts private and gets the old file's owner and mode
    // below; a new output gets what a plain create gives.
    const mode_t create_mode = replaces ? 0600 : new_mode >= 0 ? (new_mode & 0777) : 0666;
    *fd = OpenAt(prefix + temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (*fd >= 0) break;
    if (errno == ENAMETOOLONG && limit > 16) {
      limit /= 2;  // a file system with shorter names than usual
    } else if (errno != EEXIST || attempt > 100) {
      return LastErrorNumber();
    }
  }
  // Held until the file is in place: a later run that finds it unlocked
  // knows that its writer has died.
  flock(*fd, LOCK_EX | LOCK_NB);
  if (replaces) KeepOwnerAndMode(*fd, target);
  *temp_name = prefix + temp;
  return 0;
}

namespace {
// Cleared once naming an unnamed file has failed for want of /proc: the
// rest of the run uses named new files straight away.
std::atomic<bool> g_unnamed_files = true;
}  // namespace

int CreateUnnamedBeside(const OutputTarget& target, int* fd, long new_mode) {
  *fd = -1;
#ifdef O_TMPFILE
  if (!g_unnamed_files || target.kind != OutputTarget::Kind::None) return dos::kUnknown;
  const std::string& path = target.path;
  const std::size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  RemoveStrays(prefix, std::string_view(path).substr(prefix.size()));
  const std::string directory = DirectoryOfPath(path);
  const mode_t mode = new_mode >= 0 ? (new_mode & 0777) : 0666;
  *fd = OpenAt(directory.empty() ? std::string(".") : directory, O_TMPFILE | O_RDWR | O_CLOEXEC,
               mode);
  return *fd >= 0 ? 0 : LastErrorNumber();
#else
  (void)target;
  (void)new_mode;
  return dos::kUnknown;
#endif
}

int NameUnnamed(int fd, const OutputTarget& target) {
  ParentAt to_at(target.path.c_str());
  if (!to_at.ok()) return LastErrorNumber();
  // The file's own descriptor, as a path any user may link from.
  char from[32];
  std::snprintf(from, sizeof from, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, from, to_at.fd(), to_at.leaf(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error = errno;
  if (error == ENOENT && access("/proc/self/fd", X_OK) != 0) g_unnamed_files = false;
  errno = error;
  return LastErrorNumber();
}

int CreateUnnamedReplacement(const OutputTarget& target, int* fd) {
  *fd = -1;
#ifdef O_TMPFILE
  // Naming the file later goes through /proc: without it, none is made.
  static const bool can_name = access("/proc/self/fd", X_OK) == 0;
  if (!can_name || !g_unnamed_files || target.kind != OutputTarget::Kind::File)
    return dos::kUnknown;
  const std::string& path = target.path;
  const std::size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  RemoveStrays(prefix, std::string_view(path).substr(prefix.size()));
  const std::string directory = DirectoryOfPath(path);
  *fd = OpenAt(directory.empty() ? std::string(".") : directory, O_TMPFILE | O_RDWR | O_CLOEXEC,
               0600);
  if (*fd < 0) return LastErrorNumber();
  // Locked as a named unfinished file is, for the moment it has a name.
  flock(*fd, LOCK_EX | LOCK_NB);
  KeepOwnerAndMode(*fd, target);
  return 0;
#else
  (void)target;
  return dos::kUnknown;
#endif
}

void FlushToDisk(std::span<const int> fds, std::span<int> errors) {
#if defined(__linux__)
  // One flush of a file system costs what one of a file does: the disk
  // waits once for all the files on it. (Since Linux 5.8 it reports a
  // failed write of any of them, as a flush of each would.)
  std::vector<std::pair<dev_t, int>> flushed;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    struct stat st;
    if (fstat(fds[i], &st) != 0) {
      errors[i] = LastErrorNumber();
      continue;
    }
    const auto same = [&st](const std::pair<dev_t, int>& entry) {
      return entry.first == st.st_dev;
    };
    auto found = std::find_if(flushed.begin(), flushed.end(), same);
    if (found == flushed.end()) {
      flushed.emplace_back(st.st_dev, syncfs(fds[i]) == 0 ? 0 : LastErrorNumber());
      found = flushed.end() - 1;
    }
    errors[i] = found->second;
  }
#else
  for (std::size_t i = 0; i < fds.size(); ++i)
    errors[i] = fsync(fds[i]) == 0 ? 0 : LastErrorNumber();
#endif
}

namespace {

// Gives the file `fd` (without a name) an unfinished file's name beside
// `path`, in `*temp`; answers 0 or the DOS error number.
int LinkBeside(int fd, const std::string& path, std::string* temp) {
  const std::size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string_view name = std::string_view(path).substr(prefix.size());
  char from[32];
  std::snprintf(from, sizeof from, "/proc/self/fd/%d", fd);
  std::size_t limit = NAME_MAX;
  for (int attempt = 0;; ++attempt) {
    *temp = prefix + UnfinishedName(TempStem(name, limit), RandomSuffix());
    ParentAt at(temp->c_str());
    if (!at.ok()) return LastErrorNumber();
    if (linkat(AT_FDCWD, from, at.fd(), at.leaf(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == ENAMETOOLONG && limit > 16) {
      limit /= 2;
    } else if (errno != EEXIST || attempt > 100) {
      return LastErrorNumber();
    }
  }
}

}  // namespace

long OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1000000
             ? 1000000
             : static_cast<long>(limit.rlim_cur);
}

int PutUnnamedInPlace(int fd, const OutputTarget& target) {
  // Named and renamed with the ending signals held: one in between would
  // leave the name behind.
  HoldEndingSignals();
  std::string temp;
  int error = LinkBeside(fd, target.path, &temp);
  if (error == 0) {
    error = ReplaceFile(temp, target, -1);
    if (error != 0) RemoveAnyLength(temp.c_str());
  }
  ReleaseEndingSignals();
  return error;
}

int CheckReplaceable(const OutputTarget& target) {
  switch (target.kind) {
    case OutputTarget::Kind::None:
    case OutputTarget::Kind::Link:  // the link itself is replaced
      return 0;
    case OutputTarget::Kind::Directory:
      return dos::kAccessDenied;
    case OutputTarget::Kind::File:
    case OutputTarget::Kind::Other:
      break;
  }
  ParentAt at(target.path.c_str());
  if (!at.ok()) return 0;  // creating the new file reports it
  return faccessat(at.fd(), at.leaf(), W_OK, 0) == 0 ? 0 : LastErrorNumber();
}

int CheckReplaceable(const std::string& path) { return CheckReplaceable(LookAtOutput(path)); }

int CloseFile(int fd) { return close(fd) == 0 ? 0 : LastErrorNumber(); }

namespace {

// Directories in which a file was replaced. Each is flushed to the disk once,
// at the normal end of the program, which makes the renames in it last: a
// flush after every rename doubled the cost of a run, and until the flush a
// power cut leaves a name with its old contents, which loses nothing.
std::set<std::string>& DirectoriesToSync() {
  static auto* directories = new std::set<std::string>;
  return *directories;
}

void SyncDirectories() {
  for (const std::string& directory : DirectoriesToSync()) {
    const int fd = OpenAt(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    fsync(fd);
    close(fd);
  }
}

}  // namespace

int CloseBeside(int fd, const OutputTarget& target, int* lock_fd) {
  *lock_fd = -1;
  // An existing file is only replaced by one that is on the disk: after a
  // power cut the name holds the old contents or the new, never nothing.
  // (One that appears later is seen by ReplaceFile.)
  if (target.kind != OutputTarget::Kind::None && fsync(fd) != 0) {
    const int error = LastErrorNumber();
    close(fd);
    return error;
  }
  // The lock stays until the rename: closing the file must not make it look
  // abandoned to a run that looks for strays.
  *lock_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return CloseFile(fd);
}

int ReplaceFile(const std::string& from, const OutputTarget& to, int lock_fd) {
  ParentAt from_at(from.c_str());
  if (!from_at.ok()) return LastErrorNumber();
  ParentAt to_at(to.path.c_str());
  if (!to_at.ok()) return LastErrorNumber();
  bool replaces = to.kind != OutputTarget::Kind::None;
  if (!replaces) {
    // Nothing was there: the rename puts the new file in place unless
    // something has taken the name since, which is then replaced as an
    // existing file is, after the new file is on the disk.
#ifdef RENAME_NOREPLACE
    if (renameat2(from_at.fd(), from_at.leaf(), to_at.fd(), to_at.leaf(), RENAME_NOREPLACE) == 0)
      return 0;
    // A file system that cannot refuse to replace is asked instead.
    if (errno == EEXIST) {
      replaces = true;
    } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      return LastErrorNumber();
    }
#endif
    struct stat st;
    if (!replaces) replaces = fstatat(to_at.fd(), to_at.leaf(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (replaces && lock_fd >= 0 && fsync(lock_fd) != 0) return LastErrorNumber();
  }
  if (renameat(from_at.fd(), from_at.leaf(), to_at.fd(), to_at.leaf()) != 0)
    return LastErrorNumber();
  if (replaces) {
    const std::string& path = to.path;
    const std::size_t slash = path.rfind('/');
    auto& directories = DirectoriesToSync();
    if (directories.empty()) std::atexit(SyncDirectories);
    directories.insert(slash == std::string::npos ? "." : path.substr(0, slash + 1));
  }
  return 0;
}

void RemoveFile(const std::string& path) { RemoveAnyLength(path.c_str()); }

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  if (StatAt(path.empty() ? std::string(".") : path, &st, 0) != 0) return {};
  return {st.st_dev, st.st_ino};
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return StatAt(path, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return StatAt(path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

long long FileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -LastErrorNumber();
  return st.st_size;
}

namespace {

// The text of the link `path`, empty when it is none or cannot be read.
std::string LinkText(const std::string& path) {
  ParentAt at(path.c_str());
  if (!at.ok()) return {};
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = readlinkat(at.fd(), at.leaf(), text.data(), text.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

}  // namespace

std::string ResolveLinks(const std::string& path) {
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    std::string result = resolved;
    free(resolved);
    return result;
  }
  // A dangling link ends at a name that is not there yet: that name, as the
  // system would create it through the link. A loop, or a link that cannot
  // be read, is left as it is, for opening it to report.
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (StatAt(current, &st, AT_SYMLINK_NOFOLLOW) != 0) return current;
    if (!S_ISLNK(st.st_mode)) return path;
    const std::string text = LinkText(current);
    if (text.empty()) return path;
    current = text[0] == '/' ? text : EnsureTrailingSeparator(DirectoryOfPath(current)) + text;
  }
  return path;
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

// Set on a thread that keeps the signals sent to the process away.
thread_local bool t_takes_no_signals = false;

// What each handled signal did before; a signal ends the program as it
// would have without this handler.
struct sigaction g_previous[NSIG];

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
  sigaction(signal_number, &g_previous[signal_number], nullptr);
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
  static bool installed = false;
  if (installed) return;
  installed = true;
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
    if (s <= 0 || s >= NSIG || WasIgnored(s, &g_previous[s])) continue;
    sigaction(s, &action, nullptr);
  }
}

namespace {
sigset_t g_mask_before_hold;
}  // namespace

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
  sigprocmask(SIG_BLOCK, &all, &g_mask_before_hold);
}

void ReleaseEndingSignals() {
  if (t_takes_no_signals) {
    g_process.creating = false;
    return;
  }
  sigprocmask(SIG_SETMASK, &g_mask_before_hold, nullptr);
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

void RemoveUnfinishedFile() {
  const char* path = g_process.unfinished_file;
  g_process.unfinished_file = nullptr;
  if (path != nullptr) RemoveAnyLength(path);
}

namespace {

// From this size on a table is mapped on its own, its pages brought in with
// the mapping, as a table is written all over as soon as it is made; from
// kHugePage on, in huge pages where the system has them.
constexpr std::size_t kMappedTable = std::size_t{256} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool IsMappedTable(std::size_t size) {
#if defined(MAP_POPULATE)
  return size >= kMappedTable;
#else
  (void)size;
  return false;
#endif
}

}  // namespace

void* AllocateTable(std::size_t size) {
  if (!IsMappedTable(size)) return std::calloc(1, size);
#if defined(MAP_POPULATE)
#if defined(MADV_HUGEPAGE)
  if (size % kHugePage == 0) {
    // Mapped with a huge page's worth to spare, so that the table can start
    // on a huge page's boundary; the spare pages are given back at once.
    void* mapped =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      const auto start = reinterpret_cast<std::uintptr_t>(mapped);
      const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
      if (aligned > start) munmap(mapped, aligned - start);
      munmap(reinterpret_cast<void*>(aligned + size), start + kHugePage - aligned);
      void* table = reinterpret_cast<void*>(aligned);
      madvise(table, size, MADV_HUGEPAGE);  // a hint: small pages do as well
      return table;
    }
    // No room to spare under a limit on address space: small pages.
  }
#endif
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
#else
  return nullptr;
#endif
}

void FreeTable(void* table, std::size_t size) {
  if (table == nullptr) return;
  if (IsMappedTable(size)) {
    munmap(table, size);
  } else {
    std::free(table);
  }
}

void PrepareForWriting(void* memory, std::size_t size) {
#if defined(__linux__)
  // MADV_POPULATE_WRITE, from Linux 5.14 on; before that, the pages come a
  // fault at a time as they always did.
  constexpr int kPopulateWrite = 23;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) & ~(page - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(memory) + size) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, kPopulateWrite);
#else
  (void)memory;
  (void)size;
#endif
}

int WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking pipe or terminal whose reader is slow: wait for room.
        pollfd ready = {fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return LastErrorNumber();
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

long long ReadSomeAt(int fd, void* data, std::size_t size, long long offset) {
  for (;;) {
    const ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) return -LastErrorNumber();
  }
}

long long ReadSome(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, data, size);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking pipe or terminal whose writer is slow: wait for input.
      pollfd ready = {fd, POLLIN, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (errno != EINTR) return -LastErrorNumber();
  }
}

}  // namespace shared
