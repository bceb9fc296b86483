// The one way to convert a text: from a source to a sink with a table and
// settings. The driver, the tests, the fuzzer and the benchmark all use it.
#ifndef RECASER_RECASER_CONVERT_H_
#define RECASER_RECASER_CONVERT_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "recaser/declared_spellings.h"
#include "recaser/keep_spellings.h"
#include "recaser/working_table.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"
#include "shared/status.h"
#include "shared/text_file.h"

namespace recaser {

struct ConversionResult {
  /// Line ends written: CR LF, a lone LF and a lone CR count one each.
  /// Counted in 64 bits, so it never wraps.
  std::uint64_t line_count = 0;
  /// The first failure of reading, writing or the console; ok when the
  /// whole text was converted and written.
  shared::Status status;
  /// True when the text was converted whole and only writing out the last
  /// buffered bytes failed.
  bool failed_at_end = false;
};

/// Called with the line count each time it reaches a multiple of
/// shared::kProgressInterval, once the line end has been written.
using ProgressFunction = std::function<void(std::uint64_t line_count)>;

/// Converts the text of `source` (open) into `sink`. Every word gets the
/// case `settings` gives its class in `table` (the settings are read at
/// each word); user identifiers are learned into `table`, so a table kept
/// across calls keeps their first spellings for a whole run. A Ctrl-Z and
/// every byte after it are copied unchanged. A failed write is reported as
/// "writing `sink_name`"; a failed console write ends the conversion too.
/// Messages (a full table) go to `reporter`. `own_spellings`, when given,
/// are the spellings that the names declared in the run take in this
/// source, and the places of its declarations, which keep the spelling they
/// are written with.
/// Words of `keep`, when given, are written as it spells them wherever
/// words are converted, declarations included.
ConversionResult ConvertText(shared::TextInput& source, shared::ByteSink& sink,
                             std::string_view sink_name, WorkingTable& table,
                             const shared::ConversionSettings& settings, shared::Reporter& reporter,
                             const ProgressFunction& progress = {},
                             const OwnSpellings* own_spellings = nullptr,
                             const KeepSpellings* keep = nullptr);

}  // namespace recaser

#endif  // RECASER_RECASER_CONVERT_H_
