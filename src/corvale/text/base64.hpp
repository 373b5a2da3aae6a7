// Base64 both ways: the text writer writes byte strings in the standard
// alphabet; the text parser reads both alphabets, the standard one and the
// URL-safe one ("-" for 62, "_" for 63).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvale {

// The standard alphabet, the symbol of each value from 0 to 63.
inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The bytes in base64, appended to out (anything with append(const char*,
// std::size_t)): four symbols for each three bytes, the last group
// completed with "=", no line breaks.
template <class Out>
void appendBase64(Out& out, std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Encoded a block at a time into a local buffer: no size to learn up front
  // and no per-character call into the output.
  char block[256];
  std::size_t used = 0;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t g = (std::uint32_t(b[i]) << 16) | (std::uint32_t(b[i + 1]) << 8) | b[i + 2];
    block[used++] = kBase64Alphabet[g >> 18];
    block[used++] = kBase64Alphabet[(g >> 12) & 63];
    block[used++] = kBase64Alphabet[(g >> 6) & 63];
    block[used++] = kBase64Alphabet[g & 63];
    if (used == sizeof block) {
      out.append(block, used);
      used = 0;
    }
  }
  if (i < n) {
    std::uint32_t g = std::uint32_t(b[i]) << 16;
    if (i + 1 < n) g |= std::uint32_t(b[i + 1]) << 8;
    block[used++] = kBase64Alphabet[g >> 18];
    block[used++] = kBase64Alphabet[(g >> 12) & 63];
    block[used++] = i + 1 < n ? kBase64Alphabet[(g >> 6) & 63] : '=';
    block[used++] = '=';
  }
  out.append(block, used);
}

// The bytes of base64 text in either alphabet, as a base64 byte string of
// the text syntax holds it: trailing "=" and spacing dropped, spaces, line
// feeds and carriage returns allowed before each group of four, and a single
// leftover symbol dropped; low bits of the last symbol that fall outside the
// bytes are ignored. A byte that is no symbol where one is decoded raises
// "Invalid base64 format character `X` (ord N) at location K." with K its
// offset in the text; padding with no symbols before it, and a group that
// spacing pushes past the end of the text, raise their own "Invalid base64
// format: ..." messages.
std::string decodeBase64(std::string_view text);
// The same bytes appended to `out`, for a caller that reuses one string; on
// a failure `out` holds what it held and some of the bytes.
void decodeBase64(std::string_view text, std::string& out);

}  // namespace corvale
