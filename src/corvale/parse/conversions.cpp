// Conversions from token texts to values: numbers, the escapes of strings and
// raw byte strings, hex and base64 byte strings.
#include "corvale/parse/conversions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "corvale/internal/failure.hpp"
#include "corvale/text/format.hpp"

namespace corvale {

namespace {

constexpr std::string_view kIntegerOutOfRange = "Parsed integer outside of valid range";
constexpr std::string_view kBase64OnlyPadding = "Invalid base64 format: padding without symbols";

// 19 digits always fit in 64 unsigned bits; 20 significant digits never fit
// in the signed range.
constexpr std::size_t kMaxIntegerDigits = 19;

constexpr std::int8_t kNotHex = -1;
constexpr auto kHexValue = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(kNotHex);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}();

int hexValue(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

// Both base64 alphabets at once: the standard one and the URL-safe one.
constexpr std::uint8_t kNotBase64 = 0xFF;
constexpr auto kBase64Value = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kNotBase64);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A');
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 26);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0' + 52);
  t['+'] = t['-'] = 62;
  t['/'] = t['_'] = 63;
  return t;
}();

bool isHexSpace(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',';
}

// The spacing that base64 text may hold before a group and after its end.
bool isBase64Spacing(char c) { return c == '\n' || c == '\r' || c == ' '; }

// Four hex digits at s[from..from+4), all before `limit`, as a number; -1
// when there are fewer.
long fourHex(const char* s, std::size_t from, std::size_t limit) {
  if (from + 4 > limit) return -1;
  long v = 0;
  for (std::size_t k = from; k < from + 4; ++k) {
    int h = hexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// "\x" at s[i]: the window is the two bytes after the "x", fewer at the end
// of the text. Returns where copying resumes.
std::size_t hexEscape(const char* s, std::size_t size, std::size_t i, std::string& out) {
  const std::size_t window = i + 2;
  const std::size_t windowEnd = std::min(window + 2, size);
  std::size_t j = window;
  unsigned value = 0;
  int digits = 0;
  // "\x0x" is not the prefix 0x followed by digits: it takes nothing.
  const bool prefix = windowEnd - window == 2 && s[window] == '0' &&
                      (s[window + 1] == 'x' || s[window + 1] == 'X');
  if (!prefix) {
    if (j < windowEnd && s[j] == '#') ++j;
    for (; j < windowEnd; ++j) {
      int h = hexValue(s[j]);
      if (h >= 0) {
        value = value * 16 + static_cast<unsigned>(h);
        ++digits;
      } else if (s[j] != '_') {
        break;
      }
    }
  }
  if (digits == 0) {
    out += '\0';
    return window;
  }
  out += static_cast<char>(value);
  return j;
}

// The escapes the text writer produces for control bytes and that strings
// read back: \b \f \n \r \t and \u with four hex digits. Returns the length
// of the escape taken at s[i], or 0 when it is none of these.
std::size_t writerEscape(const char* s, std::size_t close, std::size_t i, std::string& out) {
  switch (s[i + 1]) {
    case 'b': out += '\b'; return 2;
    case 'f': out += '\f'; return 2;
    case 'n': out += '\n'; return 2;
    case 'r': out += '\r'; return 2;
    case 't': out += '\t'; return 2;
    case 'u': break;
    default: return 0;
  }
  const long cp = fourHex(s, i + 2, close);
  if (cp < 0) return 0;
  if (cp >= 0xD800 && cp <= 0xDBFF && i + 12 <= close && s[i + 6] == '\\' && s[i + 7] == 'u') {
    const long low = fourHex(s, i + 8, close);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      appendUtf8(out, static_cast<std::uint32_t>(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00)));
      return 12;
    }
  }
  // A lone surrogate keeps its three-byte form rather than being lost.
  appendUtf8(out, static_cast<std::uint32_t>(cp));
  return 6;
}

template <bool kWriterEscapes>
std::string unescape(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
    failAssertion("quoted text begins and ends with a double quote");
  const char* s = quoted.data();
  const std::size_t close = quoted.size() - 1;
  std::string out;
  // No escape yields more bytes than it takes, so this is the one allocation.
  out.reserve(close - 1);
  std::size_t i = 1;
  while (i < close) {
    const void* found = std::memchr(s + i, '\\', close - i);
    const std::size_t b = found ? static_cast<std::size_t>(static_cast<const char*>(found) - s) : close;
    out.append(s + i, b - i);
    if (b == close) break;
    i = b;
    // The grammar lets a backslash stand right before the closing quote; it
    // takes the quote as its partner and the text ends.
    if (i + 1 == close) {
      out += '"';
      break;
    }
    const char c = s[i + 1];
    if (c == '"' || c == '\'' || c == '\\') {
      out += c;
      i += 2;
    } else if (c == 'x') {
      i = hexEscape(s, quoted.size(), i, out);
    } else {
      if constexpr (kWriterEscapes) {
        if (std::size_t taken = writerEscape(s, close, i, out)) {
          i += taken;
          continue;
        }
      }
      out += '\\';
      out += c;
      i += 2;
    }
  }
  return out;
}

