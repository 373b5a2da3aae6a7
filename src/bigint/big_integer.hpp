// Signed integers of any size, the payload of big-integer values. GMP does the
// arithmetic; nothing outside this folder sees it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvale {

class BigInteger {
 public:
  enum Flag : std::uint8_t { Negative = 1 };

  BigInteger();  // zero
  explicit BigInteger(std::int64_t v);
  BigInteger(const BigInteger& other);
  BigInteger(BigInteger&& other) noexcept;
  BigInteger& operator=(const BigInteger& other);
  BigInteger& operator=(BigInteger&& other) noexcept;
  ~BigInteger();

  // Builds the non-negative number whose big-endian magnitude is `bytes`.
  static BigInteger fromBytes(const unsigned char* bytes, std::size_t n);
  // Parses an optional "-" and one or more decimal digits (leading zeros
  // allowed); anything else raises std::invalid_argument. For tests and tools.
  static BigInteger fromDecimal(const std::string& text);

  // The set of flags as a mask of Flag bits: Negative exactly when the number
  // is below zero.
  std::uint8_t flags() const { return negative() ? Negative : 0; }
  bool negative() const;
  bool isZero() const;
  // The value when it lies in the signed 64-bit range.
  bool fitsInt64() const;
  std::int64_t toInt64() const;  // only when fitsInt64()

  // The absolute value as 32-bit words, least significant first, normalised
  // (zero is one zero word).
  std::vector<std::uint32_t> magnitude() const;
  // The absolute value as big-endian bytes without leading zero bytes (empty
  // for zero): what the binary writer needs.
  std::vector<unsigned char> magnitudeBytes() const;

  BigInteger& shl(unsigned bits);          // this *= 2^bits
  BigInteger& operator+=(std::int32_t n);  // this += n

  int compare(const BigInteger& other) const;  // <0, 0, >0
  int compare(std::int64_t other) const;

  // The $ of a big integer: "-" for a negative number, then the decimal digits.
  std::string toString() const;

 private:
  // Storage in which GMP's mpz_t lives, kept opaque so that gmp.h stays in
  // this folder.
  alignas(void*) unsigned char z_[2 * sizeof(int) + sizeof(void*)];
};

inline BigInteger initBigInt(std::int64_t v) { return BigInteger(v); }
inline BigInteger shl(BigInteger x, unsigned bits) { return std::move(x.shl(bits)); }
inline BigInteger operator+(BigInteger x, std::int32_t n) { return std::move(x += n); }
inline bool operator<(const BigInteger& a, const BigInteger& b) { return a.compare(b) < 0; }
inline bool operator==(const BigInteger& a, const BigInteger& b) { return a.compare(b) == 0; }

}  // namespace corvale
