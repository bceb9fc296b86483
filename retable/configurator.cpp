#include "retable/configurator.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "retable/identifier_reader.h"
#include "retable/io_errors.h"
#include "retable/locator.h"
#include "retable/options.h"
#include "retable/patcher.h"
#include "shared/console.h"
#include "shared/error_numbers.h"
#include "shared/file_system.h"
#include "shared/identifier_table.h"
#include "shared/platform.h"
#include "shared/reporter.h"
#include "shared/settings.h"
#include "shared/status.h"
#include "shared/text_file.h"
#include "shared/version.h"
#include "shared/word_lists.h"

namespace retable {

std::string Banner() {
  std::string banner = "\r\nRetable version ";
  banner += shared::kVersion;
  banner += " - Recaser configuration program, ";
  banner += shared::kMakersNotice;
  banner += "\r\n";
  banner += shared::kBannerRule;
  banner += "\r\n\nTokenizes RECASER.TXT into ";
  banner += kExecutableName;
  banner += " . . . \r\n\r\n";
  return banner;
}

namespace {

using shared::Status;

// As recaser's exit code for a result that could not be written.
constexpr int kExitHelpNotWritten = 3;

constexpr char kIdentifierFileName[] = "RECASER.TXT";

std::string FullName(const std::string& located) {
  const std::string current = shared::CurrentDirectory();
  // Without a known current directory the name is opened as found.
  return current.empty() ? located : shared::ExpandPath(located, current);
}

// Links to the output are followed, as to the executable configured in
// place, a dangling one to the file it names. A file that --output replaces
// must be one the executable configured in place could be: one that opens
// for writing, which a running executable or a read-only file does not, the
// located executable itself included.
Status CheckOutputWritable(const std::string& output, shared::Reporter& reporter,
                           shared::FileSystem& files) {
  const std::string target = files.ResolveLinks(output);
  // A link still (a loop) is refused as opening it is.
  if (files.LookAtOutput(target).kind == shared::OutputTarget::Kind::None) return {};
  int fd = -1;
  const int error = files.OpenForUpdate(target, &fd);
  if (error == 0) return ReportIoError(files.CloseFile(fd), IoOperation::Closing, target, reporter);
  return ReportIoError(error, IoOperation::OpeningForWrite, target, reporter);
}

// The word list and the executable to configure, as full names. The
// messages name only the current directory, as they always have, though the
// program's directory, PATH and the installed data are searched too.
Status LocateFiles(const RetableOptions& options, std::string& identifier_file,
                   std::string& executable_file) {
  if (options.words.empty()) {
    identifier_file = LocateFile(kIdentifierFileName, /*installed_data=*/true);
    if (identifier_file.empty())
      return Status::Refusal(
          "Can not find identifier file RECASER.TXT - must be in current directory.");
  } else {
    identifier_file = shared::LocateWordList(options.words);
    if (identifier_file.empty() || !shared::FileExists(identifier_file)) {
      return Status::Refusal("Can not find the word list \"" +
                             (identifier_file.empty() ? options.words : identifier_file) + "\".");
    }
  }
  identifier_file = FullName(identifier_file);
  executable_file = LocateFile(kExecutableName);
  if (executable_file.empty()) {
    return Status::Refusal(std::string("Can not find Recaser executable file ") + kExecutableName +
                           " - must be in current directory.");
  }
  executable_file = FullName(executable_file);
  return {};
}

// Opens the executable for what the run does with it, and checks that the
// output of --output may be replaced; `fd` is open when the answer is ok.
Status OpenExecutable(const std::string& executable_file, const RetableOptions& options,
                      shared::Reporter& reporter, shared::FileSystem& files, int& fd) {
  // A configured copy needs the executable only for reading, so an
  // installed one that only root may change can serve as its model.
  const int open_error = options.output.empty()
                             ? files.OpenForUpdate(executable_file, &fd)
                             : files.OpenForReading(executable_file, &fd, nullptr, nullptr);
  IoOperation operation = IoOperation::OpeningForRead;
  if (open_error == shared::dos::kAccessDenied && options.output.empty()) {
    // Name the access that was refused: when reading is allowed, it was
    // writing (a read-only or running executable).
    int reader = -1;
    if (files.OpenForReading(executable_file, &reader, nullptr, nullptr) == 0) {
      files.CloseFile(reader);
      operation = IoOperation::OpeningForWrite;
    }
  }
  Status status = ReportIoError(open_error, operation, executable_file, reporter);
  if (!status.ok()) return status;
  if (!options.output.empty()) {
    status = CheckOutputWritable(FullName(options.output), reporter, files);
    if (!status.ok()) {
      files.CloseFile(fd);
      return status;
    }
  }
  return {};
}

Status Configure(std::span<const std::string> switches, const RetableOptions& options,
                 shared::Reporter& reporter, shared::FileSystem& files, bool& help) {
  shared::Console& out = reporter.console();
  std::vector<std::uint8_t> record(shared::kRecordSize);
  shared::InitIdentifierTable(record);
  shared::ConversionSettings settings = shared::ReadSettings(record);
  for (const std::string& text : switches) {
    const shared::SwitchOutcome outcome = shared::ApplySwitch(text, settings);
    shared::ReportBadSwitch(outcome, out);
    out.Flush();
    if (outcome.result == shared::SwitchResult::Help) {
      help = true;
      return reporter.ConsoleStatus();
    }
  }
  shared::WriteSettings(record, settings);

  std::string identifier_file;
  std::string executable_file;
  Status status = LocateFiles(options, identifier_file, executable_file);
  if (!status.ok()) return status;

  out.Write("Identifier file   : ");
  out.Write(shared::PrintableName(identifier_file));
  out.WriteLineEnd();
  out.Write("Recaser executable : ");
  out.Write(shared::PrintableName(executable_file));
  out.WriteLineEnd();
  out.WriteLineEnd();
  out.Flush();

  shared::TextInput identifiers;
  status = identifiers.OpenFile(identifier_file, files);
  if (!status.ok()) return status;
  status = ReadIdentifierFile(record, identifiers, reporter).status;
  if (!status.ok()) return status;

  int fd = -1;
  status = OpenExecutable(executable_file, options, reporter, files, fd);
  if (!status.ok()) return status;
  status = PatchExecutable(fd, executable_file, shared::RecordBytes(record), reporter, files,
                           options.output.empty() ? std::string() : FullName(options.output));
  if (!status.ok()) return status;
  // A classic command line keeps its console bytes; the summary belongs to
  // the runs that name their word list or their output.
  if (!options.output.empty() || !options.words.empty()) {
    out.Write("Stored switches: ");
    out.Write(shared::SettingsAsSwitches(settings));
    out.WriteLineEnd();
    out.Flush();
  }
  return reporter.ConsoleStatus();
}

// An executable that only its package manager may change, or one on a
// read-only file system.
bool CannotWrite(const Status& status) {
  if (status.kind() != Status::Kind::IoError) return false;
  if (status.exit_code() == shared::dos::kWriteProtected) return true;
  return status.exit_code() == shared::dos::kAccessDenied &&
         status.text().starts_with(
             IoOperationText(static_cast<std::uint8_t>(IoOperation::OpeningForWrite)));
}

void WriteCopyHint(shared::Console& out) {
  // A place of the user's own, in the platform's notation.
  const std::string copy = std::string("retable --output ") +
                           (shared::kDosRules ? "%USERPROFILE%\\" : "~/bin/") + kExecutableName;
  const std::pair<std::string, std::string_view> ways[] = {
      {copy, "a configured copy of your own"},
      {"recaser --words FILE", "a word list for one run"},
      {"recaser.toml", "a project's settings, beside its sources"},
  };
  out.Write("This recaser cannot be changed. Leave it as it is and use one of:\r\n");
  for (const auto& [command, what] : ways) {
    out.Write("  " + command + std::string(copy.size() + 3 - command.size(), ' '));
    out.Write(what);
    out.Write("\r\n");
  }
  out.FlushAll();
}

// Help or version text that could not be written whole fails the run as it
// fails recaser's: the reason on standard error and exit code 3, or the
// broken-pipe signal where a Unix tool dies of it.
int HelpOutputFailure(int error, shared::FileSystem& files) {
  if (error == 0) return 0;
  if (error == shared::dos::kDeviceWriteFault && shared::BrokenPipeEndsQuietly())
    shared::EndByBrokenPipe();
  shared::Console err(2, files);
  err.Write("retable: standard output: ");
  err.Write(shared::dos::UnixErrorText(error));
  err.Write("\n");
  err.FlushAll();
  return kExitHelpNotWritten;
}

}  // namespace

int RunRetable(int argc, char** argv, shared::FileSystem& files) {
  // Long options are answered before anything is read or changed.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const RetableCommandLine line = ParseRetableCommandLine(args, [](std::string_view argument) {
    const std::string path(argument);
    return shared::FileExists(path) || shared::IsDirectory(path);
  });
  if (!line.error.empty() || line.options.help || line.options.version) {
    const bool usage_error = !line.error.empty();
    shared::Console channel(usage_error ? 2 : 1, files);
    if (!usage_error && shared::g_process.output_closed_at_start) channel.TreatAsClosed();
    if (usage_error) {
      channel.Write("retable: " + line.error + "\nTry 'retable --help'.\n");
    } else if (line.options.help) {
      channel.Write(RetableHelpText());
    } else {
      channel.Write("retable ");
      channel.Write(shared::kVersion);
      channel.Write("\n");
    }
    const int error = channel.FlushAll();
    return usage_error ? 2 : HelpOutputFailure(error, files);
  }

  shared::Console console(1, files);
  shared::Reporter reporter(console);
  console.Write(Banner());
  console.Flush();
  bool help = false;
  const Status status = Configure(line.switches, line.options, reporter, files, help);
  if (!status.ok()) {
    const int code = reporter.Fail(status);
    if (line.options.output.empty() && CannotWrite(status)) WriteCopyHint(console);
    return code;
  }
  if (help) {
    shared::ShowHelp(console);
    return HelpOutputFailure(console.FlushAll(), files);
  }
  const int code = reporter.Fail(reporter.ConsoleStatus());
  if (console.FlushAll() != 0) return reporter.Fail(reporter.ConsoleStatus());
  return code;
}

}  // namespace retable
