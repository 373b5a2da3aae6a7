// The pieces of compact JSON text, written one at a time: what the tree writer
// is made of, and what the direct writers use to spell the same bytes.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "corvale/json/json_tree.hpp"
#include "corvale/stream.hpp"
#include "corvale/text/double_to_text.hpp"
#include "corvale/text/escapes.hpp"

namespace corvale {

// Compact JSON text written piece by piece: the pieces that the tree writer
// is made of, so that text written from something other than a tree (such as
// the binary syntax directly) is spelled byte for byte as the tree's would be.
//
// The text is built in a fixed block through a raw pointer and handed on a
// block at a time: no per-byte bounds check against a growing string, and no
// copy of everything written so far each time a string would double. Strings
// longer than a block go to the destination straight from where they lie.
// Nothing reaches the destination before a block fills or flush() is called.
class JsonTextWriter {
 public:
  // Larger than a ByteSink's own buffer, so that a whole block passes
  // straight through the sink instead of being copied into it.
  static constexpr std::size_t kBlock = 1 << 17;

  // Writes to the sink; a sink failure propagates from the call that filled
  // a block or from flush(), with the earlier blocks written.
  explicit JsonTextWriter(ByteSink& sink);
  // Appends to the string.
  explicit JsonTextWriter(std::string& out);
  JsonTextWriter(const JsonTextWriter&) = delete;
  JsonTextWriter& operator=(const JsonTextWriter&) = delete;

  void put(char c) {
    if (pos_ == end_) spill();
    *pos_++ = c;
  }

  // Raw bytes, unescaped; also the interface escapeInto() writes through.
  void append(const char* data, std::size_t n) {
    if (n <= static_cast<std::size_t>(end_ - pos_)) {
      copy(pos_, data, n);
      pos_ += n;
      return;
    }
    appendSlow(data, n);
  }

  void null() { append("null", 4); }
  void boolean(bool b) {
    if (b) {
      append("true", 4);
    } else {
      append("false", 5);
    }
  }
  void integer(std::int64_t i) {
    char* at = room();
    pos_ = std::to_chars(at, at + kScalarRoom, i).ptr;
  }
  // A float node's text: non-finite values as nan, inf and -inf.
  void number(double d) {
    char* at = room();
    pos_ = at + formatDouble(at, d);
  }
  // A string node's text, or an object key: quoted, with the text syntax's
  // escapes.
  void string(std::string_view bytes) {
    if (bytes.size() <= kShortString && static_cast<std::size_t>(end_ - pos_) >= kShortString + 2 &&
        shortString(bytes.data(), bytes.size()))
      return;
    put('"');
    escapeInto(*this, bytes);
    put('"');
  }
  // The whole text of a tree. Raises the nesting stop on trees deeper than
  // the program's bound, with the text before the node that stopped it still
  // in the writer.
  void node(const JsonNode& n);

  // Hands everything written so far to the destination.
  void flush() {
    if (pos_ != block_.get()) spill();
  }

 private:
  using Drain = void (*)(void* target, const char* data, std::size_t n);
  // Room that the writer guarantees before a number is formatted in place.
  static constexpr std::size_t kScalarRoom = kNumberTextCap;

  static constexpr std::size_t kShortString = 16;

  JsonTextWriter(Drain drain, void* target);

  // Most keys and many values are short and need no escape: they are
  // tested and written, quotes included, from two overlapping words held in
  // registers (a copy through memory and a wide load of it would stall on
  // the narrower stores). False, with nothing written, when a byte needs an
  // escape. Needs n <= kShortString and room for kShortString + 2 bytes.
  bool shortString(const char* from, std::size_t n) {
    char* to = pos_ + 1;
    if (n >= 8) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      if (detail::wordNeedsEscape(a) || detail::wordNeedsEscape(b)) return false;
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      if (detail::wordNeedsEscape(a | (std::uint64_t{b} << 32))) return false;
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else {
      std::uint64_t w = 0x2020202020202020;  // spaces need nothing
      for (std::size_t i = 0; i < n; ++i)
        w = (w & ~(std::uint64_t{0xFF} << (8 * i))) |
            (std::uint64_t{static_cast<unsigned char>(from[i])} << (8 * i));
      if (detail::wordNeedsEscape(w)) return false;
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
    pos_[0] = '"';
    to[n] = '"';
    pos_ = to + n + 1;
    return true;
  }

  // Short runs as two overlapping words (or halves, or bytes), which beats a
  // call for the few bytes most runs have; neither side is touched past n.
  static void copy(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
  }

  char* room() {
    if (static_cast<std::size_t>(end_ - pos_) < kScalarRoom) spill();
    return pos_;
  }
  void spill();
  void appendSlow(const char* data, std::size_t n);

  std::unique_ptr<char[]> block_;
  char* pos_;
  char* end_;
  Drain drain_;
  void* target_;
};

}  // namespace corvale
