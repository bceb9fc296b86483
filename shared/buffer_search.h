// Exact byte search in counted buffers and ASCII-only case mapping.
#ifndef RECASER_SHARED_BUFFER_SEARCH_H_
#define RECASER_SHARED_BUFFER_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace shared {

/// Ends a text wherever it stands, as it did on DOS.
inline constexpr std::uint8_t kCtrlZ = 26;

/// ASCII letters only: bytes 128 to 255 never change, whatever the locale.
constexpr std::uint8_t ToUpperAscii(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
}
constexpr std::uint8_t ToLowerAscii(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c;
}

/// 1-based position in `data` of the leftmost occurrence of `pattern`, 0 when
/// there is none. An empty pattern is found at position 1.
std::size_t SearchBuffer(std::span<const std::uint8_t> pattern, std::span<const std::uint8_t> data);
std::size_t SearchBuffer(std::string_view pattern, std::span<const std::uint8_t> data);

/// Like SearchBuffer, but the occurrence must begin after the first `start`
/// bytes; the answer still counts from the first byte of `data`.
std::size_t SearchBufferFrom(std::size_t start, std::span<const std::uint8_t> pattern,
                             std::span<const std::uint8_t> data);
std::size_t SearchBufferFrom(std::size_t start, std::string_view pattern,
                             std::span<const std::uint8_t> data);

std::string UpperCopy(std::string_view s);
std::string LowerCopy(std::string_view s);
void UpperInPlace(std::string& s);
void LowerBufferInPlace(std::span<std::uint8_t> data);

/// Eight or four bytes from any address, in the machine's byte order.
inline std::uint64_t LoadEight(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint32_t LoadFour(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

/// Lower-cases the ASCII letters of eight bytes at once. A byte's low seven
/// bits plus a constant carry into its top bit exactly when they are at least
/// 'A' (or above 'Z'); bytes from 128 up are left alone.
inline std::uint64_t LowerEight(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t low7 = x & (0x7f * kOnes);
  const std::uint64_t at_least_a = low7 + (0x80 - 'A') * kOnes;
  const std::uint64_t above_z = low7 + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t upper = at_least_a & ~above_z & ~x & (0x80 * kOnes);
  return x | (upper >> 2);  // 0x80 >> 2 is the case bit 0x20
}

/// Asks for the cache line holding `p` ahead of its use; a hint only.
inline void Prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace shared

#endif  // RECASER_SHARED_BUFFER_SEARCH_H_
