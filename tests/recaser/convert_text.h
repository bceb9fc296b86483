// Converts a text in memory through the conversion entry point.
#ifndef RECASER_TESTS_RECASER_CONVERT_TEXT_H_
#define RECASER_TESTS_RECASER_CONVERT_TEXT_H_

#include <string>

#include "recaser/convert.h"
#include "shared/console.h"
#include "shared/reporter.h"
#include "shared/text_file.h"

namespace recaser::testing {

// Runs a whole conversion in memory and returns what the sink received. Input, sink and reporter
// are new for each call, but spellings learned stay in the caller's table and affect its next
// call. The line count is handed over only when line_count is not null.
inline std::string ConvertText(const std::string& source, WorkingTable& table,
                               const shared::ConversionSettings& settings, shared::Console& console,
                               std::uint64_t* line_count = nullptr) {
  shared::TextInput input;
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
  std::string result;
  shared::StringSink sink(&result);
  shared::Reporter reporter(console);
  // The qualified name picks the entry point, not this helper.
  const ConversionResult converted =
      recaser::ConvertText(input, sink, "memory", table, settings, reporter);
  if (line_count != nullptr) *line_count = converted.line_count;
  return result;
}

}  // namespace recaser::testing

#endif  // RECASER_TESTS_RECASER_CONVERT_TEXT_H_
