// The fixed-size forms of the binary syntax read from bytes in memory that
// are known to be there: one definition for every reader of the syntax.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvale::binary_load {

// The n (at most 8) bytes at p as an unsigned big-endian number.
inline std::uint64_t bigEndian(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// A medium integer of n (1 to 8) bytes: big-endian two's complement.
inline std::int64_t signedAt(const unsigned char* p, std::size_t n) {
  std::uint64_t u = bigEndian(p, n);
  if (n < 8 && (p[0] & 0x80)) u |= ~std::uint64_t(0) << (8 * n);  // sign extension
  return static_cast<std::int64_t>(u);
}

// The bit patterns of a float's 4 and a double's 8 bytes, most significant
// first, loaded as one word each.
inline float float32At(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return std::bit_cast<float>(v);
}

inline double float64At(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return std::bit_cast<double>(v);
}

}  // namespace corvale::binary_load
