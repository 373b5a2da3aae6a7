// The pieces of compact JSON text, written one at a time: what the tree writer
// is made of, and what the direct writers use to spell the same bytes.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// The pieces go into the sink's buffer in place: numbers are formatted where
// they land and short strings are copied as words, with no per-byte call.
// Nothing reaches the destination before the sink's buffer fills or the sink
// is flushed. A view of the sink: a copy writes to the same sink, and a
// walker that holds one by value spares a load on every piece.
class JsonTextWriter {
 public:
  explicit JsonTextWriter(ByteSink& out) : out_(out) {}

  void put(char c) { out_.put(static_cast<std::uint8_t>(c)); }

  // Raw bytes, unescaped; also the interface escapeInto() writes through.
  void append(const char* data, std::size_t n) { out_.write(data, n); }

  void null() { append("null", 4); }
  void boolean(bool b) {
    if (b) {
      append("true", 4);
    } else {
      append("false", 5);
    }
  }
  void integer(std::int64_t i) {
    char* at = out_.room(kScalarRoom);
    out_.commit(std::to_chars(at, at + kScalarRoom, i).ptr);
  }
  // A float node's text: non-finite values as nan, inf and -inf.
  void number(double d) {
    char* at = out_.room(kScalarRoom);
    out_.commit(at + formatDouble(at, d));
  }
  // A string node's text, or an object key: quoted, with the text syntax's
  // escapes.
  void string(std::string_view bytes) {
    if (bytes.size() <= kShortString && shortString(bytes.data(), bytes.size())) return;
    put('"');
    escapeInto(*this, bytes);
    put('"');
  }
  // The whole text of a tree. Raises the nesting stop on trees deeper than
  // the program's bound, with the text before the node that stopped it in
  // the sink.
  void node(const JsonNode& n);

 private:
  // Room that the writer makes before a number is formatted in place.
  static constexpr std::size_t kScalarRoom = kNumberTextCap;
  static_assert(kScalarRoom <= ByteSink::kMaxRoom);

  static constexpr std::size_t kShortString = 16;
  static_assert(kShortString + 2 <= ByteSink::kMaxRoom);

  // Most keys and many values are short and need no escape: they are
  // tested and written, quotes included, from two overlapping words held in
  // registers (a copy through memory and a wide load of it would stall on
  // the narrower stores). False, with nothing written, when a byte needs an
  // escape. Needs n <= kShortString.
  bool shortString(const char* from, std::size_t n) {
    char* const at = out_.room(kShortString + 2);
    char* to = at + 1;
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
    at[0] = '"';
    to[n] = '"';
    out_.commit(to + n + 1);
    return true;
  }

  ByteSink& out_;
};

}  // namespace corvale
