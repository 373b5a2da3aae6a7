#include "bigint/big_integer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace corvale {
namespace {

TEST(BigInteger, InitTakesOneWordBelowTwoToThe32) {
  EXPECT_EQ(initBigInt(4294967295).magnitude().size(), 1u);
  EXPECT_EQ(initBigInt(4294967296).magnitude().size(), 2u);
  EXPECT_EQ(initBigInt(0).magnitude(), std::vector<std::uint32_t>{0});
}

TEST(BigInteger, LowestSignedValueConvertsExactly) {
  BigInteger b = initBigInt(std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(b.negative());
  EXPECT_EQ(b.toString(), "-9223372036854775808");
  EXPECT_EQ(b.magnitude(), (std::vector<std::uint32_t>{0, 0x80000000u}));
  EXPECT_TRUE(b.fitsInt64());
  EXPECT_EQ(b.toInt64(), std::numeric_limits<std::int64_t>::min());
}

TEST(BigInteger, ShiftAndAddBuildFromBytes) {
  BigInteger z = shl(initBigInt(0), 8) + 0;
  EXPECT_TRUE(z.isZero());
  EXPECT_EQ(z.toString(), "0");
  BigInteger b = initBigInt(1);
  for (int i = 0; i < 8; ++i) b = shl(b, 8) + 0;
  EXPECT_EQ(b.toString(), "18446744073709551616");
  EXPECT_FALSE(b.fitsInt64());
}

TEST(BigInteger, ComparesWithSign) {
  EXPECT_TRUE(initBigInt(-5) < initBigInt(3));
  EXPECT_TRUE(initBigInt(-5) < initBigInt(-4));
  EXPECT_FALSE(initBigInt(7) < initBigInt(7));
  EXPECT_TRUE(initBigInt(7) == initBigInt(7));
  EXPECT_EQ(BigInteger::fromDecimal("123456789012345678901234567890").compare(INT64_MAX), 1);
}

}  // namespace
}  // namespace corvale
