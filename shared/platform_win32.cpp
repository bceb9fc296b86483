// The platform layer on Windows: wide-character Win32 calls, names kept as
// UTF-8 inside the program, error codes mapped to the DOS numbers.
//
// A "descriptor" is a Win32 handle carried in an int (handles keep to 32
// bits so that 32- and 64-bit programs can share them); 0, 1 and 2 stand for
// the standard handles.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
// The Win32 macro would rename this layer's own ReplaceFile.
#undef ReplaceFile

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "shared/platform.h"

namespace shared {
namespace {

// Paths from this length on get the "\\?\" prefix, which lifts the limit of
// MAX_PATH (260) characters; a directory to be created has 12 fewer.
constexpr std::size_t kLongPath = MAX_PATH - 12;

// Not named in every SDK's headers.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// g_process as the Windows layer has it: the portable part, and what the
// layer keeps for the process as a whole.
struct Win32Process : ProcessState {
  std::atomic<bool> signals_installed = false;
  // Held while a file is created and named in g_process, so that the
  // console handler never runs between the two.
  SRWLOCK creating = SRWLOCK_INIT;
  // Makes the names of unfinished files differ within a run.
  unsigned temp_counter = 0;
  // The unfinished file's name as the console handler hands it to the
  // system, made without the heap: the handler may run while the heap is
  // in use.
  wchar_t handler_path[32768 + 8] = {};
};

// The one process object; g_process is its portable part.
constinit Win32Process g_win32_process;

Win32Process& ThisProcess() { return g_win32_process; }

}  // namespace

constinit ProcessState& g_process = g_win32_process;

namespace {

HANDLE ToHandle(int fd) {
  switch (fd) {
    case 0:
      return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return GetStdHandle(STD_ERROR_HANDLE);
    default:
      return LongToHandle(fd);
  }
}

int ToDescriptor(HANDLE handle) { return HandleToLong(handle); }

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                      nullptr, nullptr);
  return text;
}

// A name as the system gives it, without the "\\?\" prefix that users do not
// write ("\\?\UNC\server\share" is "\\server\share").
std::string FromSystemPath(std::wstring_view wide) {
  if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) return "\\\\" + Narrow(wide.substr(8));
  if (wide.rfind(L"\\\\?\\", 0) == 0) return Narrow(wide.substr(4));
  return Narrow(wide);
}

// A UTF-8 path for a wide Win32 call. A long one is made absolute and given
// the "\\?\" prefix, under which "/" no longer separates and "." and ".."
// are no longer resolved: both are done here first.
std::wstring ToSystemPath(std::string_view path) {
  std::wstring wide = Widen(path);
  if (wide.size() < kLongPath || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD m = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (m == 0 || m >= n) return wide;
  full.resize(m);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

DWORD Attributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(ToSystemPath(path).c_str());
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

Arguments::Arguments(int argc, char** argv) {
  // The narrow argv of the C run-time is in the ANSI code page, which cannot
  // hold every name: the wide command line can.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) strings_.push_back(Narrow(wide[i]));
    LocalFree(wide);
  } else {
    strings_.assign(argv, argv + argc);
  }
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

// Win32 error codes below 100 are the DOS error numbers themselves where DOS
// had them; the rest map onto the nearest DOS number.
int LastErrorNumber() {
  switch (GetLastError()) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_INVALID_FUNCTION:
      return dos::kInvalidFunction;
    case ERROR_FILE_NOT_FOUND:
      return dos::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return dos::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return dos::kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:  // for instance a running executable
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DELETE_PENDING:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
      return dos::kAccessDenied;
    case ERROR_INVALID_HANDLE:
      return dos::kInvalidHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return dos::kNotEnoughMemory;
    case ERROR_INVALID_ACCESS:
      return dos::kInvalidAccessCode;
    case ERROR_CURRENT_DIRECTORY:
      return dos::kCurrentDirectory;
    case ERROR_NOT_SAME_DEVICE:
      return dos::kNotSameDevice;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kErrorDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
      return dos::kDiskFull;
    case ERROR_WRITE_PROTECT:
      return dos::kWriteProtected;
    case ERROR_BAD_UNIT:
      return dos::kUnknownUnit;
    case ERROR_NOT_READY:
      return dos::kDriveNotReady;
    case ERROR_BAD_COMMAND:
      return dos::kUnknownCommand;
    case ERROR_CRC:
      return dos::kCrcError;
    case ERROR_BAD_LENGTH:
      return dos::kBadRequestLength;
    case ERROR_SEEK:
      return dos::kSeekError;
    case ERROR_NOT_DOS_DISK:
      return dos::kUnknownMedia;
    case ERROR_SECTOR_NOT_FOUND:
      return dos::kSectorNotFound;
    case ERROR_OUT_OF_PAPER:
      return dos::kOutOfPaper;
    case ERROR_WRITE_FAULT:
    case ERROR_BROKEN_PIPE:  // the reader went away
    case ERROR_NO_DATA:
      return dos::kDeviceWriteFault;
    case ERROR_READ_FAULT:
      return dos::kDeviceReadFault;
    case ERROR_GEN_FAILURE:
      return dos::kHardwareFailure;
    default:
      return dos::kUnknown;
  }
}

std::string CurrentDirectory() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring wide(n, L'\0');
  const DWORD m = GetCurrentDirectoryW(n, wide.data());
  if (m == 0 || m >= n) return {};
  wide.resize(m);
  return FromSystemPath(wide);
}

