/*
 * Converts one job at a time and hands the result to a sink that decides what becomes of it: an
 * output file, a list of changed names, a diff, a replacement in place or standard output.
 * JobConverter::Convert() gets the source, calls Begin() for a place to write, runs the conversion
 * into it and calls End() with the result. Sinks that need the whole converted text collect it in
 * memory and pass it to TakeChanged() only when it differs from the source. Failures go to the
 * shared outcomes_, and replacements in place are gathered in a batch that Finish() must complete.
 */
#include "recaser/job_sinks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "recaser/unified_diff.h"
#include "shared/error_numbers.h"

namespace recaser {
namespace {

using shared::Status;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Bytes::~Bytes() { std::free(data_); }

bool Bytes::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  void* grown = std::realloc(data_, capacity);
  // A failed realloc leaves the old block valid, so data_ and capacity_ stay as they were and the
  // bytes held are kept.
  if (grown == nullptr) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

bool Bytes::Append(const void* bytes, std::size_t size) {
  // Growth by half keeps many small appends cheap; when that much cannot be had, the exact size is
  // tried. With capacity 100 and 90 bytes held, adding 20 asks for 150 first, then for 110. size_
  // never exceeds capacity_, so the subtraction cannot wrap.
  if (size > capacity_ - size_ && !Reserve(std::max(size_ + size, capacity_ + capacity_ / 2)) &&
      !Reserve(size_ + size))
    return false;
  if (size > 0) std::memcpy(data_ + size_, bytes, size);
  size_ += size;
  return true;
}

Status ReadAll(shared::TextInput& input, Bytes& bytes) {
  const long long size = input.file_size();
  // The size only saves regrowing: the loop below reads until no chunk is left, whatever size was
  // told.
  if (size > 0 && !bytes.Reserve(static_cast<std::size_t>(size)))
    return Status::IoError(shared::dos::kNotEnoughMemory, input.name());
  for (auto chunk = input.Peek(); !chunk.empty(); chunk = input.Peek()) {
    if (!bytes.Append(chunk.data(), chunk.size()))
      return Status::IoError(shared::dos::kNotEnoughMemory, input.name());
    input.Consume(chunk.size());
  }
  return input.status();
}

void JobConverter::Convert(const Job& job, const SourceSetup& setup, const std::string_view* text,
                           JobSink& sink) {
  shared::TextInput input;
  // Declared out here because source becomes a view into it, which Begin(), the conversion and
  // End() all still use.
  Bytes read;
  std::string_view source;
  if (text != nullptr) {
    source = *text;
  } else if (sink.Streams()) {
    const Status status = input.OpenFile(job.input, files_);
    if (!status.ok()) return outcomes_.Failed(job.shown, status);
  } else {
    sink.BeforeReading(job.input);
    // Closed before the file is replaced: Windows renames no open file.
    shared::TextInput file;
    Status status = file.OpenFile(job.input, files_);
    if (status.ok()) status = ReadAll(file, read);
    if (!status.ok()) return outcomes_.Failed(job.shown, status);
    source = read.view();
  }
  shared::ByteSink* const output = sink.Begin(job, source);
  // Without a place to write the job ends here, and End() is not called.
  if (output == nullptr) return;
  // A streaming sink without ready text already has input open on the file; in the other cases the
  // conversion reads from memory.
  if (!sink.Streams() || text != nullptr) input.OpenMemory(AsBytes(source));
  const ConversionResult result =
      ConvertText(input, *output, sink.SinkName(job), *setup.table, setup.settings, reporter_, {},
                  setup.declarations->OwnSpellingsOf(job.input), setup.keep);
  sink.End(job, source, result);
}

// Joins the directory part of the name shown to the file name of the output: `src/a.pas` with
// `/work/out/a.fmt` gives `src/a.fmt`.
std::string OutputShown(const std::string& name, const std::string& output) {
  return name.substr(0, shared::NameStart(name)) + output.substr(shared::NameStart(output));
}

Turn JobSink::TurnOf(const Job& job, bool skip_existing, WrittenOutputs& written) {
  // The probe answers that no output exists, as sinks using this version have no output file of
  // their own to look for.
  return DecideTurn(job, skip_existing, written, [](const std::string&) { return false; });
}

Turn FmtFileSink::TurnOf(const Job& job, bool skip_existing, WrittenOutputs& written) {
  // Cleared first, since DecideTurn() may not call the probe, and Begin() must not get the target
  // of an earlier job. What the probe finds is kept, which saves Begin() a second look at the same
  // path.
  target_ = {};
  return DecideTurn(job, skip_existing, written, [this](const std::string& output) {
    target_ = files_.LookAtOutput(output);
    return target_.exists;
  });
}

shared::ByteSink* FmtFileSink::Begin(const Job& job, std::string_view) {
  output_.emplace(files_);
  const int error = output_->Create(job.output, std::move(target_));
  target_ = {};
  if (error == 0) return &output_->sink();
  output_.reset();
  outcomes_.Failed(OutputShown(job.shown, job.output), Status::IoError(error, job.output));
  return nullptr;
}

void FmtFileSink::End(const Job& job, std::string_view, const ConversionResult& result) {
  if (!result.status.ok()) {
    // Dropping the unfinished output removes it, so a failed conversion leaves the target as it
    // was.
    output_.reset();
    // Named for the file that could not be written, or read.
    const bool writing = result.status.text().starts_with("writing ");
    return outcomes_.Failed(writing ? OutputShown(job.shown, job.output) : job.shown,
                            result.status);
  }
  const FmtOutcome outcome = output_->Finish();
  output_.reset();
  if (outcome.step != FmtOutcome::Step::Done) {
    return outcomes_.Failed(OutputShown(job.shown, job.output),
                            Status::IoError(outcome.error, job.output));
  }
  // Recorded only once the output is in place, so a failed job never counts as having written it.
  written_.Add(job.output, job.shown);
}

int CheckSink::Compare::Write(const std::uint8_t* data, std::size_t size) {
  if (!differs_)
    differs_ = size > source_.size() - at_ || std::memcmp(source_.data() + at_, data, size) != 0;
  at_ += differs_ ? 0 : size;
  return 0;
}

shared::ByteSink* CheckSink::Begin(const Job&, std::string_view source) {
  return &compare_.emplace(source);
}

void CheckSink::End(const Job& job, std::string_view, const ConversionResult& result) {
  // Read before the reset, which destroys the comparison. A failed conversion is reported as
  // failed and never listed as changed.
  const bool differs = compare_->differs();
  compare_.reset();
  if (!result.status.ok()) return outcomes_.Failed(job.shown, result.status);
  if (!differs) return;
  outcomes_.Changed();
  PutResult(job.shown);
  PutResult("\n");
}

void CheckSink::PutResult(std::string_view text) {
  out_.Write(text);
  out_.Flush();
  outcomes_.ResultsOk();
}

int WholeTextSink::Collect::Write(const std::uint8_t* data, std::size_t size) {
  return bytes_.Append(data, size) ? 0 : shared::dos::kNotEnoughMemory;
}

shared::ByteSink* WholeTextSink::Begin(const Job& job, std::string_view source) {
  converted_.emplace();
  // Room for a text as long as the source is taken up front; a longer result still grows through
  // Append(). The collector writes into converted_, so it is created after it and End() resets it
  // first.
  if (converted_->Reserve(source.size())) return &collect_.emplace(*converted_);
  converted_.reset();
  outcomes_.Failed(job.shown, Status::IoError(shared::dos::kNotEnoughMemory, job.shown));
  return nullptr;
}

void WholeTextSink::End(const Job& job, std::string_view source, const ConversionResult& result) {
  collect_.reset();
  // TakeChanged() gets views, so converted_ may be reset only after it returns.
  if (result.status.ok() && converted_->view() != source)
    TakeChanged(job, source, converted_->view());
  converted_.reset();
  if (!result.status.ok()) outcomes_.Failed(job.shown, result.status);
}

void DiffSink::TakeChanged(const Job& job, std::string_view source, std::string_view converted) {
  outcomes_.Changed();
  WriteUnifiedDiff(job.shown, source, converted, [this](std::string_view piece) {
    out_.Write(piece);
    out_.Flush();
  });
  outcomes_.ResultsOk();
}

bool InPlaceSink::ReadIsCurrent(const shared::FileIdentity& identity) const {
  // Compares device and inode rather than paths, so a source read early under another name of a
  // replaced file is also found out of date.
  return !replaced_.contains({identity.device, identity.inode});
}

void InPlaceSink::BeforeReading(const std::string& path) {
  // A file read again is read as replaced.
  if (!replacements_.empty() && replacements_.Holds(shared::IdentityOf(path))) Finish();
}

void InPlaceSink::TakeChanged(const Job& job, std::string_view, std::string_view text) {
  // Through a link, the file it names is converted and the link stays.
  shared::OutputTarget target = files_.LookAtOutput(job.input);
  if (target.kind == shared::OutputTarget::Kind::Link)
    target = files_.LookAtOutput(files_.ResolveLinks(job.input));
  int error = files_.CheckReplaceable(target);
  // Noted before the outcome is known, so a file whose replacement fails also counts as replaced
  // and is read afresh.
  replaced_.insert({target.identity.device, target.identity.inode});
  // Flushed to the disk with the batch, and put in place after that.
  if (error == 0 && AddReplacement(target, text)) {
    // Names are added in step with the batch, because Finish() matches errors to names by index.
    replacement_names_.push_back(job.shown);
    if (replacements_.full()) Finish();
    return;
  }
  // Reached when the batch would not take the file or when the target was refused; in the second
  // case each step below is skipped and only the error is reported.
  shared::UnfinishedFile output(files_);
  // The new file gets the owner, group and mode of the one it replaces.
  if (error == 0) error = output.Create(target);
  if (error == 0)
    error = output.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (error == 0) error = output.Close();
  if (error == 0) error = output.Replace();
  if (error != 0) outcomes_.Failed(job.shown, Status::IoError(error, job.shown));
}

// True when the replacement joined the batch. A batch that cannot take one
// more (descriptors or disk space short) is finished first.
bool InPlaceSink::AddReplacement(const shared::OutputTarget& target, std::string_view text) {
  if (replacements_.Add(target, AsBytes(text))) return true;
  // With nothing in the batch, finishing it would free nothing, so a second try is pointless and
  // the caller writes the file on its own.
  if (replacements_.empty()) return false;
  Finish();
  return replacements_.Add(target, AsBytes(text));
}

void InPlaceSink::Finish() {
  if (replacements_.empty()) return;
  const std::vector<int> errors = replacements_.Finish();
  std::vector<std::string> names;
  // The swap leaves the member empty, so the names of the next batch start again at index 0.
  names.swap(replacement_names_);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (errors[i] != 0) outcomes_.Failed(names[i], Status::IoError(errors[i], names[i]));
  }
}

void StandardOutputSink::End(const Job& job, std::string_view, const ConversionResult& result) {
  // A failed write to standard output is reported as such, once.
  if (!outcomes_.ResultsOk()) return;
  if (!result.status.ok()) outcomes_.Failed(job.shown, result.status);
}

int StandardOutputSink::ToConsole::Write(const std::uint8_t* data, std::size_t size) {
  out_.Write({reinterpret_cast<const char*>(data), size});
  // Flushed so that the error returned covers this piece too, and the conversion learns of a
  // failed write at once.
  out_.Flush();
  return out_.error();
}

}  // namespace recaser
