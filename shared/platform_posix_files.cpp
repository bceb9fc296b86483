// The POSIX platform layer: files and directories, by paths of any length.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared/platform.h"
#include "shared/platform_posix.h"

namespace shared {

// Reads errno as it stands, so it must come straight after the failed call; the functions below
// save its result before they close anything.
int LastErrorNumber() { return dos::FromErrno(errno); }

namespace posix {

// leaf_ points into the caller's string, which must outlive this object.
ParentAt::ParentAt(const char* path) {
  const std::size_t length = std::strlen(path);
  const char* slash = std::strrchr(path, '/');
  // Here fd_ stays AT_FDCWD and the leaf is the whole path. A long path without a slash has no
  // directory to walk, so it takes this way too and the system refuses it.
  if (length < kLongPath || slash == nullptr) {
    leaf_ = path;
    return;
  }
  leaf_ = slash[1] != '\0' ? slash + 1 : ".";
  // O_PATH asks for no read permission on the directories, so the walk passes through those that
  // may be searched but not listed.
  fd_ = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // Each step opens the longest stretch that the system takes in one call.
  const char* p = path;
  while (fd_ >= 0 && p < slash) {
    while (p < slash && *p == '/') ++p;
    if (p >= slash) break;
    const char* stop = slash;
    if (static_cast<std::size_t>(stop - p) >= kLongPath) {
      // A stretch holds at most kLongPath - 1 characters, which leaves room for its terminator.
      // With a kLongPath of 4096, stop starts 4095 characters on and moves back to a slash. As p
      // is never on a slash here, reaching p means that a single name fills the whole stretch.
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
    // The old directory is closed only now because openat needed it as the starting point; at most
    // two descriptors are open at a time.
    close(fd_);
    fd_ = next;
    p = stop;
  }
  // Fail has already recorded an error of the walk itself, so this catches only the first open
  // failing.
  if (fd_ < 0 && error_ == 0) error_ = errno;
}

ParentAt::~ParentAt() {
  // AT_FDCWD is negative, so the short form closes nothing.
  if (fd_ >= 0) close(fd_);
}

// Puts the saved error back into errno, so callers can return -1 like a failed system call and
// LastErrorNumber still finds the cause.
bool ParentAt::ok() {
  if (error_ != 0) errno = error_;
  return error_ == 0;
}

void ParentAt::Fail(int error) {
  error_ = error;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Async-signal-safe.
void RemoveAnyLength(const char* path) {
  ParentAt at(path);
  // With flags 0 unlinkat removes a link itself and refuses a directory. Failure is not reported.
  if (at.ok()) unlinkat(at.fd(), at.leaf(), 0);
}

int StatAt(const std::string& path, struct stat* st, int flags) {
  ParentAt at(path.c_str());
  if (!at.ok()) return -1;
  return fstatat(at.fd(), at.leaf(), st, flags);
}

int OpenAt(const std::string& path, int flags, mode_t mode) {
  ParentAt at(path.c_str());
  if (!at.ok()) return -1;
  return openat(at.fd(), at.leaf(), flags, mode);
}

}  // namespace posix

using posix::OpenAt;
using posix::ParentAt;
using posix::RemoveAnyLength;
using posix::StatAt;

namespace {

// Opens a regular file without blocking on a FIFO or device that took its
// place, and refuses anything else: a directory, a FIFO, a device.
int OpenRegular(const std::string& path, int flags, int* fd, long long* size = nullptr,
                FileIdentity* identity = nullptr) {
  *fd = OpenAt(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return LastErrorNumber();
  struct stat st;
  const bool stated = fstat(*fd, &st) == 0;
  // The check is made on the open descriptor, not on the path, so it holds for the very file the
  // caller receives, even if the name is replaced meanwhile.
  if (!stated || !S_ISREG(st.st_mode)) {
    // The error is fetched before close, which may change errno.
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

// Links are followed: a dangling one does not exist, while one to a device does.
bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  return StatAt(path, &st, 0) == 0 && !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return StatAt(path, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// Drops the error, so a directory that may not be read looks the same as one without matches.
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
  // On success the stream owns dir_fd and closedir closes it; on failure it is still ours to
  // close.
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
    // Links and entries of unknown type need a look. It follows links, so a link to a regular file
    // matches under its own name.
    if (entry->d_type != DT_REG) {
      struct stat st;
      // A dangling link is skipped in silence. After EACCES the scan goes on, so the caller can
      // get both names and an error.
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
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

// Unlike SearchMatchingFiles, this reports a missing directory as an error, keeps names that begin
// with a dot and leaves the order as read.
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
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared again after each entry because fstatat may have set it.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Links to directories stay Other, so a caller that descends only into Directory entries does
    // not pass through links or loop on them.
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

// The size stays -1 when the open fails.
int OpenForReadingSized(const std::string& path, int* fd, long long* size) {
  *size = -1;
  return OpenRegular(path, O_RDONLY, fd, size);
}

// Size and identity come from one fstat of the opened file, so they belong together. On failure
// the identity is left untouched.
int OpenForReadingIdentified(const std::string& path, int* fd, long long* size,
                             FileIdentity* identity) {
  *size = -1;
  return OpenRegular(path, O_RDONLY, fd, size, identity);
}

int OpenForUpdate(const std::string& path, int* fd) { return OpenRegular(path, O_RDWR, fd); }

// The result is 0 to 4095 (07777), including the set-ID and sticky bits, so -1 cannot be mistaken
// for a mode.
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
  // For a link this identifies the link, not the file it leads to.
  target.identity = {st.st_dev, st.st_ino};
  if (S_ISLNK(st.st_mode)) {
    target.kind = OutputTarget::Kind::Link;
    struct stat followed;
    // A dangling link has kind Link but does not exist as an output.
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
  // Write permission is asked of the file itself: an ordinary user's file of mode 0444 is refused.
  return faccessat(at.fd(), at.leaf(), W_OK, 0) == 0 ? 0 : LastErrorNumber();
}

int CheckReplaceable(const std::string& path) { return CheckReplaceable(LookAtOutput(path)); }

// Not retried after EINTR: Linux has released the number by then, and a second close could hit a
// file another thread just opened.
int CloseFile(int fd) { return close(fd) == 0 ? 0 : LastErrorNumber(); }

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

// Errors come back negated, so the sign separates them from a size.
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
    // readlinkat cuts a long text without saying so. A full buffer therefore counts as cut: a text
    // of exactly 256 bytes is read again with 512.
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
  // The bound ends a loop of links, which then yields the original path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    // With /a/x linking to a missing y, the first round makes current /a/y and the second finds
    // nothing there and returns it.
    if (StatAt(current, &st, AT_SYMLINK_NOFOLLOW) != 0) return current;
    if (!S_ISLNK(st.st_mode)) return path;
    const std::string text = LinkText(current);
    if (text.empty()) return path;
    // A relative text counts from the directory of the link, not from the current one.
    current = text[0] == '/' ? text : EnsureTrailingSeparator(DirectoryOfPath(current)) + text;
  }
  return path;
}

long OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  // The cap also covers RLIM_INFINITY, a value that may not fit a long.
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1000000
             ? 1000000
             : static_cast<long>(limit.rlim_cur);
}

// A write may take only part: of 10 bytes, 4 may go first and the loop sends the other 6. After an
// error, the part already written stays written and is not reported.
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

// pread leaves the file position alone. The count may be short of size, and 0 means the end.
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
      // poll also wakes when the writer hangs up; the next read then returns 0, the end of input.
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (errno != EINTR) return -LastErrorNumber();
  }
}

}  // namespace shared
