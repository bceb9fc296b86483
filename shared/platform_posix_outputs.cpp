// The POSIX platform layer: output files, written unfinished beside their
// targets (with or without a name) and put in place in one step.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "shared/platform.h"
#include "shared/platform_posix.h"

namespace shared {

using posix::OpenAt;
using posix::ParentAt;
using posix::RemoveAnyLength;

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
  std::uint64_t& state = posix::ThisProcess().random_state;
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

std::map<std::string, posix::StraysByStem>& StraysByDirectory() {
  auto*& strays = posix::ThisProcess().strays;
  if (strays == nullptr) strays = new std::map<std::string, posix::StraysByStem>;
  return *strays;
}

// Removes what an earlier, killed run left behind for `name` in the
// directory `dir_fd`. A temporary file whose writer still runs is locked by
// it and stays.
void RemoveStrays(const std::string& prefix, std::string_view name) {
  auto& by_directory = StraysByDirectory();
  auto found = by_directory.find(prefix);
  if (found == by_directory.end()) {
    found = by_directory.emplace(prefix, posix::StraysByStem()).first;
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

#ifdef O_TMPFILE
namespace {

// Opens a file without a name in the directory of `path`, once the strays
// left there for `path` are gone; answers the descriptor or -1.
int OpenUnnamedBeside(const std::string& path, mode_t mode) {
  const std::size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  RemoveStrays(prefix, std::string_view(path).substr(prefix.size()));
  const std::string directory = DirectoryOfPath(path);
  return OpenAt(directory.empty() ? std::string(".") : directory, O_TMPFILE | O_RDWR | O_CLOEXEC,
                mode);
}

}  // namespace
#endif

int CreateUnnamedBeside(const OutputTarget& target, int* fd, long new_mode) {
  *fd = -1;
#ifdef O_TMPFILE
  if (!posix::ThisProcess().unnamed_files || target.kind != OutputTarget::Kind::None)
    return dos::kUnknown;
  *fd = OpenUnnamedBeside(target.path, new_mode >= 0 ? (new_mode & 0777) : 0666);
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
  if (error == ENOENT && access("/proc/self/fd", X_OK) != 0)
    posix::ThisProcess().unnamed_files = false;
  errno = error;
  return LastErrorNumber();
}

int CreateUnnamedReplacement(const OutputTarget& target, int* fd) {
  *fd = -1;
#ifdef O_TMPFILE
  // Naming the file later goes through /proc: without it, none is made.
  posix::Process& process = posix::ThisProcess();
  if (process.can_name_unnamed < 0)
    process.can_name_unnamed = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  if (process.can_name_unnamed == 0 || !process.unnamed_files ||
      target.kind != OutputTarget::Kind::File)
    return dos::kUnknown;
  *fd = OpenUnnamedBeside(target.path, 0600);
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

namespace {

// Directories in which a file was replaced. Each is flushed to the disk once,
// at the normal end of the program, which makes the renames in it last: a
// flush after every rename doubled the cost of a run, and until the flush a
// power cut leaves a name with its old contents, which loses nothing.
std::set<std::string>& DirectoriesToSync() {
  auto*& directories = posix::ThisProcess().directories_to_sync;
  if (directories == nullptr) directories = new std::set<std::string>;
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

}  // namespace shared
