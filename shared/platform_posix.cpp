#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "shared/platform.h"

namespace shared {

Arguments::Arguments(int argc, char** argv) : strings_(argv, argv + argc) {
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

int ErrorNumberFromErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EEXIST:
      return dos::kAccessDenied;
    case EBADF:
      return dos::kInvalidHandle;
    case ENOMEM:
      return dos::kNotEnoughMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kDiskFull;
    case EROFS:
      return dos::kWriteProtected;
    case EIO:
      return dos::kDeviceReadFault;
    case EPIPE:
      return dos::kDeviceWriteFault;  // the reader went away: a device write fault
    default:
      return dos::kUnknown;  // not in the error table: reported as unknown
  }
}

int LastErrorNumber() { return ErrorNumberFromErrno(errno); }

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

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> FindMatchingFiles(const std::string& directory, std::string_view pattern) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (!WildcardMatch(pattern, name)) continue;
    if (!IsRegularFile(directory + name)) continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return LastErrorNumber();
  const std::string prefix = EnsureTrailingSeparator(directory);
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    EntryKind kind = EntryKind::Other;
    if (lstat((prefix + name).c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        kind = EntryKind::Directory;
      } else if (S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && IsRegularFile(prefix + name))) {
        kind = EntryKind::File;
      }
    }
    entries->push_back({name, kind});
    errno = 0;
  }
  const int error = errno;
  closedir(dir);
  return ErrorNumberFromErrno(error);
}

int OpenForReading(const std::string& path, int* fd) {
  *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (*fd < 0) return LastErrorNumber();
  if (IsDirectory(path)) {
    close(*fd);
    *fd = -1;
    return dos::kAccessDenied;
  }
  return 0;
}

int OpenForUpdate(const std::string& path, int* fd) {
  *fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  return *fd < 0 ? LastErrorNumber() : 0;
}

int CreateBeside(const std::string& target, long mode, std::string* temp_name, int* fd) {
  const SplitPath split = SplitFileName(target);
  std::string pattern = split.directory + "." + split.name + split.extension + ".XXXXXX";
  *fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (*fd < 0) return LastErrorNumber();
  *temp_name = pattern;
  if (mode < 0) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(*fd, static_cast<mode_t>(mode));
  return 0;
}

int CheckReplaceable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISLNK(st.st_mode)) return 0;  // the link itself is replaced
  if (S_ISDIR(st.st_mode)) return dos::kAccessDenied;
  return access(path.c_str(), W_OK) == 0 ? 0 : LastErrorNumber();
}

int CloseFile(int fd) { return close(fd) == 0 ? 0 : LastErrorNumber(); }

int SyncFile(int fd) { return fsync(fd) == 0 ? 0 : LastErrorNumber(); }

int ReplaceFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : LastErrorNumber();
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

long long FileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -LastErrorNumber();
  return st.st_size;
}

long PermissionBits(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_mode & 07777;
}

long PermissionBitsOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 07777;
}

int CopyOwner(int fd, const std::string& path) {
  struct stat from, to;
  if (stat(path.c_str(), &from) != 0 || fstat(fd, &to) != 0) return LastErrorNumber();
  if (from.st_uid == to.st_uid && from.st_gid == to.st_gid) return 0;
  if (fchown(fd, from.st_uid, from.st_gid) == 0) {
    // A change of owner clears these bits; the file is to keep them.
    return fchmod(fd, from.st_mode & 07777) == 0 ? 0 : LastErrorNumber();
  }
  // Not allowed: the file stays ours, and must not run with our rights.
  return fchmod(fd, to.st_mode & 0777) == 0 ? 0 : LastErrorNumber();
}

std::string ResolveLinks(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result = resolved;
  free(resolved);
  return result;
}

namespace {

extern "C" void RemoveUnfinishedAndDie(int signal_number) {
  const char* path = g_process.unfinished_file;
  if (path != nullptr) unlink(path);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

void InstallSignalHandling() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write then fails like one to a full disk,
  // and the unfinished file is removed, instead of a silent death that
  // leaves it behind.
  ::signal(SIGXFSZ, SIG_IGN);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, RemoveUnfinishedAndDie);
}

void RemoveUnfinishedFile() {
  const char* path = g_process.unfinished_file;
  g_process.unfinished_file = nullptr;
  if (path != nullptr) unlink(path);
}

int WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastErrorNumber();
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

long long ReadSome(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, data, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -LastErrorNumber();
  }
}

}  // namespace shared
