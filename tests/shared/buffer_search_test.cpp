/*
 * Pins down the search functions' position convention and the ASCII-only case mapping. Positions
 * count from 1 and 0 means not found, so the random test adds 1 to what std::string::find gives
 * before comparing. Both search tests hand their data over through B, which only views the string.
 */
#include "shared/buffer_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace shared {
namespace {

// The span does not own the bytes, so the string must outlive it.
std::span<const std::uint8_t> B(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(BufferSearchTest, Positions) {
  struct Row {
    // The start is the number of bytes skipped, so passing an earlier result looks for the next
    // match: in "xabcab" the first "ab" is at 2, and starting from 2 gives 5. A start past the end
    // gives 0.
    std::size_t start;  // SIZE_MAX: SearchBuffer
    const char* pattern;
    const char* data;
    std::size_t expected;
  } rows[] = {
      {SIZE_MAX, "ab", "xabcab", 2}, {2, "ab", "xabcab", 5},      {5, "ab", "xabcab", 0},
      {7, "ab", "xabcab", 0},        {SIZE_MAX, "aa", "aaa", 1},  {SIZE_MAX, "", "", 1},
      {SIZE_MAX, "", "xyz", 1},      {3, "", "xyz", 4},           {SIZE_MAX, "a", "", 0},
      {SIZE_MAX, "abcd", "abc", 0},  {SIZE_MAX, "abc", "abc", 1}, {SIZE_MAX, "ABC", "abc", 0},
      {1, "ab", "abab", 3},          {SIZE_MAX, "b", "aab", 3},   {SIZE_MAX, "aab", "abaab", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " in " + row.data);
    const std::string data = row.data;
    const std::size_t got = row.start == SIZE_MAX
                                ? SearchBuffer(row.pattern, B(data))
                                : SearchBufferFrom(row.start, row.pattern, B(data));
    EXPECT_EQ(got, row.expected);
  }
}

TEST(BufferSearchTest, AgreesWithNaiveSearch) {
  // The fixed seed gives the same inputs on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string data(random() % 30, 'a'), pattern(random() % 5, 'a');
    // The third character is a NUL, which must be searched like any other byte.
    for (char& c : data) c = "ab\0"[random() % 3];
    for (char& c : pattern) c = "ab\0"[random() % 3];
    const std::size_t naive = data.find(pattern);
    ASSERT_EQ(SearchBuffer(pattern, B(data)), naive == std::string::npos ? 0 : naive + 1);
  }
}

TEST(CaseMappingTest, OnlyAsciiLettersChange) {
  EXPECT_EQ(UpperCopy("aZ9_"), "AZ9_");
  EXPECT_EQ(LowerCopy("aZ9_"), "az9_");
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string upper = UpperCopy(all), lower = LowerCopy(all);
  for (int c = 0; c < 256; ++c) {
    const bool lower_letter = c >= 'a' && c <= 'z', upper_letter = c >= 'A' && c <= 'Z';
    // The casts matter where char is signed: byte 200 would otherwise compare as -56.
    EXPECT_EQ(static_cast<unsigned char>(upper[c]), lower_letter ? c - 32 : c);
    EXPECT_EQ(static_cast<unsigned char>(lower[c]), upper_letter ? c + 32 : c);
  }
  std::string empty;
  // Nothing is compared here; the call just has to cope with a length of zero.
  LowerBufferInPlace({reinterpret_cast<std::uint8_t*>(empty.data()), 0});
}

}  // namespace
}  // namespace shared
