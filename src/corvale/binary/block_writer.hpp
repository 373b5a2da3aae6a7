// The binary writer's forms, built in place in the sink's buffer. Shared by
// every writer of the binary syntax, so that each form has one definition.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "corvale/binary/format.hpp"
#include "corvale/stream.hpp"

namespace corvale {

// Most forms are a few bytes, too few to be worth a sink call each. Callers
// make room() for a form before writing it: every form but the bytes of a
// string is stored at the sink's cursor unchecked, and bytes() checks for
// itself. Over a ByteSink, or over any output with the same in-place calls
// (room, cursor, commit, write, put), such as a block held in memory.
template <class Sink>
class BasicBinaryBlockWriter {
 public:
  // A lead byte, an embedded mark and a ten-group varint, with slack: room
  // enough for any one form apart from a string's bytes.
  static constexpr std::size_t kRoom = 32;
  static_assert(kRoom <= ByteSink::kMaxRoom);

  explicit BasicBinaryBlockWriter(Sink& out) : out_(out) {}
  BasicBinaryBlockWriter(const BasicBinaryBlockWriter&) = delete;
  BasicBinaryBlockWriter& operator=(const BasicBinaryBlockWriter&) = delete;

  // At least n (at most kRoom) bytes of room at the sink's cursor.
  void room(std::size_t n) { out_.room(n); }

  void byte(unsigned char b) {
    unsigned char* p = at();
    *p = b;
    done(p + 1);
  }

  void varint(std::uint64_t u) {
    unsigned char* p = at();
    format::putVarint(u, [&p](unsigned char b) { *p++ = b; });
    done(p);
  }

  void signedInteger(std::int64_t i) {
    unsigned char* p = at();
    if (format::isSmall(i)) {
      *p = format::smallLead(i);
      done(p + 1);
      return;
    }
    const std::size_t n = format::signedWidth(i);  // never more than eight
    *p++ = format::mediumLead(n);
    format::storeBigEndian(p, static_cast<std::uint64_t>(i), n);
    done(p + n);
  }

  void float32(float f) {
    unsigned char* p = at();
    *p++ = format::kFloat;
    format::storeFloat32(p, f);
    done(p + format::kFloat32Size);
  }

  void float64(double d) {
    unsigned char* p = at();
    *p++ = format::kDouble;
    format::storeFloat64(p, d);
    done(p + format::kFloat64Size);
  }

  // Bytes of any length after a header already written.
  void bytes(const char* data, std::size_t n) { out_.write(data, n); }

  // A string, byte string or symbol form: its lead, length and bytes.
  void text(unsigned char lead, std::string_view s) {
    byte(lead);
    varint(s.size());
    bytes(s.data(), s.size());
  }

  // A text form whose bytes (n of them, at most Padded) are followed by
  // readable bytes up to Padded, as in a node that holds short strings
  // inline or an input with room after the text: one fixed-size copy
  // instead of a library call. Needs no room beyond kRoom.
  static constexpr std::size_t kPadded = 14;
  static constexpr std::size_t kWidePadded = kRoom - 2;  // all of kRoom, in two sixteen-byte copies
  template <std::size_t Padded = kPadded>
  void paddedText(unsigned char lead, const char* data, std::size_t n) {
    static_assert(Padded <= kWidePadded && Padded <= format::kVarintGroup, "its length is one varint group");
    unsigned char* p = at();
    p[0] = lead;
    p[1] = static_cast<unsigned char>(n);
    std::memcpy(p + 2, data, Padded);
    done(p + 2 + n);
  }

  // The end byte of a compound form, room included.
  void end() { out_.put(format::kEnd); }

 private:
  unsigned char* at() { return reinterpret_cast<unsigned char*>(out_.cursor()); }
  void done(unsigned char* end) { out_.commit(reinterpret_cast<char*>(end)); }

  Sink& out_;
};

using BinaryBlockWriter = BasicBinaryBlockWriter<ByteSink>;

}  // namespace corvale
