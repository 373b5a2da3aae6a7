// Conversions from token texts to values: numbers, the escapes of strings and
// raw byte strings, hex byte strings.
#include "corvale/parse/conversions.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "corvale/internal/failure.hpp"
#include "corvale/text/escapes.hpp"

namespace corvale {

namespace {

constexpr std::string_view kIntegerOutOfRange = "Parsed integer outside of valid range";

bool isHexSpace(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',';
}

// Four hex digits at s[from..from+4), all before `limit`, as a number; -1
// when there are fewer.
long fourHex(const char* s, std::size_t from, std::size_t limit) {
  std::uint32_t v;
  if (from + 4 > limit || !fourHexDigits(s + from, v)) return -1;
  return static_cast<long>(v);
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
      int h = hexDigitValue(s[j]);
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
  const auto unit = static_cast<std::uint32_t>(cp);
  if (isHighSurrogate(unit) && i + 12 <= close && s[i + 6] == '\\' && s[i + 7] == 'u') {
    const long low = fourHex(s, i + 8, close);
    if (low >= 0 && isLowSurrogate(static_cast<std::uint32_t>(low))) {
      appendUtf8(out, surrogatePair(unit, static_cast<std::uint32_t>(low)));
      return 12;
    }
  }
  // A lone surrogate keeps its three-byte form rather than being lost.
  appendUtf8(out, unit);
  return 6;
}

template <bool kWriterEscapes>
void unescape(std::string_view quoted, std::string& out) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
    failAssertion("quoted text begins and ends with a double quote");
  const char* s = quoted.data();
  const std::size_t close = quoted.size() - 1;
  out.clear();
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
  const char* const floor = text.data();
  const char* p = floor;
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  DecimalDigits digits;
  if (p == end || digits.integer(floor, DecimalDigits::leadingZeros(p, end), end) != end)
    failAssertion("integer text has digits");
  std::int64_t v;
  if (!signedInRange(digits.mantissa(), digits.significantDigits(), negative, v)) fail(kIntegerOutOfRange);
  return v;
}

std::int64_t convertInteger(std::string_view text, const IntegerParts& parts) {
  if (!parts.known) return convertInteger(text);
  std::int64_t v;
  if (!signedInRange(parts.magnitude, parts.digits, parts.negative, v)) fail(kIntegerOutOfRange);
  return v;
}

double convertDouble(std::string_view text) { return decimalToDouble(text); }

float convertFloat(std::string_view floatText) { return roundToFloat(convertDouble(floatText)); }

float convertFloat(std::string_view floatText, const DecimalParts& parts) {
  return roundToFloat(convertDouble(floatText, parts));
}

std::string unescapeQuoted(std::string_view quoted) {
  std::string out;
  unescape<true>(quoted, out);
  return out;
}

std::string unescapeRawBytes(std::string_view quoted) {
  std::string out;
  unescape<false>(quoted, out);
  return out;
}

void unescapeQuoted(std::string_view quoted, std::string& out) { unescape<true>(quoted, out); }

void unescapeRawBytes(std::string_view quoted, std::string& out) { unescape<false>(quoted, out); }

std::string decodeHexBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  int high = -1;
  for (char c : text) {
    if (isHexSpace(c)) continue;
    const int h = hexDigitValue(c);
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

}  // namespace corvale
