// The pieces of compact JSON text, written one at a time: what the tree writer
// is made of, and what the direct writers use to spell the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvale/json/json_tree.hpp"
#include "corvale/stream.hpp"
#include "corvale/text/double_to_text.hpp"
#include "corvale/text/escapes.hpp"
#include "corvale/text/integer_text.hpp"

namespace corvale {

// Each piece spelled once, for any output with the sink's calls (put, write,
// room, commit) and append: the tree writer's view of the sink and a direct
// writer's SinkCursor. Numbers are formatted where they land and short
// strings are copied as words, with no per-byte call. The short pieces are
// inlined: a call would take a walk's cursor by reference, sending it to
// memory and back.
namespace json_text {

// Room made before a number is formatted in place.
inline constexpr std::size_t kScalarRoom = kNumberTextCap;
static_assert(kScalarRoom <= ByteSink::kMaxRoom && kIntegerTextRoom <= ByteSink::kMaxRoom);
static_assert(kShortWithin + 2 <= ByteSink::kMaxRoom);

template <class Out>
[[gnu::always_inline]] inline void null(Out& out) {
  out.write("null", 4);
}

template <class Out>
[[gnu::always_inline]] inline void boolean(Out& out, bool b) {
  if (b) {
    out.write("true", 4);
  } else {
    out.write("false", 5);
  }
}

template <class Out>
[[gnu::always_inline]] inline void integer(Out& out, std::int64_t i) {
  out.commit(writeInteger(out.room(kIntegerTextRoom), i));
}

// A float node's text: non-finite values as nan, inf and -inf.
template <class Out>
void number(Out& out, double d) {
  char* at = out.room(kScalarRoom);
  out.commit(at + formatDouble(at, d));
}

// A string node's text, or an object key: quoted, with the text syntax's
// escapes.
template <class Out>
void string(Out& out, std::string_view bytes) {
  appendQuoted(out, bytes);
}

}  // namespace json_text

// Compact JSON text written piece by piece into a sink: the tree writer.
// Nothing reaches the destination before the sink's buffer fills or the sink
// is flushed. A view of the sink: a copy writes to the same sink.
class JsonTextWriter {
 public:
  explicit JsonTextWriter(ByteSink& out) : out_(out) {}

  void put(char c) { out_.put(static_cast<std::uint8_t>(c)); }

  // Raw bytes, unescaped; also the interface escapeInto() writes through.
  void append(const char* data, std::size_t n) { out_.write(data, n); }
  void push_back(char c) { put(c); }
  void write(const char* data, std::size_t n) { out_.write(data, n); }
  char* room(std::size_t n) { return out_.room(n); }
  void commit(char* end) { out_.commit(end); }

  void null() { json_text::null(*this); }
  void boolean(bool b) { json_text::boolean(*this, b); }
  void integer(std::int64_t i) { json_text::integer(*this, i); }
  void number(double d) { json_text::number(*this, d); }
  void string(std::string_view bytes) { json_text::string(*this, bytes); }
  // The whole text of a tree. Raises the nesting stop on trees deeper than
  // the program's bound, with the text before the node that stopped it in
  // the sink.
  void node(const JsonNode& n);

 private:
  ByteSink& out_;
};

}  // namespace corvale
