// The binary writer's forms, built in place in the sink's buffer. Shared by
// every writer of the binary syntax, so that each form has one definition.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "corvale/stream.hpp"

namespace corvale {

// Most forms are a few bytes, too few to be worth a sink call each. Callers
// make room() for a form before writing it: every form but the bytes of a
// string is stored at the sink's cursor unchecked, and bytes() checks for
// itself.
class BinaryBlockWriter {
 public:
  // A lead byte, an embedded mark and a ten-group varint, with slack: room
  // enough for any one form apart from a string's bytes.
  static constexpr std::size_t kRoom = 32;
  static_assert(kRoom <= ByteSink::kMaxRoom);

  explicit BinaryBlockWriter(ByteSink& out) : out_(out) {}
  BinaryBlockWriter(const BinaryBlockWriter&) = delete;
  BinaryBlockWriter& operator=(const BinaryBlockWriter&) = delete;

  // At least n (at most kRoom) bytes of room at the sink's cursor.
  void room(std::size_t n) { out_.room(n); }

  void byte(unsigned char b) {
    unsigned char* p = at();
    *p = b;
    done(p + 1);
  }

  // The n low bytes of bits, most significant first.
  void bigEndian(std::uint64_t bits, unsigned n) {
    unsigned char* p = at();
    for (unsigned i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * (n - 1 - i)));
    done(p + n);
  }

  void varint(std::uint64_t u) {
    unsigned char* p = at();
    while (u >= 0x80) {
      *p++ = static_cast<unsigned char>((u & 0x7F) | 0x80);
      u >>= 7;
    }
    *p++ = static_cast<unsigned char>(u);
    done(p);
  }

  void signedInteger(std::int64_t i) {
    if (i >= -3 && i <= 12) {
      byte(static_cast<unsigned char>(0x90 | (i < 0 ? i + 16 : i)));
      return;
    }
    // The fewest bytes that hold the value together with its sign bit; a
    // ninth byte, when needed, is the sign's.
    std::uint64_t u = i < 0 ? ~static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    unsigned bits = 64 - static_cast<unsigned>(std::countl_zero(u)) + 1;
    unsigned n = (bits + 7) / 8;
    byte(static_cast<unsigned char>(0xA0 | (n - 1)));
    if (n > 8) {
      byte(i < 0 ? 0xFF : 0x00);
      n = 8;
    }
    bigEndian(static_cast<std::uint64_t>(i), n);
  }

  void float32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    unsigned char* p = at();
    *p++ = 0x82;
    if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap32(bits);
    std::memcpy(p, &bits, sizeof bits);
    done(p + sizeof bits);
  }

  void float64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    unsigned char* p = at();
    *p++ = 0x83;
    if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
    std::memcpy(p, &bits, sizeof bits);
    done(p + sizeof bits);
  }

  // Bytes of any length after a header already written.
  void bytes(const char* data, std::size_t n) { out_.write(data, n); }

  // A string, byte string or symbol form: its lead, length and bytes.
  void text(unsigned char lead, std::string_view s) {
    byte(lead);
    varint(s.size());
    bytes(s.data(), s.size());
  }

  // A text form whose bytes (n of them, at most kPadded) are followed by
  // readable bytes up to kPadded, as in a node that holds short strings
  // inline: one fixed-size copy instead of a library call. Needs no room
  // beyond kRoom.
  static constexpr std::size_t kPadded = 14;
  void paddedText(unsigned char lead, const char* data, std::size_t n) {
    unsigned char* p = at();
    p[0] = lead;
    p[1] = static_cast<unsigned char>(n);
    std::memcpy(p + 2, data, kPadded);
    done(p + 2 + n);
  }

  // The end byte of a compound form, room included.
  void end() { out_.put(0x84); }

 private:
  unsigned char* at() { return reinterpret_cast<unsigned char*>(out_.cursor()); }
  void done(unsigned char* end) { out_.commit(reinterpret_cast<char*>(end)); }

  ByteSink& out_;
};

}  // namespace corvale
