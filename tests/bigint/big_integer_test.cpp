/*
 * Checks BigInteger from the outside: numbers are built from int64 values, decimal text or
 * big-endian bytes, then read back as text, 32-bit words, flags and bytes. Expected results are
 * literals, and the two ways of building from bytes are also compared with each other. The words
 * run least significant first without leading zero words, and zero is the single word 0. The death
 * test at the end works in child processes, because it caps the address space and replaces the new
 * handler, which would otherwise stay in force for later tests.
 */
#include "corvale/bigint/big_integer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvale {
namespace {

TEST(BigInteger, InitTakesOneWordBelowTwoToThe32) {
  // 4294967295 is 2^32 - 1, the largest value one word holds; one more spills into a second word.
  // Zero still has one word, so the vector is not empty.
  EXPECT_EQ(initBigInt(4294967295).magnitude().size(), 1u);
  EXPECT_EQ(initBigInt(4294967296).magnitude().size(), 2u);
  EXPECT_EQ(initBigInt(0).magnitude(), std::vector<std::uint32_t>{0});
}

// The magnitude 2^63 has no positive int64 counterpart, so negating the input in signed 64-bit
// arithmetic would overflow. As words it is 0x80000000 times 2^32, hence {0, 0x80000000}.
TEST(BigInteger, LowestSignedValueConvertsExactly) {
  BigInteger b = initBigInt(std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(b.negative());
  EXPECT_EQ(b.toString(), "-9223372036854775808");
  EXPECT_EQ(b.magnitude(), (std::vector<std::uint32_t>{0, 0x80000000u}));
  EXPECT_TRUE(b.fitsInt64());
  EXPECT_EQ(b.toInt64(), std::numeric_limits<std::int64_t>::min());
}

TEST(BigInteger, ShiftAndAddBuildFromBytes) {
  // Leading zero bytes take this path, so shifting 0 and adding 0 has to stay 0. Below, 1 shifted
  // eight times by 8 bits is 2^64, which no longer fits 64 bits.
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
  // Between two negatives the larger magnitude is the smaller number.
  EXPECT_TRUE(initBigInt(-5) < initBigInt(-4));
  EXPECT_FALSE(initBigInt(7) < initBigInt(7));
  EXPECT_TRUE(initBigInt(7) == initBigInt(7));
  EXPECT_EQ(BigInteger::fromDecimal("123456789012345678901234567890").compare(INT64_MAX), 1);
}

// initBigInt keeps the number, the sign flag and the normalised words.
TEST(BigInteger, InitKeepsSignAndWords) {
  const struct {
    std::int64_t value;
    bool negative;
    std::vector<std::uint32_t> words;
    const char* text;
  } cases[] = {
      {0, false, {0}, "0"},
      {1, false, {1}, "1"},
      {-1, true, {1}, "-1"},
      {2147483647, false, {0x7FFFFFFFu}, "2147483647"},
      {-2147483648LL, true, {0x80000000u}, "-2147483648"},
      {4294967295LL, false, {0xFFFFFFFFu}, "4294967295"},
      {4294967296LL, false, {0, 1}, "4294967296"},
      {-4294967296LL, true, {0, 1}, "-4294967296"},
      {std::numeric_limits<std::int64_t>::max(), false, {0xFFFFFFFFu, 0x7FFFFFFFu},
       "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), true, {0, 0x80000000u}, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BigInteger b = initBigInt(c.value);
    EXPECT_EQ(b.negative(), c.negative);
    // Compares the whole flags value, so a stray bit besides Negative fails too.
    EXPECT_EQ(b.flags(), c.negative ? BigInteger::Negative : 0);
    EXPECT_EQ(b.magnitude(), c.words);
    EXPECT_EQ(b.toString(), c.text);
    EXPECT_TRUE(b.fitsInt64());
    EXPECT_EQ(b.toInt64(), c.value);
  }
}

// The reader's way of building: from 0, shift by 8 and add each byte.
BigInteger fromBytesOneAtATime(const std::vector<unsigned char>& bytes) {
  BigInteger b = initBigInt(0);
  // The byte is unsigned, so the amount added lies in 0 to 255. {1, 0, 0, 0, 0} runs through 1,
  // 256, 65536, 16777216 and 4294967296, whose words are {0, 1}.
  for (unsigned char byte : bytes) b = shl(std::move(b), 8) + std::int32_t(byte);
  return b;
}

TEST(BigInteger, ShiftAndAddGiveTheNumberOfTheBytes) {
  const struct {
    std::vector<unsigned char> bytes;
    const char* text;
    std::vector<std::uint32_t> words;
  } cases[] = {
      {{}, "0", {0}},
      {{0, 0, 0}, "0", {0}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 5}, "5", {5}},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "4294967295", {0xFFFFFFFFu}},
      {{1, 0, 0, 0, 0}, "4294967296", {0, 1}},
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, "9223372036854775808", {0, 0x80000000u}},
      {{1, 0, 0, 0, 0, 0, 0, 0, 0}, "18446744073709551616", {0, 0, 1}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF},
       "340282366920938463463374607431768211455",
       {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BigInteger stepwise = fromBytesOneAtATime(c.bytes);
    // The row without bytes passes length 0 with a pointer that may be null, as data() of an empty
    // vector can be.
    BigInteger whole = BigInteger::fromBytes(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(stepwise.toString(), c.text);
    EXPECT_EQ(stepwise.magnitude(), c.words);
    EXPECT_FALSE(stepwise.negative());
    EXPECT_TRUE(stepwise == whole);
    EXPECT_EQ(whole.magnitude(), c.words);
    // The writer's view: big-endian bytes without leading zeros.
    std::vector<unsigned char> expected = c.bytes;
    while (!expected.empty() && expected.front() == 0) expected.erase(expected.begin());
    // Zero has no bytes in this form: {0, 0, 0} loses all three, although its magnitude is still
    // the one word 0.
    EXPECT_EQ(whole.magnitudeBytes(), expected);
  }
}

TEST(BigInteger, AddTakesNegativeOperands) {
  // 5 + -7 crosses zero and changes the sign. The lowest int32 has no positive int32 counterpart.
  // 2^64 - 1 borrows through the lower words, so {0, 0, 1} shrinks to two words.
  EXPECT_EQ((initBigInt(5) + -7).toString(), "-2");
  EXPECT_EQ((initBigInt(0) + std::numeric_limits<std::int32_t>::min()).toString(), "-2147483648");
  EXPECT_EQ((BigInteger::fromDecimal("18446744073709551616") + -1).toString(),
            "18446744073709551615");
}

// Numeric order with sign; == is the same number, whatever was built how.
TEST(BigInteger, OrderAndEqualityTable) {
  const struct {
    const char* x;
    const char* y;
    int order;  // sign of x - y
  } cases[] = {
      {"0", "0", 0},
      {"-1", "0", -1},
      {"-340282366920938463463374607431768211456", "1", -1},
      {"-2", "-1", -1},
      {"-18446744073709551617", "-18446744073709551616", -1},
      {"18446744073709551616", "18446744073709551615", 1},
      {"123456789012345678901234567890", "123456789012345678901234567890", 0},
      {"0007", "7", 0},
      {"-0", "0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " vs " + c.y);
    BigInteger x = BigInteger::fromDecimal(c.x), y = BigInteger::fromDecimal(c.y);
    EXPECT_EQ(x < y, c.order < 0);
    EXPECT_EQ(y < x, c.order > 0);
    EXPECT_EQ(x == y, c.order == 0);
    // The result must be exactly -1, 0 or 1, not just a number of the right sign.
    EXPECT_EQ(x.compare(y), c.order);
    // The int64 overload can be asked only when y has such a value; 18446744073709551615, for one,
    // has none.
    if (y.fitsInt64()) {
      EXPECT_EQ(x.compare(y.toInt64()), c.order);
    }
  }
}

TEST(BigInteger, FitsInt64AtTheEdges) {
  const struct {
    const char* text;
    // The range is lopsided: magnitude 2^63 fits with a minus sign and not without, so the
    // magnitude alone cannot decide.
    bool fits;
  } cases[] = {
      {"9223372036854775807", true},   {"9223372036854775808", false},
      {"-9223372036854775808", true},  {"-9223372036854775809", false},
      {"18446744073709551616", false}, {"0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BigInteger::fromDecimal(c.text).fitsInt64(), c.fits);
  }
}

// Digits of a number with hundreds of them, read back both ways.
TEST(BigInteger, TextOfLargeNumbers) {
  BigInteger b = initBigInt(1);
  for (int i = 0; i < 128; ++i) b = shl(std::move(b), 8);  // 2^1024
  std::string text = b.toString();
  EXPECT_EQ(text.size(), 309u);
  EXPECT_EQ(text.substr(0, 10), "1797693134");
  // With 309 digits, position 299 starts the last ten.
  EXPECT_EQ(text.substr(299), "4224137216");
  EXPECT_TRUE(BigInteger::fromDecimal(text) == b);
  EXPECT_EQ(BigInteger::fromDecimal("-" + text).toString(), "-" + text);
  // 1024 / 32 gives 32 words of 0 below a top word of 1.
  EXPECT_EQ(b.magnitude().size(), 33u);
  EXPECT_EQ(b.magnitude().back(), 1u);
}

TEST(BigInteger, FromDecimalRejectsAnythingButDigits) {
  // A minus sign needs a digit after it and may stand only once; a plus sign, spaces, separators
  // and a base prefix are refused.
  for (const char* bad : {"", "-", "+1", " 1", "1 ", "1_000", "0x10", "--1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(BigInteger::fromDecimal(bad), std::invalid_argument);
  }
}

TEST(BigInteger, CopiesAndMovesAreIndependent) {
  BigInteger a = BigInteger::fromDecimal("123456789012345678901234567890");
  BigInteger copy = a;
  // If the copy shared its words with a, this addition would change a as well.
  copy += 1;
  EXPECT_EQ(a.toString(), "123456789012345678901234567890");
  EXPECT_EQ(copy.toString(), "123456789012345678901234567891");
  BigInteger moved = std::move(copy);
  EXPECT_EQ(moved.toString(), "123456789012345678901234567891");
  a = moved;
  EXPECT_TRUE(a == moved);
  BigInteger& same = a;
  // An assignment that released the target's words before copying would lose the number here.
  a = same;  // self-assignment keeps the number
  EXPECT_EQ(a.toString(), "123456789012345678901234567891");
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That query has its
// own nested #if because a preprocessor without __has_feature could not parse it.
#define CORVALE_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALE_TEST_UNDER_ASAN 1
#endif
#endif

#ifndef CORVALE_TEST_UNDER_ASAN
// Exhausted memory inside the arithmetic reaches the program's out-of-memory
// stop (its new handler) instead of GMP's abort. The child caps its address
// space so that a 256 MiB number cannot be had. Not under AddressSanitizer,
// whose shadow memory needs the address space.
void growPastTheLimit() {
  rlimit limit{256u << 20, 256u << 20};
  setrlimit(RLIMIT_AS, &limit);
  BigInteger b = initBigInt(1);
  // 2^31 bits are 268435456 bytes, the whole 256 MiB limit, and the process already occupies part
  // of it.
  b.shl(1u << 31);
  std::fputs(b.isZero() ? "zero\n" : "grown\n", stderr);
  // Status 0 matches neither expectation of the death test, so a number that could be grown after
  // all fails it.
  std::_Exit(0);
}

TEST(BigIntegerDeathTest, ExhaustedMemoryRunsTheNewHandler) {
  EXPECT_EXIT(
      {
        std::set_new_handler([] {
          // A new handler that returns makes operator new try again, so this one ends the process;
          // status 3 tells it apart from the built-in stop.
          std::fputs("new handler ran\n", stderr);
          std::_Exit(3);
        });
        growPastTheLimit();
      },
      ::testing::ExitedWithCode(3), "new handler ran");
  // Without a handler the arithmetic must end the run itself with status 1. The anchors demand
  // that the line is all there is on stderr.
  EXPECT_EXIT(
      {
        std::set_new_handler(nullptr);
        growPastTheLimit();
      },
      ::testing::ExitedWithCode(1), "^out of memory\n$");
}
#endif

}  // namespace
}  // namespace corvale