[[noreturn]] void failBase64Byte(char byte, std::size_t location) {
  std::string m = "Invalid base64 format character `";
  m += byte;
  m += "` (ord ";
  m += std::to_string(static_cast<unsigned char>(byte));
  m += ") at location ";
  m += std::to_string(location);
  m += '.';
  fail(m);
}

// The values of the `count` symbols at t[from..], or the failure for the
// first byte from the left that is no symbol or lies past the text.
std::uint32_t base64Symbols(std::string_view t, std::size_t from, std::size_t count) {
  std::uint32_t bits = 0;
  for (std::size_t k = from; k < from + count; ++k) {
    if (k >= t.size())
      fail("Invalid base64 format: group at location " + std::to_string(from) +
           " runs past the end of the text.");
    const std::uint8_t v = kBase64Value[static_cast<unsigned char>(t[k])];
    if (v == kNotBase64) failBase64Byte(t[k], k);
    bits = bits << 6 | v;
  }
  return bits;
}

// The magnitude of at most 19 digits, negated when `negative`, or the
// failure beyond the signed 64-bit range.
std::int64_t signedInRange(std::uint64_t magnitude, bool negative) {
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) fail(kIntegerOutOfRange);
  // Two's complement negation in unsigned arithmetic keeps -2^63 defined.
  return static_cast<std::int64_t>(negative ? ~magnitude + 1 : magnitude);
}

// A binary64 rounded to binary32: nearest, ties to even, overflow to an
// infinity of the same sign.
float roundToFloat(double d) {
  const double magnitude = std::fabs(d);
  // Halfway between the largest binary32 and 2^128 rounds to even, which is
  // the infinity; below that, values past the largest round down to it.
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (magnitude >= kRoundsToInfinity) return d < 0 ? -kInfinity : kInfinity;
  if (magnitude > kMax) return d < 0 ? -kMax : kMax;
  return static_cast<float>(d);
}

}  // namespace

std::int64_t convertInteger(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  if (p == end) failAssertion("integer text has digits");
  while (p + 1 != end && *p == '0') ++p;
  if (static_cast<std::size_t>(end - p) > kMaxIntegerDigits) fail(kIntegerOutOfRange);
  std::uint64_t magnitude = 0;
  unsigned notDigit = 0;
  for (; p != end; ++p) {
    const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    notDigit |= d > 9;
    magnitude = magnitude * 10 + d;
  }
  if (notDigit) failAssertion("integer text has digits");
  return signedInRange(magnitude, negative);
}

std::int64_t convertInteger(std::string_view text, const IntegerParts& parts) {
  if (!parts.known) return convertInteger(text);
  if (parts.digits > kMaxIntegerDigits) fail(kIntegerOutOfRange);
  return signedInRange(parts.magnitude, parts.negative);
}

double convertDouble(std::string_view text) { return decimalToDouble(text); }

double convertDouble(std::string_view text, const DecimalParts& parts) {
  double d;
  if (parts.exact && exactDecimal(parts.mantissa, parts.exponent, parts.negative, d)) return d;
  return decimalToDouble(text);
}

float convertFloat(std::string_view floatText) { return roundToFloat(convertDouble(floatText)); }

float convertFloat(std::string_view floatText, const DecimalParts& parts) {
  return roundToFloat(convertDouble(floatText, parts));
}

std::string unescapeQuoted(std::string_view quoted) { return unescape<true>(quoted); }

std::string unescapeRawBytes(std::string_view quoted) { return unescape<false>(quoted); }

std::string decodeHexBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  int high = -1;
  for (char c : text) {
    if (isHexSpace(c)) continue;
    const int h = hexValue(c);
    if (h < 0) failAssertion("hex byte string holds hex digits and whitespace");
    if (high < 0) {
      high = h;
    } else {
      out += static_cast<char>(high << 4 | h);
      high = -1;
    }
  }
  if (high >= 0) failAssertion("hex digits come in pairs");
  return out;
}

std::string decodeBase64(std::string_view t) {
  if (t.empty()) return {};
  std::size_t len = t.size();
  while (len > 0 && (isBase64Spacing(t[len - 1]) || t[len - 1] == '=')) --len;
  if (len == 0) fail(kBase64OnlyPadding);
  std::string out;
  out.reserve(len / 4 * 3 + 2);
  std::size_t i = 0;
  while (i + 4 <= len) {
    // Stops before len: the byte at len - 1 is no spacing.
    while (isBase64Spacing(t[i])) ++i;
    const std::uint32_t g = base64Symbols(t, i, 4);
    out += static_cast<char>(g >> 16);
    out += static_cast<char>(g >> 8);
    out += static_cast<char>(g);
    i += 4;
  }
  // Every byte past len is spacing or "=", which no group decodes, so a
  // group that succeeded ended at or before len.
  switch (len - i) {
    case 2:
      out += static_cast<char>(base64Symbols(t, i, 2) >> 4);
      break;
    case 3: {
      const std::uint32_t g = base64Symbols(t, i, 3);
      out += static_cast<char>(g >> 10);
      out += static_cast<char>(g >> 2);
      break;
    }
    default:  // 0, or a single leftover symbol, which holds no whole byte
      break;
  }
  return out;
}

}  // namespace corvale
