#include "retable/configurator.h"

#include <cstdint>
#include <string>
#include <vector>

#include "retable/identifier_reader.h"
#include "retable/io_errors.h"
#include "retable/locator.h"
#include "retable/patcher.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/platform.h"
#include "shared/settings.h"
#include "shared/text_file.h"

namespace retable {

const std::string_view kBanner =
    "\r\n"
    "Retable version 2.2 - Recaser configuration program, (c) 2026 The Recaser authors\r\n"
    "-------------------------------------------------------------------------------\r\n\n"
    "Tokenizes RECASER.TXT into recaser . . . \r\n"
    "\r\n";

namespace {

constexpr char kIdentifierFileName[] = "RECASER.TXT";

// The message names only the current directory, as it always has, though
// the program's directory and PATH are searched too.
[[noreturn]] void NotFound(std::string_view message) {
  shared::Console& out = shared::StdOut();
  out.Write(message);
  out.WriteLineEnd();
  out.Flush();
  shared::StopProgram(1);
}

std::string FullName(const std::string& located) {
  const std::string current = shared::CurrentDirectory();
  // Without a known current directory the name is opened as found.
  return current.empty() ? located : shared::ExpandPath(located, current);
}

}  // namespace

int RunRetable(int argc, char** argv) {
  shared::InstallHeapFailureHandler();
  shared::Console& out = shared::StdOut();
  out.Write(kBanner);
  out.Flush();

  std::vector<std::uint8_t> record(shared::kRecordSize);
  shared::InitIdentifierTable(record);
  shared::ConversionSettings settings = shared::ReadSettings(record);
  for (int i = 1; i < argc; ++i) {
    const shared::SwitchResult result = shared::ApplySwitch(argv[i], settings, out);
    out.Flush();
    if (result == shared::SwitchResult::Help) shared::ShowHelp();
  }
  shared::WriteSettings(record, settings);

  std::string identifier_file = LocateFile(kIdentifierFileName, /*installed_data=*/true);
  if (identifier_file.empty())
    NotFound("Can not find identifier file RECASER.TXT - must be in current directory.");
  identifier_file = FullName(identifier_file);
  std::string executable_file = LocateFile(kExecutableName);
  if (executable_file.empty()) {
    NotFound(std::string("Can not find Recaser executable file ") + kExecutableName +
             " - must be in current directory.");
  }
  executable_file = FullName(executable_file);

  out.Write("Identifier file   : ");
  out.Write(identifier_file);
  out.WriteLineEnd();
  out.Write("Recaser executable : ");
  out.Write(executable_file);
  out.WriteLineEnd();
  out.WriteLineEnd();
  out.Flush();

  shared::TextInput identifiers;
  identifiers.OpenFile(identifier_file);
  ReadIdentifierFile(record, identifiers);

  int fd = -1;
  ReportIoError(shared::OpenForUpdate(executable_file, &fd), IoOperation::OpeningForRead,
                executable_file);
  PatchExecutable(fd, executable_file, shared::RecordBytes(record));
  ReportIoError(shared::CloseFile(fd), IoOperation::Closing, executable_file);
  identifiers.Close();
  out.FlushAll();
  return 0;
}

}  // namespace retable