std::string ExecutablePath() {
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
    if (n == 0) return {};
    if (n < wide.size()) {
      wide.resize(n);
      return FromSystemPath(wide);
    }
    wide.resize(wide.size() * 2);
  }
}

std::string GetEnvironment(const char* name) {
  const std::wstring wide_name = Widen(name);
  const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  const DWORD m = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
  if (m == 0 || m >= n) return {};
  value.resize(m);
  return Narrow(value);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::vector<std::string> FindMatchingFiles(const std::string& directory, std::string_view pattern) {
  int error = 0;
  return SearchMatchingFiles(directory, pattern, &error);
}

std::vector<std::string> SearchMatchingFiles(const std::string& directory, std::string_view pattern,
                                             int* error) {
  *error = 0;
  std::vector<std::string> names;
  // Every name is listed and matched here, by the same rules as on every
  // platform: the system's own matching would also match the short 8.3
  // names and differs in its treatment of dots.
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileExW(ToSystemPath(directory + "*").c_str(), FindExInfoBasic, &found,
                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED) *error = dos::kAccessDenied;
    return names;
  }
  constexpr DWORD kSkipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
  do {
    if ((found.dwFileAttributes & kSkipped) != 0) continue;
    std::string name = Narrow(found.cFileName);
    if (WildcardMatch(pattern, name)) names.push_back(std::move(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

int ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(
      ToSystemPath(EnsureTrailingSeparator(directory) + "*").c_str(), FindExInfoBasic, &found,
      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const int error = LastErrorNumber();
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : error;  // an empty drive root
  }
  do {
    std::string name = Narrow(found.cFileName);
    if (name == "." || name == "..") continue;
    const DWORD attributes = found.dwFileAttributes;
    // Hidden and system entries count as Other, so a walk leaves them out
    // as it does dotfiles; so do links to directories (reparse points).
    EntryKind kind = EntryKind::Other;
    if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE)) ==
        0) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        kind = EntryKind::File;
      } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        kind = EntryKind::Directory;
      }
    }
    entries->push_back({std::move(name), kind});
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error == ERROR_NO_MORE_FILES) return 0;
  SetLastError(error);
  return LastErrorNumber();
}

