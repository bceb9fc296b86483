// Exact byte search in counted buffers and ASCII-only case mapping.
#ifndef RECASER_SHARED_BUFFER_SEARCH_H_
#define RECASER_SHARED_BUFFER_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace shared {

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

}  // namespace shared

#endif  // RECASER_SHARED_BUFFER_SEARCH_H_
