#include "recaser/driver.h"

#include <string>
#include <string_view>

#include "recaser/conversion.h"
#include "recaser/file_queue.h"
#include "recaser/scanner.h"
#include "recaser/working_table.h"
#include "shared/buffer_search.h"
#include "shared/console.h"
#include "shared/identifier_table.h"
#include "shared/platform.h"
#include "shared/settings.h"
#include "shared/text_file.h"

namespace recaser {
namespace {

constexpr std::string_view kTitle = "Recaser version 2.2 - Pascal source case converter";
constexpr std::string_view kMakersNotice = ", (c) 2026 The Recaser authors";

void WriteBanner(shared::Console& out) {
  out.WriteLineEnd();
  out.Write(kTitle);
  out.Write(kMakersNotice);
  out.WriteLineEnd();
  out.Write(std::string(79, '-'));
  out.Write("\r\n\n");
  out.Flush();
}

// An extension counts as lower case when it has letters and none upper case.
bool IsLowerCaseExtension(std::string_view extension) {
  bool lower = false;
  for (unsigned char c : extension) {
    if (c >= 'A' && c <= 'Z') return false;
    if (c >= 'a' && c <= 'z') lower = true;
  }
  return lower;
}

class Converter {
 public:
  Converter(std::span<const std::uint8_t> patch_area, shared::Console& out)
      : out_(out),
        settings_(shared::ReadSettings(patch_area)),
        converter_(table_, settings_, out),
        scanner_(input_, output_, converter_, settings_) {
    ReportQueueError(queue_.QueueInit(80));
    table_.Load(patch_area);
    scanner_.SetProgress(&Converter::Progress, this);
  }

  void HandleArgument(std::string_view argument) {
    if (!argument.empty() && (argument[0] == '-' || argument[0] == '/')) {
      if (shared::ApplySwitch(argument, settings_, out_) == shared::SwitchResult::Help)
        shared::ShowHelp();
      return;
    }
    ExpandFileSpec(argument);
  }

  bool AnyFileConverted() const { return any_file_converted_; }
  bool AnySpecMissed() const { return any_spec_missed_; }

 private:
  static void Progress(void* context, std::uint16_t count) {
    auto* self = static_cast<Converter*>(context);
    self->out_.Write(self->progress_text_);
    self->out_.Write("(");
    self->out_.WriteNumber(count);
    self->out_.Write(")\r");
    self->out_.Flush();
  }

  void CannotFind(std::string_view spec) {
    out_.Write("Can not find \"");
    out_.Write(spec);
    out_.Write("\" skipped.");
    out_.WriteLineEnd();
    out_.Flush();
    any_spec_missed_ = true;
  }

  void ExpandFileSpec(std::string_view argument) {
    if (argument.empty()) {
      CannotFind(argument);
      ConvertQueuedFiles();
      return;
    }
    const std::string expanded = shared::ExpandPath(argument, shared::CurrentDirectory());
    const std::size_t slash = expanded.rfind('/');
    const std::string directory = expanded.substr(0, slash + 1);
    std::string pattern = expanded.substr(slash + 1);
    if (pattern.find('.') == std::string::npos) pattern += ".PAS";
    const std::vector<std::string> names = shared::FindMatchingFiles(directory, pattern);
    if (names.empty()) CannotFind(directory + pattern);
    // Every match is queued before the first conversion, so outputs written
    // now are never picked up by the same argument.
    for (const std::string& name : names) ReportQueueError(queue_.QueueAdd(directory + name));
    ConvertQueuedFiles();
  }

  void ConvertQueuedFiles() {
    std::string name;
    while (queue_.QueueStatus() == QueueResult::NotEmpty) {
      ReportQueueError(queue_.QueueTake(name));
      const shared::SplitPath split = shared::SplitFileName(name);
      if (shared::LowerCopy(split.extension) == ".fmt") {
        out_.Write("Input file \"");
        out_.Write(name);
        out_.Write("\" has output extension ");
        out_.Write(".FMT");
        out_.Write(" - skipped.");
        out_.WriteLineEnd();
        out_.Flush();
        continue;
      }
      const std::string output_name =
          split.directory + split.name + (IsLowerCaseExtension(split.extension) ? ".fmt" : ".FMT");
      if (settings_.SkipExisting != 0 && shared::FileExists(output_name)) {
        out_.Write("Output file \"");
        out_.Write(output_name);
        out_.Write("\" exists - skipped.");
        out_.WriteLineEnd();
        out_.Flush();
        continue;
      }
      ConvertFile(name, output_name);
    }
  }

  void ConvertFile(const std::string& name, const std::string& output_name) {
    any_file_converted_ = true;
    scanner_.ResetLineCount();
    progress_text_ = "Converting " + name + " ";
    input_.OpenFile(name);
    output_.OpenFile(output_name);
    out_.Write(progress_text_);
    out_.Write("(0)\r");
    out_.Flush();
    out_.ProgressPending = true;
    scanner_.Run();
    // Conversion ends at a Ctrl-Z; it and every byte after it are kept.
    for (auto rest = input_.Peek(); !rest.empty(); rest = input_.Peek()) {
      output_.PutBytes(rest);
      input_.Consume(rest.size());
    }
    out_.Write(progress_text_);
    out_.Write("(");
    out_.WriteNumber(scanner_.LineCount());
    out_.Write(" lines)");
    out_.WriteLineEnd();
    out_.Flush();
    out_.ProgressPending = false;
    output_.Close();
    input_.Close();
  }

  shared::Console& out_;
  shared::ConversionSettings settings_;
  FileQueue queue_;
  WorkingTable table_;
  IdentifierConverter converter_;
  shared::TextInput input_;
  shared::TextOutput output_;
  SourceScanner scanner_;
  std::string progress_text_;
  bool any_file_converted_ = false;
  bool any_spec_missed_ = false;
};

}  // namespace

int RunRecaser(int argc, char** argv, std::span<const std::uint8_t> patch_area) {
  shared::InstallHeapFailureHandler();
  shared::Console& out = shared::StdOut();
  WriteBanner(out);
  if (argc <= 1) shared::ShowHelp();
  // The table comes from the executable file, which anyone can edit: a
  // damaged one is refused rather than read out of bounds.
  const std::string damage = shared::CheckTableRecord(patch_area);
  if (!damage.empty()) {
    shared::FatalStop("The identifier table inside recaser is damaged (" + damage +
                      "); configure recaser again with retable.");
  }
  Converter converter(patch_area, out);
  for (int i = 1; i < argc; ++i) converter.HandleArgument(argv[i]);
  if (!converter.AnyFileConverted()) {
    out.Write("Nothing to do!");
    out.WriteLineEnd();
    out.Flush();
  }
  out.FlushAll();
  return converter.AnySpecMissed() ? 1 : 0;
}

}  // namespace recaser
