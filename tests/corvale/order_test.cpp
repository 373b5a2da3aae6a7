#include "corvale/order.hpp"

#include <gtest/gtest.h>

namespace corvale {
namespace {

TEST(Order, SignedAndBigIntegersCompareByNumberButNeverEqual) {
  Corvale s5 = Corvale::integer(5), b5 = Corvale::bigInteger(initBigInt(5));
  EXPECT_FALSE(s5 == b5);
  EXPECT_FALSE(s5 < b5);
  EXPECT_FALSE(b5 < s5);
  EXPECT_TRUE(Corvale::integer(4) < b5);
  EXPECT_TRUE(b5 < Corvale::integer(6));
}

}  // namespace
}  // namespace corvale
