// Threads that each read, write, convert and compare values of their own at
// once, on the built and the direct paths, get the answers a single thread
// gets; one of them meeting the nesting stop again and again while the others
// go on with deep values of their own.
#include <gtest/gtest.h>

#include <cstddef>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/value.hpp"
#include "support/walks.hpp"

namespace corvale {
namespace {

// What a walk gives: its result, or its failure. A thread's bound is fixed by
// the room below its first walk, which differs by a few frames from thread to
// thread, so where a stack holds fewer than kMaxDepth levels (sanitizer
// builds) the stop's message may name a bound a level or two apart: the stop
// itself is the answer compared.
std::string outcome(const test::Walk& w) {
  try {
    return w.run();
  } catch (const NestingStop&) {
    return "the nesting stop";
  } catch (const CorvaleError& e) {
    return std::string("failed: ") + e.what();
  }
}

TEST(Threads, ConcurrentWalksGiveTheSingleThreadedAnswers) {
  std::vector<test::Walk> all;
  for (int depth : {10, 1000}) {
    // The text parser stops by its own limits a few hundred levels down.
    for (auto& w : test::walks(depth, depth < 200 ? depth : 200)) all.push_back(std::move(w));
  }
  // On a thread of the same stack size as the others, alone: the bound, and
  // so the depth up to which the direct writers take a value, follow it.
  std::vector<std::string> expected;
  std::thread([&] {
    for (const auto& w : all) {
      // Under a sanitizer a thread's stack may hold fewer than 1000 levels:
      // then every thread of that stack size meets the same stop.
      expected.push_back(outcome(w));
    }
  }).join();

  // Far past the bound in each syntax the readers take, and as a value.
  const std::string tooDeepBinary(5000, '\xB5');
  const std::string tooDeepJson(5000, '[');
  const std::string tooDeepText(5000, '[');
  const Corvale tooDeepValue = test::nestedValue(test::Nest::sequence, kMaxDepth + 10);
  const int stopsPerRound = 4;

  constexpr int kThreads = 8, kRounds = 3;
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<int> stops(kThreads, 0);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      const std::size_t n = all.size();
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
          // Each thread its own order, so different walks overlap.
          const std::size_t i = (k * 7 + static_cast<std::size_t>(t) * 13 + static_cast<std::size_t>(round)) % n;
          const std::string got = outcome(all[i]);
          if (got != expected[i]) wrong[t].push_back(all[i].name + " at " + std::to_string(all[i].depth));
          // Unwinding two thousand frames is slow: a stop every few walks.
          if (t != 0 || k % 8 != 0) continue;
          auto expectStop = [&](auto&& walk, const char* what) {
            try {
              walk();
              wrong[t].push_back(std::string("no stop for ") + what);
            } catch (const NestingStop&) {
              ++stops[t];
            } catch (const CorvaleError& e) {
              // The text parser's own limits come first for nested text.
              if (std::string(what) == "text") ++stops[t];
              else wrong[t].push_back(std::string(what) + ": " + e.what());
            }
          };
          expectStop([&] { decodeCorvale(tooDeepBinary); }, "binary");
          expectStop([&] { test::readJson(tooDeepJson); }, "JSON");
          expectStop([&] { parseCorvale(tooDeepText); }, "text");
          expectStop([&] { test::encoded(tooDeepValue); }, "value");
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_TRUE(wrong[t].empty()) << wrong[t].size() << " wrong, first: " << wrong[t].front();
  }
  EXPECT_EQ(stops[0], kRounds * static_cast<int>((all.size() + 7) / 8) * stopsPerRound);
  // Each thread has its own count: what the stopping thread did left this
  // one's untouched, so it still goes the whole way down.
  EXPECT_EQ(test::encoded(test::nestedValue(test::Nest::sequence, kMaxDepth - 5)).size(),
            2 * static_cast<std::size_t>(kMaxDepth - 5) + 1);
}

}  // namespace
}  // namespace corvale
