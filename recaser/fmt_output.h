// Writing one source's conversion into its .FMT output, for every run that
// writes .FMT files one at a time: the source is opened, the output created
// beside its target without a name, the text converted into it, and the
// output put in place only once it is complete. The caller reports.
#ifndef RECASER_RECASER_FMT_OUTPUT_H_
#define RECASER_RECASER_FMT_OUTPUT_H_

#include <cstdint>
#include <string>

#include "recaser/convert.h"
#include "shared/file_system.h"
#include "shared/platform.h"
#include "shared/status.h"
#include "shared/text_file.h"

namespace recaser {

/// What a run does around the conversion of one source into its output.
class FmtSteps {
 public:
  virtual ~FmtSteps() = default;
  /// Once the output is created, before the conversion; a failure ends the
  /// work there.
  virtual shared::Status Started() { return {}; }
  /// Converts `input` into `output`.
  virtual ConversionResult Convert(shared::TextInput& input, shared::ByteSink& output) = 0;
  /// After a conversion that got to the end of the text (only writing out
  /// its last bytes may have failed).
  virtual void Converted(const ConversionResult&) {}
};

/// How writing one output ended: at which step, with what.
struct FmtOutcome {
  enum class Step : std::uint8_t { Open, Create, Started, Convert, Close, Replace, Done };
  /// The step that failed; Done when the output is in place.
  Step step = Step::Done;
  /// Open, Started and Convert: the failure.
  shared::Status status;
  /// Create, Close and Replace: the DOS error number.
  int error = 0;
};

/// One .FMT output while it is written: created beside its target without
/// a name, and put in place only once it is complete; removed on every
/// other way out.
class FmtFile {
 public:
  explicit FmtFile(shared::FileSystem& files) : files_(files), output_(files) {}

  /// Creates the output `output_name`; `target` is its path as the caller
  /// looked at it, if it did. Answers 0 or the DOS error number.
  int Create(const std::string& output_name, shared::OutputTarget target);
  /// What the conversion writes into.
  shared::ByteSink& sink() { return output_; }
  /// Closes the complete output and puts it in place: Done, or the step
  /// that failed (Close, Replace) with its DOS error number.
  FmtOutcome Finish();

 private:
  shared::FileSystem& files_;
  shared::UnfinishedFile output_;
};

/// Converts the source at `path` into `output_name` through `steps`, the
/// files reached through `files`. `target` is the output's path as the
/// caller looked at it, if it did.
FmtOutcome WriteFmtOutput(shared::FileSystem& files, const std::string& path,
                          const std::string& output_name, shared::OutputTarget target,
                          FmtSteps& steps);

}  // namespace recaser

#endif  // RECASER_RECASER_FMT_OUTPUT_H_
