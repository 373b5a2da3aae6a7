// The byte classes of the text grammar, as ranges per class and one
// 256-entry table of class bits that the matcher looks bytes up in.
#pragma once

#include <array>
#include <cstdint>

namespace corvale::grammar {

struct ByteRange {
  std::uint8_t first;
  std::uint8_t last;
};

using ByteClass = std::uint16_t;

// One bit per class, in the order of the class table below.
inline constexpr ByteClass kWsChar = 1u << 0;
inline constexpr ByteClass kDigit = 1u << 1;
inline constexpr ByteClass kNonZeroDigit = 1u << 2;
inline constexpr ByteClass kExpSign = 1u << 3;
inline constexpr ByteClass kStringChar = 1u << 4;
inline constexpr ByteClass kRawByte = 1u << 5;
inline constexpr ByteClass kEscapeLetter = 1u << 6;
inline constexpr ByteClass kHex = 1u << 7;
inline constexpr ByteClass kBase64Char = 1u << 8;
inline constexpr ByteClass kLetter = 1u << 9;
inline constexpr ByteClass kSymbolPunct = 1u << 10;
inline constexpr ByteClass kAsciiByte = 1u << 11;
inline constexpr ByteClass kLead2 = 1u << 12;
inline constexpr ByteClass kLead3 = 1u << 13;
inline constexpr ByteClass kLead4 = 1u << 14;
inline constexpr ByteClass kCont = 1u << 15;

struct ClassRanges {
  ByteClass bit;
  const ByteRange* ranges;
  int count;
};

// The comma is whitespace, so [1,2] and {a:1,} read as one would expect.
inline constexpr ByteRange kWsCharRanges[] = {{0x09, 0x0A}, {0x0D, 0x0D}, {0x20, 0x20}, {0x2C, 0x2C}};
inline constexpr ByteRange kDigitRanges[] = {{0x30, 0x39}};
inline constexpr ByteRange kNonZeroDigitRanges[] = {{0x31, 0x39}};
inline constexpr ByteRange kExpSignRanges[] = {{0x2B, 0x2B}, {0x2D, 0x2D}};
// Every byte from the space upwards but '"' and '\', 0x7F and 0x80-0xFF included.
inline constexpr ByteRange kStringCharRanges[] = {{0x20, 0x21}, {0x23, 0x5B}, {0x5D, 0xFF}};
// 0x14 and 0x15 stand raw while space and '!' do not; the text writer tests
// the same set before it writes a byte string raw.
inline constexpr ByteRange kRawByteRanges[] = {{0x14, 0x15}, {0x23, 0x5B}, {0x5D, 0x7E}};
inline constexpr ByteRange kEscapeLetterRanges[] = {{0x22, 0x22}, {0x5C, 0x5C}, {0x62, 0x62},
                                                    {0x66, 0x66}, {0x6E, 0x6E}, {0x72, 0x72},
                                                    {0x74, 0x74}, {0x7B, 0x7C}};
inline constexpr ByteRange kHexRanges[] = {{0x30, 0x39}, {0x41, 0x46}, {0x61, 0x66}};
// Both base64 alphabets, and '=' for padding.
inline constexpr ByteRange kBase64CharRanges[] = {{0x2B, 0x2B}, {0x2D, 0x2D}, {0x2F, 0x39},
                                                  {0x3D, 0x3D}, {0x41, 0x5A}, {0x5F, 0x5F},
                                                  {0x61, 0x7A}};
inline constexpr ByteRange kLetterRanges[] = {{0x41, 0x5A}, {0x61, 0x7A}};
inline constexpr ByteRange kSymbolPunctRanges[] = {{0x21, 0x21}, {0x24, 0x26}, {0x2A, 0x2B},
                                                   {0x2E, 0x2F}, {0x3D, 0x3D}, {0x3F, 0x3F},
                                                   {0x5E, 0x5F}, {0x7E, 0x7E}};
inline constexpr ByteRange kAsciiByteRanges[] = {{0x00, 0x7F}};
// UTF-8 is checked by lead-byte range and continuation count only: overlong
// three-byte forms, surrogates and four-byte forms above U+10FFFF pass.
inline constexpr ByteRange kLead2Ranges[] = {{0xC2, 0xDF}};
inline constexpr ByteRange kLead3Ranges[] = {{0xE0, 0xEF}};
inline constexpr ByteRange kLead4Ranges[] = {{0xF0, 0xF4}};
inline constexpr ByteRange kContRanges[] = {{0x80, 0xBF}};

template <int N>
constexpr ClassRanges classOf(ByteClass bit, const ByteRange (&ranges)[N]) {
  return {bit, ranges, N};
}

inline constexpr ClassRanges kClassTable[] = {
    classOf(kWsChar, kWsCharRanges),
    classOf(kDigit, kDigitRanges),
    classOf(kNonZeroDigit, kNonZeroDigitRanges),
    classOf(kExpSign, kExpSignRanges),
    classOf(kStringChar, kStringCharRanges),
    classOf(kRawByte, kRawByteRanges),
    classOf(kEscapeLetter, kEscapeLetterRanges),
    classOf(kHex, kHexRanges),
    classOf(kBase64Char, kBase64CharRanges),
    classOf(kLetter, kLetterRanges),
    classOf(kSymbolPunct, kSymbolPunctRanges),
    classOf(kAsciiByte, kAsciiByteRanges),
    classOf(kLead2, kLead2Ranges),
    classOf(kLead3, kLead3Ranges),
    classOf(kLead4, kLead4Ranges),
    classOf(kCont, kContRanges),
};

constexpr std::array<ByteClass, 256> buildByteClasses() {
  std::array<ByteClass, 256> table{};
  for (const ClassRanges& c : kClassTable)
    for (int r = 0; r < c.count; ++r)
      for (int b = c.ranges[r].first; b <= c.ranges[r].last; ++b)
        table[static_cast<std::size_t>(b)] = static_cast<ByteClass>(table[static_cast<std::size_t>(b)] | c.bit);
  return table;
}

// The classes each byte belongs to.
inline constexpr std::array<ByteClass, 256> kByteClasses = buildByteClasses();

constexpr bool inClass(std::uint8_t b, ByteClass c) { return (kByteClasses[b] & c) != 0; }

}  // namespace corvale::grammar
