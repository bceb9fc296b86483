// The identifier table record as it lies in the built recaser executable.
#ifndef RECASER_TESTS_RECASER_BUILTIN_RECORD_H_
#define RECASER_TESTS_RECASER_BUILTIN_RECORD_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "shared/identifier_table.h"
#include "test_util.h"

namespace recaser::testing {

// Finds the table in the built program by scanning the bytes of RECASER_EXE for its signature, and
// returns a copy of the whole record. It throws when no place matches, so a test cannot go on with
// an empty table.
inline std::array<std::uint8_t, shared::kRecordSize> BuiltinRecord() {
  const std::string exe = test_util::ReadFile(RECASER_EXE);
  // The signature is the record's second byte onwards: with a match at i = 101 the record starts
  // at 100. The bound keeps i - 1 + kRecordSize within the file.
  for (std::size_t i = 1; i + shared::kRecordSize <= exe.size() + 1; ++i) {
    if (shared::IsSignatureAt({reinterpret_cast<const std::uint8_t*>(exe.data()) + i, 7})) {
      std::array<std::uint8_t, shared::kRecordSize> record;
      std::memcpy(record.data(), exe.data() + i - 1, record.size());
      return record;
    }
  }
  throw std::runtime_error("no identifier table in " RECASER_EXE);
}

}  // namespace recaser::testing

#endif  // RECASER_TESTS_RECASER_BUILTIN_RECORD_H_
