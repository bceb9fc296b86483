/*
 * Finds byte patterns in counted buffers and maps ASCII case. The public searches all end in
 * SearchCore, which answers 1-based positions so that 0 can mean no match.
 */
#include "shared/buffer_search.h"

#include <array>

namespace shared {
namespace {

// A view, not a copy: the characters behind s must outlive the span.
std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Boyer-Moore-Horspool with a 256-entry skip table. Distances are kept in
// size_t so that patterns of any length work; a byte equal to the last
// pattern byte always triggers a comparison.
std::size_t SearchCore(std::span<const std::uint8_t> p, std::span<const std::uint8_t> t) {
  const std::size_t m = p.size();
  const std::size_t n = t.size();
  if (m == 0) return 1;
  if (n == 0) return 0;
  if (m == 1) {
    for (std::size_t i = 0; i < n; ++i)
      if (t[i] == p[0]) return i + 1;
    return 0;
  }
  // Keeps the first read, t[m - 1], inside the data.
  if (n < m) return 0;
  std::array<std::size_t, 256> skip;
  skip.fill(m);
  // A later k overwrites an earlier one, leaving the smallest shift. For "abcab" a gets 1, c gets
  // 2 and absent bytes get 5; b, the last byte, becomes 0 below.
  for (std::size_t k = 0; k + 1 < m; ++k) skip[p[k]] = m - 1 - k;
  skip[p[m - 1]] = 0;
  std::size_t e = m - 1;  // 0-based index of the window's last byte
  for (;;) {
    const std::size_t s = skip[t[e]];
    if (s > 0) {
      e += s;
    } else {
      std::size_t i = 0;
      while (i < m && t[e - i] == p[m - 1 - i]) ++i;
      // The match starts at index e - m + 1, so the 1-based answer is one more: with m = 3 and e =
      // 4 it is 3.
      if (i == m) return e - m + 2;
      // The last byte's own shift was replaced by 0, so one place is the step that cannot jump
      // over a match.
      e += 1;
    }
    if (e >= n) return 0;
  }
}

}  // namespace

std::size_t SearchBuffer(std::span<const std::uint8_t> pattern,
                         std::span<const std::uint8_t> data) {
  return SearchCore(pattern, data);
}

std::size_t SearchBuffer(std::string_view pattern, std::span<const std::uint8_t> data) {
  return SearchCore(Bytes(pattern), data);
}

std::size_t SearchBufferFrom(std::size_t start, std::span<const std::uint8_t> pattern,
                             std::span<const std::uint8_t> data) {
  // A start equal to the size is allowed: the tail is empty, and only an empty pattern is found
  // there.
  if (start > data.size()) return 0;
  const std::size_t r = SearchCore(pattern, data.subspan(start));
  return r == 0 ? 0 : start + r;
}

std::size_t SearchBufferFrom(std::size_t start, std::string_view pattern,
                             std::span<const std::uint8_t> data) {
  return SearchBufferFrom(start, Bytes(pattern), data);
}

std::string UpperCopy(std::string_view s) {
  std::string r(s);
  UpperInPlace(r);
  return r;
}

std::string LowerCopy(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(ToLowerAscii(static_cast<std::uint8_t>(c)));
  return r;
}

void UpperInPlace(std::string& s) {
  for (char& c : s) c = static_cast<char>(ToUpperAscii(static_cast<std::uint8_t>(c)));
}

void LowerBufferInPlace(std::span<std::uint8_t> data) {
  for (std::uint8_t& c : data) c = ToLowerAscii(c);
}

}  // namespace shared