int OpenForReading(const std::string& path, int* fd) {
  *fd = -1;
  const HANDLE handle =
      CreateFileW(ToSystemPath(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  // Only files on disk: a device name such as CON or NUL is refused.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return dos::kAccessDenied;
  }
  *fd = ToDescriptor(handle);
  return 0;
}

// The size is not asked for: reading on to the end costs no more here.
int OpenForReadingSized(const std::string& path, int* fd, long long* size) {
  *size = -1;
  return OpenForReading(path, fd);
}

int OpenForReadingIdentified(const std::string& path, int* fd, long long* size,
                             FileIdentity* identity) {
  *identity = {};
  return OpenForReadingSized(path, fd, size);
}

int OpenForUpdate(const std::string& path, int* fd) {
  *fd = -1;
  // Others may read meanwhile but not write; a running executable cannot be
  // opened so and is refused with error 5.
  const HANDLE handle =
      CreateFileW(ToSystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorNumber();
  // The read-only attribute holds even for those whom the file system lets
  // through (an administrator on a network share, root under Wine).
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    CloseHandle(handle);
    return dos::kAccessDenied;
  }
  *fd = ToDescriptor(handle);
  return 0;
}

OutputTarget LookAtOutput(const std::string& path) {
  OutputTarget target;
  target.path = path;
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return target;
  target.exists = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    target.kind = OutputTarget::Kind::Link;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    target.kind = OutputTarget::Kind::Directory;
  } else {
    target.kind = (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? OutputTarget::Kind::Other
                                                            : OutputTarget::Kind::File;
  }
  return target;
}

int CreateUnnamedBeside(const OutputTarget&, int* fd, long) {
  *fd = -1;
  return dos::kUnknown;
}

int NameUnnamed(int, const OutputTarget&) { return dos::kUnknown; }

int CreateUnnamedReplacement(const OutputTarget&, int* fd) {
  *fd = -1;
  return dos::kUnknown;
}

void FlushToDisk(std::span<const int> fds, std::span<int> errors) {
  for (std::size_t i = 0; i < fds.size(); ++i)
    errors[i] = FlushFileBuffers(ToHandle(fds[i])) ? 0 : LastErrorNumber();
}

long OpenFileLimit() { return 8192; }

int PutUnnamedInPlace(int, const OutputTarget&) { return dos::kUnknown; }

// Only unnamed files are read back, and there are none here.
long long ReadSomeAt(int, void*, std::size_t, long long) { return -dos::kUnknown; }

int CreateBeside(const OutputTarget& target, std::string* temp_name, int* fd, long /*new_mode*/) {
  *fd = -1;
  const SplitPath split = SplitFileName(target.path);
  // Hidden, as a dotfile is on POSIX, so that no wildcard picks it up;
  // deletable while open, so that Ctrl-C can remove it at once.
  unsigned& counter = ThisProcess().temp_counter;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned tag = (GetCurrentProcessId() * 7919u + GetTickCount() + ++counter) % 1000000u;
    std::string suffix = std::to_string(tag);
    suffix.insert(0, kUnfinishedSuffixLength - suffix.size(), '0');
    std::string name = split.directory + UnfinishedName(split.name + split.extension, suffix);
    const HANDLE handle =
        CreateFileW(ToSystemPath(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      *temp_name = std::move(name);
      *fd = ToDescriptor(handle);
      return 0;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return LastErrorNumber();
  }
  return dos::kAccessDenied;
}

int CheckReplaceable(const OutputTarget& target) { return CheckReplaceable(target.path); }

int CheckReplaceable(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
    return dos::kAccessDenied;
  return 0;
}

int CloseFile(int fd) { return CloseHandle(ToHandle(fd)) ? 0 : LastErrorNumber(); }

int CloseBeside(int fd, const OutputTarget& target, int* lock_fd) {
  *lock_fd = -1;
  // Flushed first when it replaces a file, so that a power cut never leaves
  // the old file replaced by an empty one.
  const bool replaces = FileExists(target.path);
  const int flush_error = replaces && !FlushFileBuffers(ToHandle(fd)) ? LastErrorNumber() : 0;
  const int close_error = CloseFile(fd);
  return flush_error != 0 ? flush_error : close_error;
}

// Windows gives every process its standard handles; nothing to reopen. A
// missing one has no handle, and a write to it fails as to a bad descriptor.
void OpenClosedStandardStreams() {}

bool BrokenPipeEndsQuietly() { return false; }

void EndByBrokenPipe() { std::_Exit(3); }

int ReplaceFile(const std::string& from, const OutputTarget& to, int /*lock_fd*/) {
  const std::wstring wide_from = ToSystemPath(from);
  // The new file was made hidden while unfinished; finished, it is not.
  const DWORD attributes = GetFileAttributesW(wide_from.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
    SetFileAttributesW(wide_from.c_str(), attributes & ~FILE_ATTRIBUTE_HIDDEN);
  }
  return MoveFileExW(wide_from.c_str(), ToSystemPath(to.path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastErrorNumber();
}

void RemoveFile(const std::string& path) { DeleteFileW(ToSystemPath(path).c_str()); }

// Names are compared instead: Windows has no aliases of directories that a
// run meets by accident.
FileIdentity IdentityOf(const std::string&) { return {}; }

bool IsDirectory(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsTerminal(int fd) { return IsConsole(ToHandle(fd)); }

long long FileSize(int fd) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(ToHandle(fd), &size)) return -LastErrorNumber();
  return size.QuadPart;
}

// Windows files have no permission bits; a new file gets the defaults.
long PermissionBits(int /*fd*/) { return -1; }

std::string ResolveLinks(const std::string& path) {
  if (!IsSymbolicLink(path)) return path;
  const HANDLE handle =
      CreateFileW(ToSystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  std::wstring wide(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                                      FILE_NAME_NORMALIZED);
  if (n >= wide.size()) {
    wide.resize(n + 1);
    n = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                                  FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (n == 0 || n >= wide.size()) return path;
  wide.resize(n);
  return FromSystemPath(wide);
}

namespace {

// Unicode form of a UTF-8 path, made without the heap: a handler may run
// while the heap is in use. Answers the name to use, or nullptr.
const wchar_t* SystemPathWithoutHeap(const char* path, wchar_t (&wide)[32768 + 8]) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide + 4, 32768);
  if (n <= 0) return nullptr;
  if (static_cast<std::size_t>(n) < kLongPath || (wide[4] == L'\\' && wide[5] == L'\\'))
    return wide + 4;
  wide[0] = L'\\';
  wide[1] = L'\\';
  wide[2] = L'?';
  wide[3] = L'\\';
  return wide;
}

// Runs on a thread of its own when Ctrl-C or Ctrl-Break is pressed or the
// console is closed. The unfinished file was opened for sharing deletion,
// so it goes at once, or as soon as the program's handle is closed.
BOOL WINAPI RemoveUnfinishedOnBreak(DWORD /*event*/) {
  Win32Process& process = ThisProcess();
  AcquireSRWLockExclusive(&process.creating);
  if (const char* path = process.unfinished_file) {
    if (const wchar_t* name = SystemPathWithoutHeap(path, process.handler_path)) DeleteFileW(name);
  }
  ReleaseSRWLockExclusive(&process.creating);
  return FALSE;  // the default handler ends the program
}

}  // namespace

void InstallSignalHandling() {
  if (ThisProcess().signals_installed.exchange(true)) return;
  // A drive that is not ready is an error number, never a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(RemoveUnfinishedOnBreak, TRUE);
}

void HoldEndingSignals() { AcquireSRWLockExclusive(&ThisProcess().creating); }

void ReleaseEndingSignals() { ReleaseSRWLockExclusive(&ThisProcess().creating); }

void BlockProcessSignalsInThisThread() {}

void* HelperThread::Run(void*) { return nullptr; }

bool HelperThread::Start(void (*)(void*), void*) { return false; }

void HelperThread::Join() {}

bool AddressSpaceLimited() { return false; }

void ReleaseFreeHeap() {}

unsigned ProcessorsAvailable() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

void RemoveUnfinishedFile() {
  const char* path = g_process.unfinished_file;
  g_process.unfinished_file = nullptr;
  if (path != nullptr) DeleteFileW(ToSystemPath(path).c_str());
}

void* AllocateTable(std::size_t size) { return std::calloc(1, size); }

void FreeTable(void* table, std::size_t) { std::free(table); }

void PrepareForWriting(void*, std::size_t) {}

int WriteAll(int fd, const void* data, std::size_t size) {
  const HANDLE handle = ToHandle(fd);
  if (handle == nullptr) return dos::kInvalidHandle;
  if (IsConsole(handle)) {
    // A console shows characters, not bytes: UTF-8 text is shown as such
    // whatever the console's code page. Redirected, the bytes go out as
    // they are.
    const std::wstring wide = Widen(std::string_view(static_cast<const char*>(data), size));
    const wchar_t* p = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
      if (!WriteConsoleW(handle, p, chunk, &written, nullptr)) return LastErrorNumber();
      p += written;
      left -= written;
    }
    return 0;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(handle, p, chunk, &written, nullptr)) return LastErrorNumber();
    if (written == 0) return dos::kDiskFull;
    p += written;
    size -= written;
  }
  return 0;
}

long long ReadSome(int fd, void* data, std::size_t size) {
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (ReadFile(ToHandle(fd), data, chunk, &n, nullptr)) return n;
  if (GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer is done
  return -LastErrorNumber();
}

}  // namespace shared
