// A number text read run by run with DecimalDigits the way the JSON reader
// reads its number tokens (a minus sign, leading zeros passed over, "e" or
// "E", a sign before the exponent), for the tests of the shared digit
// routines and of the decimal conversion.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "corvale/text/decimal_digits.hpp"

namespace corvale::test {

// The digits of t, which must be a number text of that shape as a whole;
// `negative` says whether it began with "-".
inline DecimalDigits readNumberText(std::string_view t, bool& negative) {
  const char* const floor = t.data();
  const char* p = floor;
  const char* const end = p + t.size();
  negative = p != end && *p == '-';
  if (negative) ++p;
  DecimalDigits digits;
  p = digits.integer(floor, DecimalDigits::leadingZeros(p, end), end);
  if (p != end && *p == '.') p = digits.fraction(floor, p + 1, end);
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool expNegative = false;
    if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
    p = digits.exponent(floor, p, end, expNegative);
  }
  EXPECT_EQ(p, end) << "not read whole: " << t.substr(0, 80);
  return digits;
}

}  // namespace corvale::test
