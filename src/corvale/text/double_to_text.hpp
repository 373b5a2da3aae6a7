// Binary64 and binary32 values as text: the one float format of the text
// writer and the JSON writer, their direct paths included.
#pragma once

#include <cstddef>
#include <string>

namespace corvale {

// Room enough for any text of formatDouble or formatFloat.
constexpr std::size_t kNumberTextCap = 40;

// A double as "%.16g" would print it, or as "%.17g" when sixteen digits do
// not read back as the same double; ".0" added to a text with neither a
// point nor an exponent; "nan" for every NaN, "inf" and "-inf". Written to
// buf, which has room for kNumberTextCap bytes (the writing may use all of
// them whatever the length); returns the text's length.
std::size_t formatDouble(char* buf, double d);

// A binary32 value widened to binary64 and printed with sixteen digits
// (always enough to read back through binary64-then-binary32 rounding); the
// same spellings otherwise, without the "f" the text syntax puts after it.
std::size_t formatFloat(char* buf, float f);

// The texts of formatDouble and formatFloat appended to out.
void appendDouble(std::string& out, double d);
void appendFloat(std::string& out, float f);

}  // namespace corvale
