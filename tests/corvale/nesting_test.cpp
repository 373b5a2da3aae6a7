// The nesting bound against the stack: what one level of each walk takes,
// and a thread whose stack holds fewer than the full bound's levels ending
// deep input in the nesting stop instead of running out of stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "corvale/internal/failure.hpp"
#include "support/walks.hpp"

namespace corvale {
namespace {

constexpr unsigned char kPaint = 0xA5;

// Runs `body` on a thread of its own, on a stack of `size` bytes painted
// beforehand with a guard page below it, and returns how many bytes of the
// stack were written to: the depth of the deepest frame, plus the thread's
// own bookkeeping at the top. A failure inside `body` is rethrown here.
std::size_t stackUsedBy(const std::function<void()>& body, std::size_t size) {
  const std::size_t page = 4096;
  void* block = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::runtime_error("no memory for a test stack");
  mprotect(block, page, PROT_NONE);
  unsigned char* low = static_cast<unsigned char*>(block) + page;
  std::memset(low, kPaint, size);
  struct Call {
    const std::function<void()>* body;
    std::exception_ptr failure;
  } call{&body, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, low, size);
  pthread_t thread;
  auto start = [](void* p) -> void* {
    auto* c = static_cast<Call*>(p);
    try {
      (*c->body)();
    } catch (...) {
      c->failure = std::current_exception();
    }
    return nullptr;
  };
  if (pthread_create(&thread, &attr, start, &call) != 0) throw std::runtime_error("pthread_create");
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  std::size_t untouched = 0;
  while (untouched < size && low[untouched] == kPaint) ++untouched;
  munmap(block, size + page);
  if (call.failure) std::rethrow_exception(call.failure);
  return size - untouched;
}

// One level of every walk, in every way its input nests, stays within the
// stack that the bound allots a level, and a walk as a whole within the
// allotment and the reserve: the bound of a small stack is only as safe as
// these two figures.
TEST(Nesting, EveryLevelFitsTheStackItIsAllotted) {
  const int shallow = 100, deep = 600;
  // The text parser stops a few hundred levels down by limits of its own.
  const int parserShallow = 50, parserDeep = 200;
  const auto low = test::walks(shallow, parserShallow);
  const auto high = test::walks(deep, parserDeep);
  ASSERT_EQ(low.size(), high.size());
  for (std::size_t i = 0; i < low.size(); ++i) {
    SCOPED_TRACE(high[i].name);
    const std::size_t size = std::size_t{16} << 20;
    std::size_t usedLow = stackUsedBy([&] { low[i].run(); }, size);
    std::size_t usedHigh = stackUsedBy([&] { high[i].run(); }, size);
    ASSERT_GT(usedHigh, usedLow);
    const std::size_t perLevel = (usedHigh - usedLow) / static_cast<std::size_t>(high[i].depth - low[i].depth);
    if (std::getenv("CORVALE_SHOW_STACK")) std::printf("%-40s %6zu %6zu %5zu\n", high[i].name.c_str(), usedLow, usedHigh, perLevel);
    EXPECT_LE(perLevel, kStackPerLevel) << usedLow << " bytes at " << low[i].depth << " levels, "
                                        << usedHigh << " at " << high[i].depth;
    EXPECT_LE(usedHigh, kStackReserve + static_cast<std::size_t>(high[i].depth) * kStackPerLevel)
        << usedHigh << " bytes at " << high[i].depth << " levels";
  }
}

// The bound of the calling thread, taken on a thread whose stack is given.
int boundOnAStackOf(std::size_t size) {
  int bound = 0;
  stackUsedBy([&] { bound = nestingBound(); }, size);
  return bound;
}

TEST(Nesting, TheBoundFollowsTheThreadsStack) {
  const int big = boundOnAStackOf(std::size_t{64} << 20);
  const int small = boundOnAStackOf(kStackReserve + 100 * kStackPerLevel + 64 * 1024);
  const int tiny = boundOnAStackOf(kStackReserve);
  EXPECT_EQ(big, kMaxDepth);
  EXPECT_GT(small, 50);
  EXPECT_LT(small, 200);
  EXPECT_EQ(tiny, 1);
}

// On a stack with room for a few hundred levels, input far deeper ends every
// walk in the nesting stop, whose message names the bound in force; input
// just inside the bound goes through.
TEST(Nesting, ASmallStackEndsDeepInputInTheStop) {
  const std::size_t size = kStackReserve + 300 * kStackPerLevel;
  const int bound = boundOnAStackOf(size);
  ASSERT_GT(bound, 100);
  ASSERT_LT(bound, kMaxDepth / 2);
  const std::string prefix = "nesting too deep: more than ";
  const std::string suffix = " levels of nested calls (as many as the stack has room for)";
  // Each walk's thread fixes its bound at its own first level, a little
  // further down its stack than here.
  const auto inside = test::walks(bound - 40, 200);
  const auto beyond = test::walks(bound + 50, 300);
  // The direct writers are taken only for input the scan finds plain, which
  // it does no deeper than half the bound, embedded marks counted.
  const auto directInside = test::walks(bound / 4, 200);
  ASSERT_EQ(inside.size(), beyond.size());
  for (std::size_t i = 0; i < inside.size(); ++i) {
    SCOPED_TRACE(inside[i].name);
    const bool parser = inside[i].name.starts_with("text parser");
    const bool direct = inside[i].name.starts_with("direct text") || inside[i].name.starts_with("direct JSON writer");
    std::string out;
    EXPECT_NO_THROW(stackUsedBy([&] { out = (direct ? directInside : inside)[i].run(); }, size));
    EXPECT_NE(out, "not plain");
    try {
      stackUsedBy([&] { out = beyond[i].run(); }, size);
      EXPECT_TRUE(direct && out == "not plain") << "no stop at " << beyond[i].depth << " levels";
    } catch (const NestingStop& stop) {
      const std::string m = stop.what();
      ASSERT_TRUE(m.starts_with(prefix) && m.ends_with(suffix)) << m;
      const int named = std::stoi(m.substr(prefix.size()));
      EXPECT_LE(named, bound);
      EXPECT_GT(named, bound - 40);
    } catch (const CorvaleError& e) {
      // Only the text parser may meet a limit of its own first.
      EXPECT_TRUE(parser) << e.what();
    }
  }
  // A value built by moves is bounded by nothing; freeing it recurses no
  // deeper than the small stack's bound.
  for (test::Nest how : {test::Nest::sequence, test::Nest::dictionaryKey}) {
    SCOPED_TRACE(test::nestName(how));
    EXPECT_NO_THROW(stackUsedBy([&] { test::nestedValue(how, 100'000); }, size));
  }
}

}  // namespace
}  // namespace corvale
