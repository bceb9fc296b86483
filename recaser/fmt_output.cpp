#include "recaser/fmt_output.h"

namespace recaser {

FmtOutcome WriteFmtOutput(shared::FileSystem& files, const std::string& path,
                          const std::string& output_name, shared::OutputTarget target,
                          FmtSteps& steps) {
  using Step = FmtOutcome::Step;
  shared::TextInput input;
  shared::Status status = input.OpenFile(path, files);
  if (!status.ok()) return {Step::Open, status};
  // Removes the unfinished output on every way out but the last.
  shared::UnfinishedFile output(files);
  if (target.path != output_name) target = files.LookAtOutput(output_name);
  int error = files.CheckReplaceable(target);
  if (error == 0) error = output.Create(target);
  if (error != 0) return {Step::Create, {}, error};
  status = steps.Started();
  if (!status.ok()) return {Step::Started, status};
  const ConversionResult result = steps.Convert(input, output);
  // Only a failure in writing out the last bytes comes after the count.
  if (!result.status.ok() && !result.failed_at_end) return {Step::Convert, result.status};
  steps.Converted(result);
  if (!result.status.ok()) return {Step::Convert, result.status};
  error = output.Close();
  if (error != 0) return {Step::Close, {}, error};
  error = output.Replace();
  if (error != 0) return {Step::Replace, {}, error};
  return {};
}

}  // namespace recaser
