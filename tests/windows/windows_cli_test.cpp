// The Windows programs as users run them: console bytes, exit codes, which
// files are converted or skipped, and what is left on disk. It runs as one
// Windows process (under Wine in CI) that starts recaser.exe and retable.exe
// for each case, since every start of Wine itself is slow. The cases the
// Linux programs pass too are those of tests/cli_cases.h; the ones here
// are Windows' own (drive letters, file attributes, MAX_PATH, PATH with ";").
//
//   windows_cli_tests RECASER.EXE RETABLE.EXE SOURCE_DIR SCRATCH_DIR
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cli_cases.h"

namespace {

// The paths are UTF-8, converted once from the wide arguments in wmain. The helpers keep to UTF-8
// and turn to UTF-16 only at a Windows call.
std::string g_recaser;
std::string g_retable;
std::string g_source_dir;
std::string g_scratch;
// The label that Fail prints. wmain sets it before each case, and cases with several runs or rows
// refine it, since the line number alone would not tell which of them failed.
std::string g_case;
// Only ever goes up; wmain compares it before and after a case to print "ok" or "FAIL".
int g_failures = 0;
int g_checks = 0;

std::wstring W(const std::string& s) {
  // MultiByteToWideChar treats a length of 0 as an error, so the empty string is answered here.
  if (s.empty()) return {};
  // The first call only measures. The length is passed explicitly, so no terminating NUL is
  // counted in n and a NUL inside the string is carried over.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The reverse of W, with the same two calls and the same early answer for an empty string.
std::string U(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// Control characters and bytes above 126 shown as escapes, so that a failure
// report shows exactly which byte differs.
std::string Visible(const std::string& s) {
  std::string out;
  // The loop variable is unsigned so that byte 0xE9 prints as "\xe9"; as a negative char it would
  // be widened to ffffffe9.
  for (unsigned char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      // The escape is followed by a real line break, so a report of several lines keeps its shape.
      out += "\\n\n";
    } else if (c < 32 || c > 126) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Records a failure and returns. The case goes on after it, so one run can report several
// failures, and later steps must cope with what an earlier one left undone.
void Fail(const std::string& what, int line) {
  ++g_failures;
  std::printf("FAILED [%s] line %d: %s\n", g_case.c_str(), line, what.c_str());
}

// The do/while wrapper makes the macro a single statement, so it can stand under an if without
// braces. The condition is evaluated once, and its source text becomes the message.
#define CHECK(condition)                          \
  do {                                            \
    ++g_checks;                                   \
    if (!(condition)) Fail(#condition, __LINE__); \
  } while (0)

// Being a function, it evaluates each argument once, even when CHECK_EQ is handed a call that
// reads a file. The macro adds the source text and line of the caller.
void CheckEqual(const std::string& actual, const std::string& expected, const char* what,
                int line) {
  ++g_checks;
  if (actual == expected) return;
  Fail(std::string(what) + "\n--- expected:\n" + Visible(expected) + "\n--- actual:\n" +
           Visible(actual),
       line);
}
#define CHECK_EQ(actual, expected) CheckEqual(actual, expected, #actual, __LINE__)

// Takes long long so that both exit codes and file sizes fit without a cast that loses digits.
void CheckNumber(long long actual, long long expected, const char* what, int line) {
  ++g_checks;
  if (actual == expected) return;
  Fail(std::string(what) + ": expected " + std::to_string(expected) + ", got " +
           std::to_string(actual),
       line);
}
#define CHECK_NUM(actual, expected) CheckNumber(actual, expected, #actual, __LINE__)

// ---- Files ----

std::string Join(const std::string& dir, const std::string& name) { return dir + "\\" + name; }

void WriteBytes(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS empties an existing file first, so cases can overwrite what an earlier run left.
  // The bytes go out as given, without any change of line ends.
  const HANDLE h = CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail("cannot write " + path, __LINE__);
    return;
  }
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

std::string ReadBytes(const std::string& path) {
  const HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The text stands for any failed open, not just an absent file, and makes a CHECK_EQ against
  // real contents fail with a readable report. An empty file gives an empty string instead.
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(h);
  return bytes;
}

// True for directories as well as files; SettingsStopAtTheRoot uses it on the root of a drive or
// share.
bool Exists(const std::string& path) {
  return GetFileAttributesW(W(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The result is ignored, so a directory that is already there is no failure. Only the last level
// is created: parents must be made first.
void MakeDirectory(const std::string& path) { CreateDirectoryW(W(path).c_str(), nullptr); }

void CopyTo(const std::string& from, const std::string& to) {
  // FALSE lets the copy replace an existing file.
  if (!CopyFileW(W(from).c_str(), W(to).c_str(), FALSE)) Fail("cannot copy " + from, __LINE__);
}

// Every name in `dir`, hidden ones included, in byte order.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(W(Join(dir, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = U(found.cFileName);
    // Without this test RemoveTree and AddNamesBelow would walk into the directory itself and its
    // parent.
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The order in which Windows hands out names depends on the file system. In byte order capitals
  // come first, so "RECASER.TXT" precedes "recaser.exe" in the expected listings.
  std::sort(names.begin(), names.end());
  return names;
}

// A space follows each name, the last included, so two files give "C.FMT C.PAS " and an empty
// directory gives "".
std::string Listing(const std::string& dir) {
  std::string text;
  for (const std::string& name : Entries(dir)) text += name + " ";
  return text;
}

// Works for a single file as well as a directory, and a path that does not exist is no error, so
// callers can use it to make sure something is gone.
void RemoveTree(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(W(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // RemoveDirectoryW removes only empty directories, so the entries go first.
    for (const std::string& name : Entries(path)) RemoveTree(Join(path, name));
    RemoveDirectoryW(W(path).c_str());
  } else {
    // DeleteFileW refuses a read-only file, such as the C.FMT that ReadOnlyOutput leaves behind
    // for the next run.
    SetFileAttributesW(W(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(W(path).c_str());
  }
}

// A fresh directory for one case.
std::string CaseDir(const std::string& name) {
  const std::string dir = Join(g_scratch, name);
  // Leftovers of an earlier run would show up in the listings and could pass for fresh output. Two
  // cases with the same name would therefore erase each other's files.
  RemoveTree(dir);
  MakeDirectory(dir);
  return dir;
}

// ---- Running the programs ----

struct RunResult {
  // Standard output and standard error together, as they arrive in the one pipe, unless RunOptions
  // sends either elsewhere.
  std::string out;
  // Stays -1 when the program could not be started or was left running for the caller.
  long exit_code = -1;
};

// Quotes an argument so that CommandLineToArgvW gives it back unchanged.
std::wstring Quote(const std::wstring& arg) {
  // An empty argument has to become "" or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  // Backslashes are held back until the next character is known, because they are special only in
  // front of a quote.
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each held backslash is doubled and one more escapes the quote: a\"b becomes
    // "a\\\"b". Before any other character they go out as they were.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// An environment block like ours with PATH replaced.
std::wstring EnvironmentWithPath(const std::string& path_list) {
  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  // The block is a row of NUL-terminated strings ended by an empty one, so each step skips the
  // string and its NUL.
  for (const wchar_t* p = env; *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry = p;
    // Names of environment variables ignore case on Windows, and the entry is often spelled
    // "Path". Keeping it would put two search paths into the block.
    if (_wcsnicmp(entry.c_str(), L"PATH=", 5) == 0) continue;
    block += entry;
    block.push_back(L'\0');
  }
  FreeEnvironmentStringsW(env);
  block += L"PATH=" + W(path_list);
  // The first NUL ends the PATH entry, the second ends the whole block.
  block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

struct RunOptions {
  // Empty means the directory of the test process itself.
  std::string cwd;
  std::string input_file;  // given on standard input; empty for NUL
  // Separate from path_list because an empty PATH is a setting of its own: CheckRun sets this flag
  // and leaves the list empty.
  bool set_path = false;
  std::string path_list;
  DWORD flags = 0;
  // The caller then owns both handles and must end the process and close them. Run returns at
  // once, without output or exit code.
  PROCESS_INFORMATION* keep = nullptr;  // a started process left running
  // Standard output goes to this existing file instead of the pipe (which
  // then gets standard error only), or there is none at all.
  std::string stdout_file;
  bool no_stdout = false;
  // Standard error goes to this file, made anew, instead of the pipe.
  std::string stderr_file;
};

// Starts exe with its standard handles redirected, collects what comes through the pipe until it
// closes, then waits for the exit code. A failed start is recorded as a failure and gives an exit
// code of -1.
RunResult Run(const std::string& exe, const std::vector<std::string>& args,
              const RunOptions& options) {
  RunResult result;
  std::wstring command = Quote(W(exe));
  for (const std::string& arg : args) command += L" " + Quote(W(arg));
  // TRUE makes the handles created with this structure inheritable, which the child needs to use
  // them as its standard streams.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  CreatePipe(&read_end, &write_end, &inherit, 0);
  // The read end belongs to this process alone; the child gets only the write end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // NUL reports end of input at once, so a program that reads standard input does not sit waiting.
  const std::wstring input = options.input_file.empty() ? L"NUL" : W(options.input_file);
  const HANDLE null_in =
      CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                  OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag Windows ignores the three handles set below.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  HANDLE out_file = nullptr;
  if (!options.stdout_file.empty()) {
    // OPEN_EXISTING makes sure the target is never created by accident. Standard error keeps the
    // pipe.
    out_file = CreateFileW(W(options.stdout_file).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
    startup.hStdOutput = out_file;
  }
  // Comes after the file, so no_stdout wins if both are set.
  if (options.no_stdout) startup.hStdOutput = nullptr;
  HANDLE err_file = nullptr;
  if (!options.stderr_file.empty()) {
    err_file = CreateFileW(W(options.stderr_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    startup.hStdError = err_file;
  }
  PROCESS_INFORMATION process{};
  std::wstring environment;
  if (options.set_path) environment = EnvironmentWithPath(options.path_list);
  const std::wstring cwd = W(options.cwd);
  // CreateProcessW may write into the command line, so it gets the string's own buffer. With no
  // separate program name, the quoted first word selects the executable. The environment block is
  // wide, which needs CREATE_UNICODE_ENVIRONMENT.
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      options.flags | CREATE_UNICODE_ENVIRONMENT,
                                      options.set_path ? environment.data() : nullptr,
                                      cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
  // Has to happen before the read loop: the pipe reports its end only when the last write handle
  // is closed, so a copy kept here would make ReadFile wait forever.
  CloseHandle(write_end);
  CloseHandle(null_in);
  // Null means no file was asked for, INVALID_HANDLE_VALUE that it could not be opened; neither
  // may be closed.
  if (out_file != nullptr && out_file != INVALID_HANDLE_VALUE) CloseHandle(out_file);
  if (err_file != nullptr && err_file != INVALID_HANDLE_VALUE) CloseHandle(err_file);
  if (!started) {
    Fail("cannot start " + exe, __LINE__);
    CloseHandle(read_end);
    return result;
  }
  if (options.keep != nullptr) {
    *options.keep = process;
    CloseHandle(read_end);
    return result;
  }
  char buffer[65536];
  DWORD n = 0;
  // The pipe is emptied before waiting for the process. In the other order, a child with more
  // output than the pipe holds would block on writing while this side waits for it to exit.
  while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
    result.out.append(buffer, n);
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exit_code = static_cast<long>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return result;
}

std::string RecaserBanner() {
  return cli_cases::Banner(cli_cases::Program::kRecaser, RECASER_VERSION);
}

std::string RetableBanner() {
  return cli_cases::Expand(cli_cases::Banner(cli_cases::Program::kRetable, RECASER_VERSION),
                           {"", "\\", ".FMT", "RECASER.EXE"});
}

// Runs recaser in `dir`; the banner is checked and taken off the output.
RunResult Recaser(const std::string& dir, const std::vector<std::string>& args,
                  const std::string& exe = g_recaser) {
  // The default for exe is read from g_recaser at each call, so it has the value wmain stored.
  // Cases with their own copy of the program pass its path instead.
  RunOptions options;
  options.cwd = dir;
  RunResult r = Run(exe, args, options);
  const std::string banner = RecaserBanner();
  CHECK_EQ(r.out.substr(0, banner.size()), banner);
  // A wrong banner is left in place, so the caller's comparison shows the complete output.
  if (r.out.compare(0, banner.size(), banner) == 0) r.out.erase(0, banner.size());
  return r;
}

// The progress text ends in a bare CR, so the final text overwrites it on a console. The count
// passed for a one-line source without a line end, such as "BEGIN end.", is 0.
std::string Converted(const std::string& path, int lines) {
  return "Converting " + path + " (0)\r" + "Converting " + path + " (" + std::to_string(lines) +
         " lines)\r\n";
}

// ---- The cases shared with the Linux tests (tests/cli_cases.h) ----

std::string Native(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// A name ending in a slash asks for a directory, and its bytes are ignored. Parents must come
// earlier in the list, because each MakeDirectory call creates one level.
void MakeCaseFiles(const std::vector<cli_cases::File>& files, const cli_cases::Platform& platform) {
  for (const cli_cases::File& file : files) {
    std::string name = Native(cli_cases::Expand(file.name, platform));
    if (!name.empty() && name.back() == '\\') {
      name.pop_back();
      MakeDirectory(Join(platform.dir, name));
    } else {
      WriteBytes(Join(platform.dir, name), file.bytes);
    }
  }
}

// Puts a directory's name in front of what lies below it. Names are joined with "/", not "\", so
// that the result has the form the shared listings use.
void AddNamesBelow(const std::string& dir, const std::string& prefix,
                   std::vector<std::string>& names) {
  for (const std::string& name : Entries(dir)) {
    names.push_back(prefix + name);
    const DWORD attributes = GetFileAttributesW(W(Join(dir, name)).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      AddNamesBelow(Join(dir, name), prefix + name + "/", names);
  }
}

// Every name below `dir`, as cli_cases::Run::listing has them.
std::string TreeListing(const std::string& dir) {
  std::vector<std::string> names;
  AddNamesBelow(dir, "", names);
  // The walk alone does not give byte order: it yields "a", "a/b", "a.txt", but "." sorts before
  // "/", so the listing must read "a", "a.txt", "a/b".
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

// Runs one program of a shared case and compares exit code, output, errors, file contents and, if
// given, the names on disk. Expand fills in the Windows forms on both sides, in the arguments as
// well as the expected texts.
void CheckRun(const cli_cases::Run& run, const cli_cases::Platform& platform) {
  std::vector<std::string> args;
  for (const std::string& arg : run.args) args.push_back(cli_cases::Expand(arg, platform));
  RunOptions options;
  options.cwd = platform.dir;
  // Kept outside the case directory, where it would turn up in TreeListing.
  options.stderr_file = Join(g_scratch, "stderr.txt");
  // Wine usually maps Z: to the host's root, which makes this Linux's /dev/full, where each write
  // fails for lack of space.
  if (run.stdout_to == cli_cases::Output::kFull) options.stdout_file = "Z:\\dev\\full";
  options.no_stdout = run.stdout_to == cli_cases::Output::kClosed;
  const bool recaser = run.program == cli_cases::Program::kRecaser;
  std::string exe = recaser ? g_recaser : g_retable;
  // The program gets a new directory with nothing else in it and an empty PATH, so it cannot pick
  // up files that lie beside the built executable or along the tester's PATH.
  if (run.own_copy) {
    const std::string bin = Join(g_scratch, "bin");
    RemoveTree(bin);
    MakeDirectory(bin);
    CopyTo(exe, Join(bin, recaser ? "recaser.exe" : "retable.exe"));
    exe = Join(bin, recaser ? "recaser.exe" : "retable.exe");
    options.set_path = true;
  }
  RunResult r = Run(exe, args, options);
  const std::string err = ReadBytes(options.stderr_file);
  CHECK_NUM(r.exit_code, run.exit_code);
  // Only classic runs are expected to begin with the banner; for the others the whole output is
  // compared.
  if (run.classic) {
    const std::string banner =
        cli_cases::Expand(cli_cases::Banner(run.program, RECASER_VERSION), platform);
    CHECK_EQ(r.out.substr(0, banner.size()), banner);
    if (r.out.compare(0, banner.size(), banner) == 0) r.out.erase(0, banner.size());
  }
  CHECK_EQ(r.out, cli_cases::Expand(run.out, platform));
  CHECK_EQ(err, cli_cases::Expand(run.err, platform));
  for (const cli_cases::File& file : run.after) {
    const std::string name = Native(cli_cases::Expand(file.name, platform));
    CHECK_EQ(ReadBytes(Join(platform.dir, name)), file.bytes);
  }
  // An empty listing means that the names are not checked, not that the directory must be empty.
  // Expand is found without its namespace through the type of platform.
  if (!run.listing.empty()) CHECK_EQ(TreeListing(platform.dir), Expand(run.listing, platform));
}

// The runs of a case share one directory and follow each other in order, so each starts from the
// files the previous one left, with its own `before` files written on top.
void SharedCase(const cli_cases::Case& c) {
  const cli_cases::Platform platform{CaseDir(c.name), "\\", ".FMT", "RECASER.EXE"};
  MakeCaseFiles(c.files, platform);
  int step = 0;
  for (const cli_cases::Run& run : c.runs) {
    g_case = c.name + ", run " + std::to_string(++step) + ":";
    for (const std::string& arg : run.args) g_case += " " + arg;
    MakeCaseFiles(run.before, platform);
    CheckRun(run, platform);
  }
  g_case = c.name;
}

// ---- Recaser on Windows only ----

// "/" starts a switch, whatever follows it.
void SlashStartsASwitch() {
  // The last argument looks like a path but is taken as a switch, so no file remains: hence
  // "Nothing to do!" with exit code 0. Messages show the switch in capitals, and "/uqz" is
  // expected twice.
  const std::string dir = CaseDir("slash");
  RunResult r = Recaser(dir, {"/u", "-q", "/uqz", "/tmp/x.pas"});
  CHECK_NUM(r.exit_code, 0);
  CHECK_EQ(r.out,
           "Bad switch \"-Q\" ignored.\r\n"
           "Bad switch \"/UQZ\" ignored.\r\nBad switch \"/UQZ\" ignored.\r\n"
           "Bad switch \"/TMP/X.PAS\" ignored.\r\n"
           "Nothing to do!\r\n");
}

// A drive and a rooted path reach the file, and a directory named in
// another case is the same directory.
void PathForms() {
  const std::string dir = CaseDir("paths");
  MakeDirectory(Join(dir, "sub"));
  WriteBytes(Join(dir, "sub\\A.PAS"), "BEGIN end.");
  const std::string full = Join(dir, "sub\\A.PAS");
  // Needs a scratch directory given with its drive letter. From Z:\tmp\paths come "Z:" and
  // "\tmp\paths", and "Z:sub\a.pas" is then relative to the current directory on that drive.
  const std::string drive = dir.substr(0, 2);  // "Z:"
  const std::string rooted = dir.substr(2);    // "\tmp\..."
  for (const std::string& spec :
       std::vector<std::string>{rooted + "\\sub\\a", drive + "sub\\a.pas", "SUB\\A.PAS"}) {
    g_case = "PathForms " + spec;
    RunResult r = Recaser(dir, {"-o", spec});
    CHECK_NUM(r.exit_code, 0);
    // The directory is reported as typed, the file name as it is on disk: sub\a.pas appears as
    // sub\A.PAS, while SUB\A.PAS keeps its SUB.
    CHECK_EQ(r.out, Converted(spec == "SUB\\A.PAS" ? Join(dir, "SUB\\A.PAS") : full, 0));
    CHECK_EQ(ReadBytes(Join(dir, "sub\\A.FMT")), "begin end.");
  }
}

// A read-only file where the output would go: error 5, the old output as
// it was.
void ReadOnlyOutput() {
  const std::string dir = CaseDir("readonly");
  WriteBytes(Join(dir, "C.PAS"), "x");
  WriteBytes(Join(dir, "C.FMT"), "read-only");
  // Set after the contents are written, since WriteBytes could not open a read-only file either.
  SetFileAttributesW(W(Join(dir, "C.FMT")).c_str(), FILE_ATTRIBUTE_READONLY);
  RunResult r = Recaser(dir, {"-o", "c"});
  CHECK_NUM(r.exit_code, 5);
  CHECK(r.out.find("Runtime error 005 at ") != std::string::npos);
  CHECK_EQ(ReadBytes(Join(dir, "C.FMT")), "read-only");
  // The listing also shows that no temporary file stays behind after the error.
  CHECK_EQ(Listing(dir), "C.FMT C.PAS ");
}

// Matching is over the long names only; hidden and system files are left
// out.
void Wildcards() {
  const std::string dir = CaseDir("wild");
  for (const char* name : {"e.pas", "hid.pas", "sys.pas", "longername.pas"})
    WriteBytes(Join(dir, name), "Begin");
  SetFileAttributesW(W(Join(dir, "hid.pas")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(W(Join(dir, "sys.pas")).c_str(), FILE_ATTRIBUTE_SYSTEM);
  RunResult r = Recaser(dir, {"*"});
  // Comparing the complete output shows that hid.pas and sys.pas were not even mentioned.
  CHECK_EQ(r.out, Converted(Join(dir, "e.pas"), 0) + Converted(Join(dir, "longername.pas"), 0));
  // The 8.3 name LONGER~1.PAS is no name of ours.
  r = Recaser(dir, {"LONGER~1.PAS"});
  CHECK_NUM(r.exit_code, 1);
  CHECK(!Exists(Join(dir, "hid.FMT")) && !Exists(Join(dir, "sys.FMT")));
}

// Paths far beyond the 260 characters of MAX_PATH are carried whole.
void LongPaths() {
  const std::string dir = CaseDir("long");
  std::string deep = dir;
  std::string relative;
  // Six levels of 60 letters and a separator add 366 characters to the case directory, well over
  // the limit of 260.
  for (int i = 0; i < 6; ++i) {
    const std::string part = std::string(60, static_cast<char>('a' + i));
    deep = Join(deep, part);
    relative += part + "\\";
    CreateDirectoryW((L"\\\\?\\" + W(deep)).c_str(), nullptr);
  }
  const std::string source = Join(deep, "LONG.PAS");
  const HANDLE h = CreateFileW((L"\\\\?\\" + W(source)).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, "BEGIN end.", 10, &written, nullptr);
  CloseHandle(h);
  // The argument has 370 characters and no prefix; the path in the expected message has none
  // either.
  RunResult r = Recaser(dir, {relative + "long"});
  CHECK_NUM(r.exit_code, 0);
  CHECK_EQ(r.out, Converted(source, 0));
  CHECK_EQ(ReadBytes("\\\\?\\" + Join(deep, "LONG.FMT")), "begin end.");
}

// A shipped list is looked for beside RECASER.EXE first, then in
// ..\share\recaser.
void WordListsBesideTheExecutable() {
  const std::string dir = CaseDir("lists");
  const std::string bin = Join(dir, "bin");
  const std::string share = Join(dir, "share");
  for (const std::string& d : {bin, share, Join(share, "recaser")}) MakeDirectory(d);
  const std::string exe = Join(bin, "RECASER.EXE");
  // A copy is used so that the test decides what lies beside the program and in ..\share\recaser.
  CopyTo(g_recaser, exe);
  const std::string fpc = ReadBytes(Join(g_source_dir, "data\\fpc.txt"));
  WriteBytes(Join(dir, "S.PAS"), "VAR L: TSTRINGLIST;\r\n");
  // In the last row the list beside the program spells TStringLIST, unlike the installed one, so
  // the output tells which of the two was used.
  struct Row {
    const char* what;
    std::string beside, installed;  // the fpc.txt of each place; empty: none
    std::string expected;
  } rows[] = {
      {"beside", fpc, "", "var L: TStringList;\r\n"},
      {"installed", "", fpc, "var L: TStringList;\r\n"},
      {"beside first", "var\r\nTStringLIST\r\n", fpc, "var L: TStringLIST;\r\n"},
  };
  for (const Row& row : rows) {
    g_case = std::string("WordListsBesideTheExecutable, ") + row.what;
    // Each row starts without either list and without S.FMT, so nothing from the row before can
    // make it pass.
    RemoveTree(Join(bin, "fpc.txt"));
    RemoveTree(Join(share, "recaser\\fpc.txt"));
    if (!row.beside.empty()) WriteBytes(Join(bin, "fpc.txt"), row.beside);
    if (!row.installed.empty()) WriteBytes(Join(share, "recaser\\fpc.txt"), row.installed);
    RemoveTree(Join(dir, "S.FMT"));
    const RunResult r = Recaser(dir, {"--words", "fpc", "S"}, exe);
    CHECK_NUM(r.exit_code, 0);
    CHECK_EQ(ReadBytes(Join(dir, "S.FMT")), row.expected);
  }
  g_case = "WordListsBesideTheExecutable";
  // With neither list in place the run must fail and write no output file.
  RemoveTree(Join(bin, "fpc.txt"));
  RemoveTree(Join(share, "recaser\\fpc.txt"));
  RemoveTree(Join(dir, "S.FMT"));
  const RunResult r = Recaser(dir, {"--words", "fpc", "S"}, exe);
  CHECK_NUM(r.exit_code, 1);
  CHECK_EQ(r.out,
           "Can not find the word list \"fpc\" beside RECASER.EXE or in ..\\share\\recaser.\r\n");
  CHECK(!Exists(Join(dir, "S.FMT")));
}

// The language server through pipes: the answers' framing is byte for
// byte (binary standard streams), and a CR LF document with a non-ASCII
// character before a word gets the right edit.
std::string Framed(const std::string& body) {
  // The length counts the bytes of the body, without the header and the blank line.
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void LanguageServerRoundTrip() {
  const std::string dir = CaseDir("lsp");
  const std::string input = Join(dir, "input.txt");
  // The whole session is written ahead and given as standard input, so the test needs no exchange
  // in step: the server reads message after message up to "exit".
  WriteBytes(
      input,
      Framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})") +
          Framed(R"({"jsonrpc":"2.0","method":"initialized","params":{}})") +
          Framed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{)"
                 R"("textDocument":{"uri":"file:///C:/work/A.PAS","languageId":"pascal",)"
                 R"("version":1,"text":"PROGRAM A;\r\n{ \u00fc } BEGIN END.\r\n"}}})") +
          Framed(R"({"jsonrpc":"2.0","id":2,"method":"textDocument/formatting","params":{)"
                 R"("textDocument":{"uri":"file:///C:/work/A.PAS"},"options":{}}})") +
          Framed(R"({"jsonrpc":"2.0","id":3,"method":"shutdown"})") +
          Framed(R"({"jsonrpc":"2.0","method":"exit"})"));
  RunOptions options;
  options.cwd = dir;
  options.input_file = input;
  const RunResult r = Run(g_recaser, {"--lsp"}, options);
  CHECK_NUM(r.exit_code, 0);
  CHECK(r.out.rfind("Content-Length: ", 0) == 0);
  const std::string edits =
      R"({"jsonrpc":"2.0","id":2,"result":[{"range":{"start":{"line":0,"character":0},)"
      R"("end":{"line":0,"character":7}},"newText":"program"},{"range":{"start":{"line":1,)"
      R"("character":6},"end":{"line":1,"character":15}},"newText":"begin end"}]})";
  CHECK(r.out.find(Framed(edits)) != std::string::npos);
  // The reply to "shutdown" is 38 bytes long and must be the last output, so "exit" adds nothing.
  // The size is tested first because compare throws if its start lies beyond the end.
  CHECK(r.out.size() >= 38 &&
        r.out.compare(r.out.size() - 38, 38, R"({"id":3,"jsonrpc":"2.0","result":null})") == 0);
}

// `variable` names a drive or share that run.sh made of the directory
// `above` + "\\" + its last name.
void SettingsStopAtTheRoot(const char* variable, const std::string& above) {
  const char* name = std::getenv(variable);
  // Without the variable the check is passed over silently, so the tests also run where no such
  // drive or share was set up.
  if (name == nullptr) return;
  const std::string root = std::string(name) + "\\";
  if (!Exists(root)) return Fail(root + " is not there", __LINE__);
  const std::string source = "begin end.\r\n";
  // This value is invalid on purpose: a search that went past the root would read it and end in an
  // error, as the bad file in SettingsFiles does, instead of exit code 0.
  WriteBytes(Join(g_scratch, above + "\\recaser.toml"), "[case]\nreserved = \"nonsense\"\n");
  WriteBytes(root + "d.pas", source);
  RunOptions options;
  options.cwd = Join(g_scratch, above);
  RunResult r = Run(g_recaser, {"--in-place", root + "d.pas"}, options);
  CHECK_NUM(r.exit_code, 0);
  CHECK_EQ(r.out, "");
  CHECK_EQ(ReadBytes(root + "d.pas"), source);
  // The root itself is looked at.
  WriteBytes(root + "recaser.toml", "[case]\nreserved = \"upper\"\n");
  r = Run(g_recaser, {"--in-place", root + "d.pas"}, options);
  CHECK_NUM(r.exit_code, 0);
  CHECK_EQ(ReadBytes(root + "d.pas"), "BEGIN END.\r\n");
}

void SettingsFiles() {
  const std::string dir = CaseDir("settings");
  MakeDirectory(Join(dir, "sub"));
  MakeDirectory(Join(dir, "sub\\gen"));
  MakeDirectory(Join(dir, "sub\\own"));
  WriteBytes(Join(dir, "recaser.toml"), "[case]\nreserved = \"upper\"\n");
  // This file is nearer to b.pas than the one in `dir`, so b.pas gets "Begin End." while a.pas
  // gets "BEGIN END.". Its pattern "GEN/" has to match the directory "gen" and keep c.pas
  // unchanged.
  WriteBytes(Join(dir, "sub\\own\\.recaser.toml"),
             "[case]\nreserved = \"first-upper\"\n[spelling]\nexclude = [\"GEN/\"]\n");
  const std::string source = "begin end.\r\n";
  WriteBytes(Join(dir, "sub\\a.pas"), source);
  WriteBytes(Join(dir, "sub\\own\\b.pas"), source);
  MakeDirectory(Join(dir, "sub\\own\\gen"));
  WriteBytes(Join(dir, "sub\\own\\gen\\c.pas"), source);
  RunOptions options;
  options.cwd = Join(dir, "sub");
  // The nearest file from each source; exclude patterns in either case and
  // with either separator.
  RunResult r = Run(g_recaser, {"--in-place", "a.pas", "own\\b.pas", "own/gen/c.pas"}, options);
  CHECK_NUM(r.exit_code, 0);
  CHECK_EQ(r.out, "");
  CHECK_EQ(ReadBytes(Join(dir, "sub\\a.pas")), "BEGIN END.\r\n");
  CHECK_EQ(ReadBytes(Join(dir, "sub\\own\\b.pas")), "Begin End.\r\n");
  CHECK_EQ(ReadBytes(Join(dir, "sub\\own\\gen\\c.pas")), source);
  r = Run(g_recaser, {"--quiet", "--show-settings", "own\\b.pas"}, options);
  // Compares only what comes before "Word list". If those words are absent, find gives npos and
  // the whole output is compared, which then fails visibly.
  CHECK_EQ(r.out.substr(0, r.out.find("Word list")),
           "File: own\\b.pas\nSwitches in force: -lr -fr -fr -xb -xd -xu -ep -db -s\n");
  CHECK(r.out.find("Settings file: own\\.recaser.toml\n") != std::string::npos);
  // A bad file stops the run before anything is converted.
  WriteBytes(Join(dir, "sub\\recaser.toml"), "[case]\nreserved = \"lowercase\"\n");
  r = Run(g_recaser, {"--in-place", "a.pas"}, options);
  CHECK_NUM(r.exit_code, 2);
  CHECK(r.out.find("recaser: recaser.toml:2:12: unknown case action \"lowercase\"") == 0);

  // The root of a drive, and of a UNC share, ends the search: what lies
  // above it on the host is never found.
  SettingsStopAtTheRoot("RECASER_TEST_DRIVE", "above-drive");
  SettingsStopAtTheRoot("RECASER_TEST_SHARE", "above-share");
}

// ---- Retable ----

struct RetableDirs {
  // work is the current directory of the runs, prog holds the program's copy, and p1 and p2 serve
  // as PATH entries: one directory for each place that is searched.
  std::string root, work, prog, p1, p2;
  std::string retable;
};

RetableDirs MakeRetableDirs(const std::string& name) {
  RetableDirs d;
  d.root = CaseDir(name);
  d.work = Join(d.root, "work");
  d.prog = Join(d.root, "prog");
  d.p1 = Join(d.root, "p1");
  d.p2 = Join(d.root, "p2");
  for (const std::string* dir : {&d.work, &d.prog, &d.p1, &d.p2}) MakeDirectory(*dir);
  d.retable = Join(d.prog, "retable.exe");
  // Run from its own directory, the copy finds beside it only what a case puts there.
  CopyTo(g_retable, d.retable);
  return d;
}

RunResult Retable(const RetableDirs& d, const std::vector<std::string>& args,
                  const std::string& path_list) {
  RunOptions options;
  options.cwd = d.work;
  // PATH is replaced even when path_list is empty, so files on the tester's own PATH cannot be
  // found by chance.
  options.set_path = true;
  options.path_list = path_list;
  RunResult r = Run(d.retable, args, options);
  const std::string banner = RetableBanner();
  CHECK_EQ(r.out.substr(0, banner.size()), banner);
  if (r.out.compare(0, banner.size(), banner) == 0) r.out.erase(0, banner.size());
  return r;
}

std::string WordList() { return ReadBytes(Join(g_source_dir, "data\\RECASER.TXT")); }

// Retable patches a copy of recaser.exe, which then converts with the new
// defaults; the file keeps its size.
void RetablePatchesACopy() {
  RetableDirs d = MakeRetableDirs("retable");
  WriteBytes(Join(d.work, "RECASER.TXT"), WordList());
  const std::string copy = Join(d.work, "recaser.exe");
  CopyTo(g_recaser, copy);
  const std::string before = ReadBytes(copy);
  // A file name is no switch: nothing is read or written.
  RunOptions options;
  options.cwd = d.work;
  // Calls Run directly because this error comes without the banner, which Retable would insist on.
  RunResult r = Run(d.retable, {"-u", "mywords.txt"}, options);
  CHECK_NUM(r.exit_code, 2);
  CHECK_EQ(r.out,
           "retable: \"mywords.txt\" is not a switch; a word list is given with --words FILE\n"
           "Try 'retable --help'.\n");
  // Uses CHECK instead of CHECK_EQ, so a difference does not print two whole executables.
  CHECK(ReadBytes(copy) == before);
  r = Retable(d, {"-u", "/ep"}, "");
  CHECK_NUM(r.exit_code, 0);
  CHECK(r.out.rfind("Identifier file   : " + Join(d.work, "RECASER.TXT") + "\r\n" +
                        "Recaser executable : " + Join(d.work, "RECASER.EXE") + "\r\n\r\n",
                    0) == 0);
  const std::string end = "RECASER.EXE has been configured : 61467 bytes written.\r\n";
  // The size test keeps the subtraction from wrapping around when the output is shorter than the
  // expected ending.
  CHECK(r.out.size() >= end.size() &&
        r.out.compare(r.out.size() - end.size(), end.size(), end) == 0);
  const std::string after = ReadBytes(copy);
  CHECK_NUM(static_cast<long long>(after.size()), static_cast<long long>(before.size()));
  CHECK(after != before);
  CHECK_EQ(Listing(d.work), "RECASER.TXT recaser.exe ");
  WriteBytes(Join(d.work, "T.PAS"), "begin writeln (* writeln *) end.");
  // No switches are given, so the capitals, also inside the comment, can come only from the
  // defaults patched into the copy.
  r = Recaser(d.work, {"t"}, copy);
  CHECK_NUM(r.exit_code, 0);
  CHECK_EQ(ReadBytes(Join(d.work, "T.FMT")), "BEGIN WRITELN (* WRITELN *) END.");
}

// The search: current directory, the program's own directory, then PATH
// with ";" between entries and empty entries skipped.
void RetableLocatesItsFiles() {
  RetableDirs d = MakeRetableDirs("locate");
  // Nothing is in place yet, and the message names the word list, so that is looked for before the
  // executable. The steps below add one file at a time.
  RunResult r = Retable(d, {}, d.p1 + ";;" + d.p2);
  CHECK_NUM(r.exit_code, 1);
  CHECK_EQ(r.out, "Can not find identifier file RECASER.TXT - must be in current directory.\r\n");
  // Put into the last PATH entry, behind an empty one, so the search has to get past both p1 and
  // the gap to find it.
  WriteBytes(Join(d.p2, "RECASER.TXT"), WordList());
  r = Retable(d, {}, d.p1 + ";;" + d.p2 + ";");
  CHECK_NUM(r.exit_code, 1);
  CHECK_EQ(r.out,
           "Can not find Recaser executable file RECASER.EXE - must be in current directory.\r\n");
  // Placed beside retable and not in the current directory, which tests the second place of the
  // search.
  CopyTo(g_recaser, Join(d.prog, "RECASER.EXE"));
  r = Retable(d, {}, d.p1 + ";;" + d.p2 + ";");
  CHECK_NUM(r.exit_code, 0);
  CHECK(r.out.rfind("Identifier file   : " + Join(d.p2, "RECASER.TXT") + "\r\n" +
                        "Recaser executable : " + Join(d.prog, "RECASER.EXE") + "\r\n",
                    0) == 0);
}

// A running recaser.exe, or a read-only one, cannot be opened for writing:
// error 5, and the file stays as it was.
void RetableRefusesABusyExecutable() {
  RetableDirs d = MakeRetableDirs("busy");
  WriteBytes(Join(d.work, "RECASER.TXT"), WordList());
  const std::string copy = Join(d.work, "RECASER.EXE");
  CopyTo(g_recaser, copy);
  const std::string before = ReadBytes(copy);
  const std::string denied =
      "I/O error number 5 while opening for write access \r\n"
      "File access denied.\r\n"
      "Runtime error 005 at opening for write access " +
      copy + ".\r\n";
  const std::string refusal =
      denied +
      "This recaser cannot be changed. Leave it as it is and use one of:\r\n"
      "  retable --output %USERPROFILE%\\RECASER.EXE   a configured copy of your own\r\n"
      "  recaser --words FILE                         a word list for one run\r\n"
      "  recaser.toml                                 a project's settings, beside its sources\r\n";
  PROCESS_INFORMATION running{};
  RunOptions options;
  options.cwd = d.work;
  // A suspended process keeps its executable in use without running any of its code, so it can
  // neither finish early nor convert anything while retable tries to write.
  options.flags = CREATE_SUSPENDED;
  options.keep = &running;
  // The result is ignored: with `keep` set it has no output or exit code, and the handles arrive
  // in `running`.
  Run(copy, {"x"}, options);
  RunResult r = Retable(d, {}, "");
  TerminateProcess(running.hProcess, 0);
  // Termination is not immediate, so the wait makes sure that the process is gone before the file
  // is read again below.
  WaitForSingleObject(running.hProcess, INFINITE);
  CloseHandle(running.hProcess);
  CloseHandle(running.hThread);
  CHECK_NUM(r.exit_code, 5);
  CHECK(r.out.size() >= refusal.size() &&
        r.out.compare(r.out.size() - refusal.size(), refusal.size(), refusal) == 0);
  // Adds nothing to the verdict, but prints the full text when the output is too short to hold the
  // refusal.
  if (r.out.size() < refusal.size()) CHECK_EQ(r.out, refusal);
  CHECK(ReadBytes(copy) == before);

  // Named as the output of a configured copy, it is refused the same way
  // (without the hint, which names --output).
  Run(copy, {"x"}, options);
  r = Retable(d, {"--output", "RECASER.EXE"}, "");
  // `running` now holds the second process; the handles of the first were closed before it was
  // overwritten.
  TerminateProcess(running.hProcess, 0);
  WaitForSingleObject(running.hProcess, INFINITE);
  CloseHandle(running.hProcess);
  CloseHandle(running.hThread);
  CHECK_NUM(r.exit_code, 5);
  // Output that ends with the denial has no hint after it.
  CHECK(r.out.size() >= denied.size() &&
        r.out.compare(r.out.size() - denied.size(), denied.size(), denied) == 0);
  CHECK(ReadBytes(copy) == before);

  // No process uses the file any more, so here the attribute alone has to cause the refusal.
  SetFileAttributesW(W(copy).c_str(), FILE_ATTRIBUTE_READONLY);
  r = Retable(d, {}, "");
  CHECK_NUM(r.exit_code, 5);
  CHECK(r.out.find(refusal) != std::string::npos);
  CHECK(ReadBytes(copy) == before);
  SetFileAttributesW(W(copy).c_str(), FILE_ATTRIBUTE_NORMAL);
  CHECK_EQ(Listing(d.work), "RECASER.EXE RECASER.TXT ");
}

}  // namespace

// Takes wide arguments so that paths outside the ANSI code page arrive intact. Returns 2 for wrong
// usage, 1 if any check failed, else 0.
int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::printf("usage: windows_cli_tests RECASER.EXE RETABLE.EXE SOURCE_DIR SCRATCH_DIR\n");
    return 2;
  }
  g_recaser = U(argv[1]);
  g_retable = U(argv[2]);
  g_source_dir = U(argv[3]);
  g_scratch = U(argv[4]);
  MakeDirectory(g_scratch);
  std::vector<std::pair<std::string, std::function<void()>>> cases;
  // Each lambda holds its own copy of the case, because it runs after this loop variable is gone.
  for (const cli_cases::Case& c : cli_cases::AllCases())
    cases.emplace_back(c.name, [c] { SharedCase(c); });
  // A new test function runs only once it is entered here. These cases come after the shared ones.
  const std::pair<const char*, void (*)()> own[] = {
      {"SlashStartsASwitch", SlashStartsASwitch},
      {"PathForms", PathForms},
      {"ReadOnlyOutput", ReadOnlyOutput},
      {"Wildcards", Wildcards},
      {"LongPaths", LongPaths},
      {"SettingsFiles", SettingsFiles},
      {"WordListsBesideTheExecutable", WordListsBesideTheExecutable},
      {"LanguageServerRoundTrip", LanguageServerRoundTrip},
      {"RetablePatchesACopy", RetablePatchesACopy},
      {"RetableLocatesItsFiles", RetableLocatesItsFiles},
      {"RetableRefusesABusyExecutable", RetableRefusesABusyExecutable},
  };
  for (const auto& [name, run] : own) cases.emplace_back(name, run);
  for (const auto& [name, run] : cases) {
    g_case = name;
    const int before = g_failures;
    run();
    std::printf("%s %s\n", g_failures == before ? "ok  " : "FAIL", name.c_str());
    // Flushed after each case, so the finished results are visible even if a later case hangs or
    // crashes.
    std::fflush(stdout);
  }
  std::printf("%d checks, %d failed\n", g_checks, g_failures);
  return g_failures == 0 ? 0 : 1;
}
