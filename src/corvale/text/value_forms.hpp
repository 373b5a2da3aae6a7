// The text forms of the values, shared by the writer that walks a value
// (concatTo) and the one that walks the binary syntax without building it:
// one spelling of every form, to any output with append(const char*,
// std::size_t), push_back(char) and the sink's room(n) and commit(end) (the
// writer's SinkOut, the direct writer's SinkCursor). The spellings of
// numbers, escapes and base64 inside the forms have units of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "corvale/internal/failure.hpp"
#include "corvale/stream.hpp"
#include "corvale/text/base64.hpp"
#include "corvale/text/double_to_text.hpp"
#include "corvale/text/escapes.hpp"
#include "corvale/text/integer_text.hpp"
#include "corvale/value.hpp"

namespace corvale::text_forms {

// A byte stream seen as an output to append to: the pieces go into the
// sink's buffer inline, so no piece costs a call. A view of the sink, as
// JsonTextWriter is: a walker holds one by value.
class SinkOut {
 public:
  explicit SinkOut(ByteSink& sink) : sink_(sink) {}

  void append(const char* data, std::size_t n) { sink_.write(data, n); }
  void push_back(char c) { sink_.put(static_cast<std::uint8_t>(c)); }
  char* room(std::size_t n) { return sink_.room(n); }
  void commit(char* end) { sink_.commit(end); }

 private:
  ByteSink& sink_;
};

// Literal pieces, without a strlen at run time.
template <class Out, std::size_t N>
void put(Out& out, const char (&piece)[N]) {
  out.append(piece, N - 1);
}
template <class Out>
void put(Out& out, char c) {
  out.push_back(c);
}

template <class Out>
void concatTo(Out& out, const Corvale& v);

// The bytes a raw byte-string literal admits unescaped, so raw output reads
// back: 0x14, 0x15, '#' to '[' and ']' to '~'.
constexpr bool isRawByte(unsigned char c) {
  return c == 0x14 || c == 0x15 || (c >= 0x23 && c <= 0x5B) || (c >= 0x5D && c <= 0x7E);
}

template <class Out>
[[gnu::noinline]] void appendByteString(Out& out, std::string_view bytes) {
  bool raw = true;
  for (char c : bytes)
    if (!isRawByte(static_cast<unsigned char>(c))) {
      raw = false;
      break;
    }
  if (raw) {
    put(out, "#\"");
    out.append(bytes.data(), bytes.size());
    put(out, '"');
  } else {
    put(out, "#[");
    appendBase64(out, bytes);
    put(out, ']');
  }
}

static_assert(kIntegerTextRoom <= ByteSink::kMaxRoom && kNumberTextCap + 1 <= ByteSink::kMaxRoom);

template <class Out>
[[gnu::always_inline]] inline void appendInteger(Out& out, std::int64_t i) {
  out.commit(writeInteger(out.room(kIntegerTextRoom), i));
}

template <class Out>
[[gnu::noinline]] void appendBig(Out& out, const BigInteger& b) {
  const std::string digits = b.toString();
  out.append(digits.data(), digits.size());
}

// The compound forms each in a function of their own, so that the frame of
// the recursion stays small: the depth bound must fit the stack in sanitizer
// builds too.
template <class Out>
[[gnu::noinline]] void appendRecord(Out& out, const Corvale& v) {
  const auto& e = v.elements();
  if (e.empty()) failAssertion("0 < pr.record.len");
  DepthGuard guard;
  put(out, '<');
  concatTo(out, e.back());
  for (std::size_t i = 0; i + 1 < e.size(); ++i) {
    put(out, ' ');
    concatTo(out, e[i]);
  }
  put(out, '>');
}

template <class Out, std::size_t N>
[[gnu::noinline]] void appendElements(Out& out, const char (&open)[N], char close, const Corvale& v) {
  DepthGuard guard;
  put(out, open);
  bool first = true;
  for (const auto& e : v.elements()) {
    if (!first) put(out, ' ');
    first = false;
    concatTo(out, e);
  }
  put(out, close);
}

template <class Out>
[[gnu::noinline]] void appendDictionary(Out& out, const Corvale& v) {
  DepthGuard guard;
  put(out, '{');
  bool first = true;
  for (const auto& e : v.entries()) {
    if (!first) put(out, ", ");
    first = false;
    concatTo(out, e.key);
    put(out, ": ");
    concatTo(out, e.value);
  }
  put(out, '}');
}

template <class Out>
void appendString(Out& out, std::string_view s) {
  appendQuoted(out, s);
}

template <class Out>
void appendFloatForm(Out& out, float f) {
  char* at = out.room(kNumberTextCap + 1);
  std::size_t n = formatFloat(at, f);
  at[n++] = 'f';
  out.commit(at + n);
}

template <class Out>
void appendDoubleForm(Out& out, double d) {
  char* at = out.room(kNumberTextCap);
  out.commit(at + formatDouble(at, d));
}

template <class Out>
void concatTo(Out& out, const Corvale& v) {
  if (v.embedded()) put(out, "#!");
  switch (v.kind()) {
    case ckBoolean: v.asBool() ? put(out, "#t") : put(out, "#f"); break;
    case ckFloat: appendFloatForm(out, v.asFloat()); break;
    case ckDouble: appendDoubleForm(out, v.asDouble()); break;
    case ckSignedInteger: appendInteger(out, v.asInt()); break;
    case ckBigInteger: appendBig(out, v.asBigInt()); break;
    case ckString: appendString(out, v.text()); break;
    case ckSymbol: escapeInto(out, v.text()); break;
    case ckByteString: appendByteString(out, v.text()); break;
    case ckRecord: appendRecord(out, v); break;
    case ckSequence: appendElements(out, "[", ']', v); break;
    case ckSet: appendElements(out, "#{", '}', v); break;
    case ckDictionary: appendDictionary(out, v); break;
    case ckEmbedded: break;  // only the "#!", when the flag is set
  }
}

}  // namespace corvale::text_forms
