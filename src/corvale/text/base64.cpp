// Base64 text of either alphabet decoded, with the messages of the text
// parser for the bytes it cannot decode.
#include "corvale/text/base64.hpp"

#include <array>
#include <string>

#include "corvale/internal/failure.hpp"

namespace corvale {

namespace {

constexpr std::string_view kBase64OnlyPadding = "Invalid base64 format: padding without symbols";

// Both alphabets at once: the standard one, and the URL-safe symbols for 62
// and 63 beside it.
constexpr std::uint8_t kNotBase64 = 0xFF;
constexpr auto kBase64Value = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kNotBase64);
  for (std::uint8_t v = 0; v < 64; ++v) t[static_cast<unsigned char>(kBase64Alphabet[v])] = v;
  t['-'] = 62;
  t['_'] = 63;
  return t;
}();

// The spacing that base64 text may hold before a group and after its end.
bool isBase64Spacing(char c) { return c == '\n' || c == '\r' || c == ' '; }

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

}  // namespace

void decodeBase64(std::string_view t, std::string& out) {
  if (t.empty()) return;
  std::size_t len = t.size();
  while (len > 0 && (isBase64Spacing(t[len - 1]) || t[len - 1] == '=')) --len;
  if (len == 0) fail(kBase64OnlyPadding);
  // Room for every byte the symbols can give, written through a pointer:
  // no size check per byte.
  const std::size_t base = out.size();
  out.resize(base + len / 4 * 3 + 2);
  char* o = out.data() + base;
  std::size_t i = 0;
  while (i + 4 <= len) {
    // The common group: four symbols, all before len. Symbols' values have
    // the top bit clear and kNotBase64 has it set, so one test finds a byte
    // that is none; such a group is read again below, for its message.
    const std::uint8_t a = kBase64Value[static_cast<unsigned char>(t[i])];
    const std::uint8_t b = kBase64Value[static_cast<unsigned char>(t[i + 1])];
    const std::uint8_t c = kBase64Value[static_cast<unsigned char>(t[i + 2])];
    const std::uint8_t d = kBase64Value[static_cast<unsigned char>(t[i + 3])];
    if (((a | b | c | d) & 0x80) == 0) {
      const std::uint32_t g = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
      o[0] = static_cast<char>(g >> 16);
      o[1] = static_cast<char>(g >> 8);
      o[2] = static_cast<char>(g);
      o += 3;
      i += 4;
      continue;
    }
    // Stops before len: the byte at len - 1 is no spacing.
    while (isBase64Spacing(t[i])) ++i;
    const std::uint32_t g = base64Symbols(t, i, 4);
    *o++ = static_cast<char>(g >> 16);
    *o++ = static_cast<char>(g >> 8);
    *o++ = static_cast<char>(g);
    i += 4;
  }
  // Every byte past len is spacing or "=", which no group decodes, so a
  // group that succeeded ended at or before len.
  switch (len - i) {
    case 2:
      *o++ = static_cast<char>(base64Symbols(t, i, 2) >> 4);
      break;
    case 3: {
      const std::uint32_t g = base64Symbols(t, i, 3);
      *o++ = static_cast<char>(g >> 10);
      *o++ = static_cast<char>(g >> 2);
      break;
    }
    default:  // 0, or a single leftover symbol, which holds no whole byte
      break;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

std::string decodeBase64(std::string_view t) {
  std::string out;
  decodeBase64(t, out);
  return out;
}

}  // namespace corvale
