// Converts a text in memory with a given converter and settings.
#ifndef RECASER_TESTS_RECASER_CONVERT_TEXT_H_
#define RECASER_TESTS_RECASER_CONVERT_TEXT_H_

#include <string>

#include "recaser/conversion.h"
#include "recaser/scanner.h"
#include "shared/text_file.h"

namespace recaser::testing {

inline std::string ConvertText(const std::string& source, IdentifierConverter& converter,
                               const shared::ConversionSettings& settings,
                               std::uint16_t* line_count = nullptr) {
  shared::TextInput input;
  input.OpenMemory({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
  std::string result;
  shared::TextOutput output;
  output.OpenMemory(&result);
  SourceScanner scanner(input, output, converter, settings);
  scanner.Run();
  output.Close();
  if (line_count != nullptr) *line_count = scanner.LineCount();
  return result;
}

}  // namespace recaser::testing

#endif  // RECASER_TESTS_RECASER_CONVERT_TEXT_H_
