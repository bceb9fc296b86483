/*
 * Writes one converted source to its output in fixed steps: open, create, convert, close, replace.
 * WriteFmtOutput() drives them and returns at the first failure, naming the step, while FmtFile
 * owns the unfinished output.
 */
#include "recaser/fmt_output.h"

#include <utility>

namespace recaser {

int FmtFile::Create(const std::string& output_name, shared::OutputTarget target) {
  // A target looked at for another path, or never looked at, is looked up here.
  if (target.path != output_name) target = files_.LookAtOutput(output_name);
  const int error = files_.CheckReplaceable(target);
  return error != 0 ? error : output_.Create(target);
}

FmtOutcome FmtFile::Finish() {
  int error = output_.Close();
  if (error != 0) return {FmtOutcome::Step::Close, {}, error};
  error = output_.Replace();
  if (error != 0) return {FmtOutcome::Step::Replace, {}, error};
  return {};
}

FmtOutcome WriteFmtOutput(shared::FileSystem& files, const std::string& path,
                          const std::string& output_name, shared::OutputTarget target,
                          FmtSteps& steps) {
  using Step = FmtOutcome::Step;
  shared::TextInput input;
  shared::Status status = input.OpenFile(path, files);
  if (!status.ok()) return {Step::Open, status};
  FmtFile output(files);
  // The source is already open by now, so one that cannot be opened leaves no output begun.
  int error = output.Create(output_name, std::move(target));
  if (error != 0) return {Step::Create, {}, error};
  status = steps.Started();
  if (!status.ok()) return {Step::Started, status};
  const ConversionResult result = steps.Convert(input, output.sink());
  // Only a failure in writing out the last bytes comes after the count.
  if (!result.status.ok() && !result.failed_at_end) return {Step::Convert, result.status};
  // Runs even when the last bytes failed to go out, so the steps see the result before that
  // failure is returned.
  steps.Converted(result);
  if (!result.status.ok()) return {Step::Convert, result.status};
  return output.Finish();
}

}  // namespace recaser
