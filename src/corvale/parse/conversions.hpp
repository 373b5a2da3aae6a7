// Turn the texts of number, string and byte-string tokens into their values
// (the base64 ones through decodeBase64 of text/base64.hpp).
// The matcher has already checked each token's shape; these run once per
// token, so they allocate nothing beyond their result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "corvale/text/decimal_digits.hpp"
#include "corvale/text/decimal_to_double.hpp"

namespace corvale {

// What the matcher's scan of an integer token learned besides its extent, so
// that the common tokens are not read a second time (a decimal token's are
// its DecimalParts): the value of its digits (wrapping past 19 of them) and
// how many there are after leading zeros; valid only when `known`.
struct IntegerParts {
  std::uint64_t magnitude = 0;
  std::size_t digits = 0;
  bool negative = false;
  bool known = false;
};

// An optional "-" and decimal digits (leading zeros allowed) as a signed
// 64-bit integer; "-0" is 0. Raises "Parsed integer outside of valid range"
// beyond -9223372036854775808..9223372036854775807.
std::int64_t convertInteger(std::string_view text);
// The same from the scan's parts, the text read only when they are unknown.
std::int64_t convertInteger(std::string_view text, const IntegerParts& parts);

// A number token (optional "-", digits, optional fraction, optional "e",
// sign and digits) as the nearest binary64, ties to even, for any number of
// digits and any exponent. Overflow gives an infinity and underflow a
// subnormal or a zero, each with the sign of the text ("-0e5" is -0.0).
double convertDouble(std::string_view text);
// The same, from the parts the scan read from this text.
inline double convertDouble(std::string_view text, const DecimalParts& parts) { return decimalToDouble(text, parts); }

// The same text rounded first to binary64 and then to binary32 (nearest,
// ties to even, overflow to an infinity of the same sign). The double
// rounding is deliberate: it is what the value has always meant.
float convertFloat(std::string_view floatText);
float convertFloat(std::string_view floatText, const DecimalParts& parts);

// The bytes of a string token, both double quotes included, with its
// escapes resolved: \" \' \\ give the byte; \b \f \n \r \t give the control
// byte; \u and four hex digits give the code point in UTF-8 (a high and a
// low surrogate escape side by side give the one code point of the pair, a
// lone surrogate its three-byte form); \x takes up to two hex digits (see
// the .cpp); a backslash before the closing quote gives a double quote and
// ends the text; any other backslash stays with the byte after it.
std::string unescapeQuoted(std::string_view quoted);

// The bytes of a raw byte-string token from its first double quote to its
// last. The same rules as unescapeQuoted except that \b \f \n \r \t and \u
// stay a backslash and their bytes: the writer never escapes inside a raw
// byte string, so these keep the meaning that hand-written files have
// always had.
std::string unescapeRawBytes(std::string_view quoted);

// Either of the two into `out`, its bytes replaced: a caller that turns one
// token after another keeps one buffer for all of them.
void unescapeQuoted(std::string_view quoted, std::string& out);
void unescapeRawBytes(std::string_view quoted, std::string& out);

// Pairs of hex digits (either case), each one byte, high half first, with
// the whitespace bytes (tab, line feed, carriage return, space, comma)
// between pairs ignored. An empty text gives no bytes.
std::string decodeHexBytes(std::string_view text);

}  // namespace corvale
