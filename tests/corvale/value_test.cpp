#include "corvale/value.hpp"

#include <gtest/gtest.h>

#include "corvale/order.hpp"

namespace corvale {
namespace {

TEST(Value, DefaultIsFalseNotEmbedded) {
  Corvale v;
  EXPECT_EQ(v.kind(), ckBoolean);
  EXPECT_FALSE(v.asBool());
  EXPECT_FALSE(v.embedded());
}

TEST(Value, CopiesAreDeep) {
  Corvale d = Corvale::dictionaryOfSorted();
  setEntry(d, Corvale::integer(1), Corvale::string("a"));
  Corvale copy = d;
  setEntry(copy, Corvale::integer(2), Corvale::string("b"));
  EXPECT_EQ(d.entries().size(), 1u);
  EXPECT_EQ(copy.entries().size(), 2u);
}

TEST(Value, SelfContainedAssignment) {
  Corvale s = Corvale::sequence({Corvale::sequence({Corvale::integer(7)})});
  s = s.elements()[0];  // the source lives inside the target
  ASSERT_EQ(s.kind(), ckSequence);
  ASSERT_EQ(s.elements().size(), 1u);
  EXPECT_EQ(s.elements()[0].asInt(), 7);
}

}  // namespace
}  // namespace corvale
