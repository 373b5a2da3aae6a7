// The binary writer's forms, built in a local block through a raw pointer and
// handed to a sink a block at a time. Shared by every writer of the binary
// syntax, so that each form has one definition.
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
// string goes through the pointer unchecked, and bytes() checks for itself.
class BinaryBlockWriter {
 public:
  // A lead byte, an embedded mark and a ten-group varint, with slack: room
  // enough for any one form apart from a string's bytes.
  static constexpr std::size_t kRoom = 32;

  explicit BinaryBlockWriter(ByteSink& out) : out_(out), p_(buf_) {}
  BinaryBlockWriter(const BinaryBlockWriter&) = delete;
  BinaryBlockWriter& operator=(const BinaryBlockWriter&) = delete;

  // Hands the bytes so far to the sink.
  void flush() {
    if (p_ != buf_) out_.write(buf_, static_cast<std::size_t>(p_ - buf_));
    p_ = buf_;
  }

  // At least n (at most kSize) bytes of room from the pointer on.
  void room(std::size_t n) {
    if (static_cast<std::size_t>(buf_ + kSize - p_) < n) flush();
  }

  void byte(unsigned char b) { *p_++ = b; }

  void varint(std::uint64_t u) {
    format::putVarint(u, [this](unsigned char b) { *p_++ = b; });
  }

  void signedInteger(std::int64_t i) {
    if (format::isSmall(i)) {
      *p_++ = format::smallLead(i);
      return;
    }
    const std::size_t n = format::signedWidth(i);  // never more than eight
    *p_++ = format::mediumLead(n);
    format::storeBigEndian(p_, static_cast<std::uint64_t>(i), n);
    p_ += n;
  }

  void float32(float f) {
    *p_++ = format::kFloat;
    format::storeFloat32(p_, f);
    p_ += format::kFloat32Size;
  }

  void float64(double d) {
    *p_++ = format::kDouble;
    format::storeFloat64(p_, d);
    p_ += format::kFloat64Size;
  }

  // Bytes of any length after a header already written.
  void bytes(const char* data, std::size_t n) {
    if (n > static_cast<std::size_t>(buf_ + kSize - p_)) {
      flush();
      if (n > kSize / 2) {
        out_.write(data, n);
        return;
      }
    }
    std::memcpy(p_, data, n);
    p_ += n;
  }

  // A string, byte string or symbol form: its lead, length and bytes.
  void text(unsigned char lead, std::string_view s) {
    *p_++ = lead;
    varint(s.size());
    bytes(s.data(), s.size());
  }

  // A text form whose bytes (n of them, at most kPadded) are followed by
  // readable bytes up to kPadded, as in a node that holds short strings
  // inline: one fixed-size copy instead of a library call. Needs no room
  // beyond kRoom.
  static constexpr std::size_t kPadded = 14;
  void paddedText(unsigned char lead, const char* data, std::size_t n) {
    p_[0] = lead;
    p_[1] = static_cast<unsigned char>(n);
    std::memcpy(p_ + 2, data, kPadded);
    p_ += 2 + n;
  }

  // The end byte of a compound form, room included.
  void end() {
    room(1);
    *p_++ = format::kEnd;
  }

 private:
  static constexpr std::size_t kSize = 8192;

  ByteSink& out_;
  unsigned char* p_;
  unsigned char buf_[kSize];
};

}  // namespace corvale
