// The text writer: every form appended to one result string, walked once.
#include "corvale/text_writer.hpp"

#include <charconv>

#include "corvale/error.hpp"
#include "corvale/text_format.hpp"

namespace corvale {

namespace {

// The bytes a raw byte-string literal admits unescaped, so raw output reads
// back: 0x14, 0x15, '#' to '[' and ']' to '~'.
constexpr bool isRawByte(unsigned char c) {
  // The gaps leave out the double quote (0x22) and the backslash (0x5C), and space and '!' lie
  // below the range, so one space is enough to send a whole byte string to base64.
  return c == 0x14 || c == 0x15 || (c >= 0x23 && c <= 0x5B) || (c >= 0x5D && c <= 0x7E);
}

void appendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t at = out.size();
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8. The
  // resize may reallocate, so the write pointer is taken only after it.
  out.resize(at + (n + 2) / 3 * 4);
  char* o = out.data() + at;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t g = (std::uint32_t(b[i]) << 16) | (std::uint32_t(b[i + 1]) << 8) | b[i + 2];
    *o++ = kAlphabet[g >> 18];
    *o++ = kAlphabet[(g >> 12) & 63];
    *o++ = kAlphabet[(g >> 6) & 63];
    *o++ = kAlphabet[g & 63];
  }
  // One or two bytes remain, and the missing low bits stay zero. The single byte 0x41 gives g =
  // 0x410000, whose top two sextets are both 16, hence "QQ==".
  if (i < n) {
    std::uint32_t g = std::uint32_t(b[i]) << 16;
    if (i + 1 < n) g |= std::uint32_t(b[i + 1]) << 8;
    *o++ = kAlphabet[g >> 18];
    *o++ = kAlphabet[(g >> 12) & 63];
    *o++ = i + 1 < n ? kAlphabet[(g >> 6) & 63] : '=';
    *o++ = '=';
  }
}

// One byte outside isRawByte switches the whole value to the bracketed base64 form; an empty value
// stays raw and gives #"".
[[gnu::noinline]] void appendByteString(std::string& out, std::string_view bytes) {
  bool raw = true;
  for (char c : bytes)
    if (!isRawByte(static_cast<unsigned char>(c))) {
      raw = false;
      break;
    }
  if (raw) {
    out += "#\"";
    out += bytes;
    out += '"';
  } else {
    out += "#[";
    appendBase64(out, bytes);
    out += ']';
  }
}

[[gnu::noinline]] void appendInteger(std::string& out, std::int64_t i) {
  // The longest result, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and its error code is not read.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

// The compound forms each in a function of their own, so that the frame of
// the recursion stays small: the depth bound must fit the stack in sanitizer
// builds too.
[[gnu::noinline]] void appendRecord(std::string& out, const Corvale& v) {
  const auto& e = v.elements();
  // Must come before back(), which is undefined on an empty vector.
  if (e.empty()) failAssertion("0 < pr.record.len");
  DepthGuard guard;
  out += '<';
  // The label is stored last but written first: elements {1, 2, L} come out as <L 1 2>.
  concat(out, e.back());
  for (std::size_t i = 0; i + 1 < e.size(); ++i) {
    out += ' ';
    concat(out, e[i]);
  }
  out += '>';
}

// The opener is a string because a set's takes two characters, while both closers are one.
[[gnu::noinline]] void appendElements(std::string& out, const char* open, char close, const Corvale& v) {
  DepthGuard guard;
  out += open;
  bool first = true;
  for (const auto& e : v.elements()) {
    if (!first) out += ' ';
    first = false;
    concat(out, e);
  }
  out += close;
}

[[gnu::noinline]] void appendDictionary(std::string& out, const Corvale& v) {
  DepthGuard guard;
  out += '{';
  bool first = true;
  // Entries are written in stored order; nothing is sorted here.
  for (const auto& e : v.entries()) {
    if (!first) out += ", ";
    first = false;
    concat(out, e.key);
    out += ": ";
    concat(out, e.value);
  }
  out += '}';
}

[[gnu::noinline]] void appendString(std::string& out, const std::string& s) {
  out += '"';
  appendEscaped(out, s);
  out += '"';
}

[[gnu::noinline]] void appendFloatForm(std::string& out, float f) {
  appendFloat(out, f);
  // The suffix alone tells a float from a double of the same digits: 1.0f against 1.0.
  out += 'f';
}

}  // namespace

void concat(std::string& out, const Corvale& v) {
  // The mark precedes the form of any kind, and nested values add their own when the helpers
  // recurse through here.
  if (v.embedded()) out += "#!";
  switch (v.kind()) {
    case ckBoolean: out += v.asBool() ? "#t" : "#f"; break;
    case ckFloat: appendFloatForm(out, v.asFloat()); break;
    case ckDouble: appendDouble(out, v.asDouble()); break;
    case ckSignedInteger: appendInteger(out, v.asInt()); break;
    case ckBigInteger: out += v.asBigInt().toString(); break;
    case ckString: appendString(out, v.text()); break;
    case ckSymbol: appendEscaped(out, v.text()); break;
    case ckByteString: appendByteString(out, v.text()); break;
    case ckRecord: appendRecord(out, v); break;
    case ckSequence: appendElements(out, "[", ']', v); break;
    case ckSet: appendElements(out, "#{", '}', v); break;
    case ckDictionary: appendDictionary(out, v); break;
    case ckEmbedded: break;  // only the "#!", when the flag is set
  }
}

std::string toText(const Corvale& value) {
  std::string out;
  concat(out, value);
  return out;
}

}  // namespace corvale
