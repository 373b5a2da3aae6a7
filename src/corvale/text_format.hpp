// The number and string spellings shared by the text writer and the JSON
// writer.
#pragma once

#include <string>
#include <string_view>

namespace corvale {

// A double as "%.16g" would print it, or as "%.17g" when sixteen digits do not
// read back as the same double; ".0" added to integral results; "nan", "inf"
// and "-inf" for the non-finite values.
void appendDouble(std::string& out, double d);

// The binary64 value nearest to a decimal number text (optional "-", digits,
// optional "." and digits, optional "e"/"E", sign and digits), ties to even,
// for any number of digits and any exponent: overflow gives an infinity and
// underflow a subnormal or zero, each with the sign of the text. The caller
// has checked the syntax.
double decimalToDouble(std::string_view text);

// A binary32 value widened to binary64 and printed with sixteen digits (always
// enough to read back through binary64-then-binary32 rounding); same
// post-processing as appendDouble, without the "f" suffix.
void appendFloat(std::string& out, float f);

// The bytes of a string or symbol with the escapes of the text syntax: control
// bytes as \b \t \n \f \r or \u00XX, a backslash before '"' and '\'; every
// other byte, 0x7F and all bytes from 0x80 included, unchanged.
void appendEscaped(std::string& out, std::string_view bytes);

}  // namespace corvale
