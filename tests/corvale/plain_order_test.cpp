// The shortcuts of the order: each must answer as operator< and the
// builders answer, on the values where that is easy to get wrong.
#include "corvale/internal/plain_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corvale/order.hpp"
#include "support/value_builders.hpp"

namespace corvale {
namespace {

using namespace corvale::testing;

// Values of every kind, at the edges of their order: NaNs, both zeros,
// integers of both kinds at one number, text with bytes above 0x7F, marked
// twins.
std::vector<Corvale> pool() {
  std::vector<Corvale> v = {
      Bool(false), Bool(true), Int(-3), Int(0), Int(5), Int(std::numeric_limits<std::int64_t>::max()),
      Big(5), Big(0), F32(-0.0f), F32(0.0f), F32(1.5f), F32(nanF()), F64(-0.0), F64(1.5), F64(nanD()),
      F64(-std::numeric_limits<double>::infinity()), Str(""), Str("a"), Str("a\xff"), Str(std::string("a\0", 2)),
      Str("b"), Bytes("a"), Bytes("\x80"), Sym("a"), Sym("null"), Seq(), Seq({Int(1)}), Rec(Sym("r")),
  };
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; i += 3) v.push_back(Emb(v[i]));
  return v;
}

// What the scan reads off a value's bytes, taken here from the value.
ScannedOrder scanned(const Corvale& v) {
  ScannedOrder s;
  s.embedded = v.embedded();
  s.kind = v.kind();
  s.quick = true;
  switch (v.kind()) {
    case ckBoolean: s.integer = v.asBool(); break;
    case ckSignedInteger: s.integer = v.asInt(); break;
    case ckFloat: s.number = v.asFloat(); break;
    case ckDouble: s.number = v.asDouble(); break;
    case ckString:
    case ckByteString:
    case ckSymbol: s.text = v.text(); break;
    default: s.quick = false;
  }
  s.nan = (v.kind() == ckFloat && std::isnan(v.asFloat())) || (v.kind() == ckDouble && std::isnan(v.asDouble()));
  return s;
}

TEST(PlainOrder, QuickComparisonAnswersAsTheOrder) {
  const std::vector<Corvale> values = pool();
  int answered = 0;
  for (const Corvale& x : values)
    for (const Corvale& y : values) {
      const Quick q = quickLess(scanned(x), scanned(y));
      SCOPED_TRACE(show(x) + " against " + show(y));
      if (q == Quick::unknown) {
        // Only where one side must be built, and the flag and kind leave
        // the question open.
        EXPECT_TRUE(!scanned(x).quick || !scanned(y).quick);
        EXPECT_EQ(x.embedded(), y.embedded());
        EXPECT_TRUE(x.kind() == y.kind() || (isIntegerKind(x.kind()) && isIntegerKind(y.kind())));
        continue;
      }
      ++answered;
      EXPECT_EQ(q == Quick::less, x < y);
    }
  EXPECT_GT(answered, 0);
}

TEST(PlainOrder, ValuesThatOrderPlainly) {
  const struct {
    Corvale value;
    bool plain;
  } kCases[] = {
      {Bool(true), true},   {Int(-7), true},        {Str("x"), true},      {Bytes("x"), true},
      {Sym("x"), true},     {F32(1.5f), true},      {F64(-0.0), true},     {F32(nanF()), false},
      {F64(nanD()), false}, {Big(5), false},        {Seq(), false},        {Rec(Sym("r")), false},
      {RawSet(), false},    {Emb(Str("x")), true},
  };
  for (const auto& c : kCases) EXPECT_EQ(ordersPlainly(c.value), c.plain) << show(c.value);
}

TEST(PlainOrder, KeysAscendPlainlyOnlyWhenStrictlyRising) {
  const struct {
    const char* name;
    std::vector<Corvale> pairs;  // key, value, key, value, ...
    bool ascend;
  } kCases[] = {
      {"none", {}, true},
      {"one", {Str("a"), Int(1)}, true},
      {"rising", {Int(1), Str("z"), Str("a"), Int(0), Str("b"), Int(0)}, true},
      {"repeated", {Str("a"), Int(1), Str("a"), Int(2)}, false},
      {"falling", {Str("b"), Int(1), Str("a"), Int(2)}, false},
      {"zeros meet", {F64(-0.0), Int(1), F64(0.0), Int(2)}, false},
      {"a NaN key", {Int(1), Int(1), F64(nanD()), Int(2)}, false},
      {"a compound key", {Seq(), Int(1)}, false},
      // The values play no part, however they would order.
      {"values fall", {Int(1), Int(9), Int(2), Int(1)}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keysAscendPlainly(c.pairs.data(), c.pairs.size() / 2, 2), c.ascend);
  }
}

// Keys stored as the JSON tree stores short ones: zero-padded, so that eight
// bytes can always be read.
TEST(PlainOrder, SortByKeyBytesIsTheStringOrder) {
  std::mt19937 rng(7);
  const char kAlphabet[] = {'\0', 'a', 'b', '\x7f', '\x80', '\xff'};
  for (std::size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 300u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> keys(n);
    std::vector<std::array<char, 32>> stored(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t len = rng() % 13;
      for (std::size_t k = 0; k < len; ++k) keys[i] += kAlphabet[rng() % sizeof kAlphabet];
      stored[i].fill('\0');
      std::memcpy(stored[i].data(), keys[i].data(), len);
    }
    std::vector<KeyPosition> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = {keyPrefix(stored[i].data()), static_cast<std::uint32_t>(i)};
    sortByKeyBytes(order.data(), n, [&](std::uint32_t i) { return std::string_view(stored[i].data(), keys[i].size()); });
    std::vector<std::string> got, want = keys;
    for (const KeyPosition& k : order) got.push_back(keys[k.member]);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST(PlainOrder, JsonSymbolNames) {
  const struct {
    std::string name;
    JsonSymbol symbol;
  } kCases[] = {
      {"null", JsonSymbol::null},    {"true", JsonSymbol::trueValue}, {"false", JsonSymbol::falseValue},
      {"True", JsonSymbol::none},    {"nul", JsonSymbol::none},       {"", JsonSymbol::none},
      {std::string("true\0", 5), JsonSymbol::none},
  };
  for (const auto& c : kCases) EXPECT_EQ(jsonSymbol(c.name), c.symbol) << c.name;
  EXPECT_EQ(jsonSymbol(booleanName(true)), JsonSymbol::trueValue);
  EXPECT_EQ(jsonSymbol(booleanName(false)), JsonSymbol::falseValue);
  EXPECT_EQ(jsonSymbol(kNullName), JsonSymbol::null);
}

}  // namespace
}  // namespace corvale
