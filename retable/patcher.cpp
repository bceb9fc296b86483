#include "retable/patcher.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string_view>

#include "retable/io_errors.h"
#include "shared/buffer_search.h"
#include "shared/file_system.h"
#include "shared/platform.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace retable {
namespace {

// Built at run time so that retable's own code does not carry the seven
// bytes as one block.
std::array<std::uint8_t, shared::kSignatureLength> SignatureBytes() {
  std::array<std::uint8_t, shared::kSignatureLength> bytes{};
  bytes.front() = shared::kSignatureFrame;
  for (std::size_t i = 0; i + 2 < bytes.size(); ++i)
    bytes[i + 1] = static_cast<std::uint8_t>(shared::kSignatureLetters[i]);
  bytes.back() = shared::kSignatureFrame;
  return bytes;
}

std::string Location(IoOperation operation, const std::string& name) {
  return std::string(IoOperationText(static_cast<std::uint8_t>(operation))) + name;
}

}  // namespace

std::optional<std::size_t> FindPatchArea(std::span<const std::uint8_t> image) {
  const auto signature = SignatureBytes();
  const std::size_t found = shared::SearchBuffer(signature, image);
  // `found` is 1-based, so the record starts at index found - 2.
  if (found < 2) return std::nullopt;
  const std::size_t offset = found - 2;
  if (image.size() - offset < shared::kRecordSize) return std::nullopt;
  return offset;
}

PatchResult PatchImage(std::span<std::uint8_t> image,
                       std::span<const std::uint8_t, shared::kRecordSize> record) {
  const std::optional<std::size_t> offset = FindPatchArea(image);
  if (!offset) return PatchResult::NoPatchArea;
  const auto area = image.subspan(*offset, shared::kRecordSize);
  // Capacities, not used sizes: the whole record is copied whatever it holds.
  if (shared::GetField(area, shared::Field::Capacity) <
      shared::GetField(record, shared::Field::Capacity)) {
    return PatchResult::AreaTooSmall;
  }
  std::copy(record.begin(), record.end(), area.begin());
  return PatchResult::Patched;
}

shared::Status PatchExecutable(int fd, const std::string& file_name,
                               std::span<const std::uint8_t, shared::kRecordSize> record,
                               shared::Reporter& reporter, shared::FileSystem& files,
                               const std::string& output) {
  using shared::Status;
  const std::string name(kExecutableName);
  // The executable is closed once it is loaded, before a new file takes its
  // place: Windows cannot replace a file that is open.
  struct Closer {
    shared::FileSystem& files;
    int fd;
    ~Closer() {
      if (fd >= 0) files.CloseFile(fd);
    }
  } closer{files, fd};
  const long long size = shared::FileSize(fd);
  if (size < 0)
    return Status::IoError(static_cast<int>(-size), Location(IoOperation::Reading, file_name));
  // Refusals are written straight over an open progress line, as retable
  // has always shown them.
  if (static_cast<unsigned long long>(size) > kMaxExecutableSize)
    return Status::Refusal(name + " is too large, perhaps you have a newer version of it.");

  const std::size_t capacity = static_cast<std::size_t>(size);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[capacity]);
  if (!buffer) return Status::Refusal("There is not enough memory to load " + name + ".");
  std::size_t loaded = 0;
  while (loaded < capacity) {
    const long long n = shared::ReadSome(fd, buffer.get() + loaded, capacity - loaded);
    if (n < 0)
      return Status::IoError(static_cast<int>(-n), Location(IoOperation::Reading, file_name));
    if (n == 0) break;
    loaded += static_cast<std::size_t>(n);
  }
  const std::span<std::uint8_t> image(buffer.get(), loaded);
  const long mode = shared::PermissionBits(fd);
  closer.fd = -1;
  Status status = ReportIoError(files.CloseFile(fd), IoOperation::Closing, file_name, reporter);
  if (!status.ok()) return status;

  switch (PatchImage(image, record)) {
    case PatchResult::Patched:
      break;
    case PatchResult::NoPatchArea:
      return Status::Fatal("Can not find patch area in " + name + ".");
    case PatchResult::AreaTooSmall:
      return Status::Fatal("Patch area in " + name + " too small to hold this identifier table.");
  }

  // The old file stays in place, untouched, until the new one is complete.
  const std::string target = files.ResolveLinks(output.empty() ? file_name : output);
  shared::UnfinishedFile replacement(files);
  // A configured copy at a new path gets the executable's permission bits
  // (under the umask); a replaced file keeps its own.
  status = ReportIoError(replacement.Create(target, mode), IoOperation::OpeningForWrite, target,
                         reporter);
  if (!status.ok()) return status;
  int error = replacement.Write(image.data(), image.size());
  if (error != 0) return Status::IoError(error, Location(IoOperation::Writing, target));
  error = replacement.Close();
  if (error != 0) return Status::IoError(error, Location(IoOperation::Closing, target));
  error = replacement.Replace();
  if (error != 0) return Status::IoError(error, "replacing " + target);

  shared::Console& out = reporter.console();
  if (output.empty()) {
    out.Write(name);
    out.Write(" has been configured : ");
  } else {
    out.Write("Configured copy of ");
    out.Write(name);
    out.Write(" written to ");
    out.Write(output);
    out.Write(" : ");
  }
  out.WriteNumber(static_cast<long long>(shared::kRecordSize));
  out.Write(" bytes written.");
  out.WriteLineEnd();
  out.Flush();
  reporter.set_progress_pending(false);
  return {};
}

}  // namespace retable
