// Cost of building sets and dictionaries: the bulk builders against the
// one-at-a-time sorted insertion they replace, on members that keep the order
// a strict weak ordering and on members that do not (NaNs, a signed and a big
// integer of one number inside compounds); the ordering of encoded members,
// as the direct paths order a set or dictionary straight from its bytes; and
// the decimal text of a big integer of 1 MiB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/internal/member_order.hpp"
#include "corvale/order.hpp"
#include "corvale/stream.hpp"
#include "corvale/value.hpp"

namespace corvale {
namespace {

enum Mix { kIntegers = 0, kWithNaNs = 1, kNestedIntegers = 2, kStrings = 3 };

// Members as a reader would hand them over, in arrival order. Values repeat
// (one in four draws from a small range) so that equal and unordered members
// meet.
std::vector<Corvale> members(Mix mix, std::size_t n) {
  std::mt19937_64 rng(42 + n);
  std::vector<Corvale> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t x = rng() % 4 == 0 ? std::int64_t(rng() % 64) : std::int64_t(rng() >> 1);
    switch (mix) {
      case kIntegers: out.push_back(Corvale::integer(x)); break;
      case kWithNaNs:
        out.push_back(Corvale::float64(rng() % 100 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                        : double(x % 100000)));
        break;
      case kNestedIntegers: {
        std::vector<Corvale> e;
        e.push_back(rng() % 2 ? Corvale::integer(x % 1000) : Corvale::bigInteger(initBigInt(x % 1000)));
        e.push_back(Corvale::integer(std::int64_t(rng() % 1000)));
        out.push_back(Corvale::sequence(std::move(e)));
        break;
      }
      case kStrings: out.push_back(Corvale::string("key" + std::to_string(x % (n * 2 + 1)))); break;
    }
  }
  return out;
}

std::vector<DictEntry> pairs(Mix mix, std::size_t n) {
  std::vector<Corvale> keys = members(mix, n);
  std::vector<DictEntry> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(DictEntry{std::move(keys[i]), Corvale::integer(std::int64_t(i))});
  return out;
}

const char* mixName(Mix mix) {
  switch (mix) {
    case kIntegers: return "integers";
    case kWithNaNs: return "doubles with 1% NaN";
    case kNestedIntegers: return "[signed or big, n] pairs";
    case kStrings: return "strings";
  }
  return "";
}

void BM_BuildSet(benchmark::State& state) {
  Mix mix = Mix(state.range(0));
  const std::vector<Corvale> in = members(mix, std::size_t(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Corvale> copy = in;
    state.ResumeTiming();
    Corvale set = buildSet(std::move(copy));
    benchmark::DoNotOptimize(set.elements().data());
    state.PauseTiming();
    set = Corvale();  // freeing is not building
    state.ResumeTiming();
  }
  state.SetLabel(mixName(mix));
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_InclOneAtATime(benchmark::State& state) {
  Mix mix = Mix(state.range(0));
  const std::vector<Corvale> in = members(mix, std::size_t(state.range(1)));
  for (auto _ : state) {
    Corvale set = Corvale::setOfSorted();
    for (const auto& m : in) incl(set, m);
    benchmark::DoNotOptimize(set.elements().data());
    state.PauseTiming();
    set = Corvale();
    state.ResumeTiming();
  }
  state.SetLabel(mixName(mix));
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_BuildDictionary(benchmark::State& state) {
  Mix mix = Mix(state.range(0));
  const std::vector<DictEntry> in = pairs(mix, std::size_t(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DictEntry> copy = in;
    state.ResumeTiming();
    Corvale dict = buildDictionary(std::move(copy));
    benchmark::DoNotOptimize(dict.entries().data());
    state.PauseTiming();
    dict = Corvale();
    state.ResumeTiming();
  }
  state.SetLabel(mixName(mix));
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

// Members already in the collection's order, as binary written by this system
// holds them: the builders only check that each sorts before the next.
void BM_BuildSetOfSortedInput(benchmark::State& state) {
  Mix mix = Mix(state.range(0));
  const std::vector<Corvale> in = buildSet(members(mix, std::size_t(state.range(1)))).elements();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Corvale> copy = in;
    state.ResumeTiming();
    Corvale set = buildSet(std::move(copy));
    benchmark::DoNotOptimize(set.elements().data());
    state.PauseTiming();
    set = Corvale();
    state.ResumeTiming();
  }
  state.SetLabel(mixName(mix));
  state.SetItemsProcessed(state.iterations() * std::int64_t(in.size()));
}

void BM_BuildDictionaryOfSortedInput(benchmark::State& state) {
  Mix mix = Mix(state.range(0));
  const std::vector<DictEntry> in =
      buildDictionary(pairs(mix, std::size_t(state.range(1)))).entries();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DictEntry> copy = in;
    state.ResumeTiming();
    Corvale dict = buildDictionary(std::move(copy));
    benchmark::DoNotOptimize(dict.entries().data());
    state.PauseTiming();
    dict = Corvale();
    state.ResumeTiming();
  }
  state.SetLabel(mixName(mix));
  state.SetItemsProcessed(state.iterations() * std::int64_t(in.size()));
}

void BM_SetEntryOneAtATime(benchmark::State& state) {
  Mix mix = Mix(state.range(0));
  const std::vector<DictEntry> in = pairs(mix, std::size_t(state.range(1)));
  for (auto _ : state) {
    Corvale dict = Corvale::dictionaryOfSorted();
    for (const auto& e : in) setEntry(dict, e.key, e.value);
    benchmark::DoNotOptimize(dict.entries().data());
    state.PauseTiming();
    dict = Corvale();
    state.ResumeTiming();
  }
  state.SetLabel(mixName(mix));
  state.SetItemsProcessed(state.iterations() * state.range(1));
}

void sizes(benchmark::internal::Benchmark* b, std::int64_t largest) {
  for (std::int64_t mix : {kIntegers, kWithNaNs, kNestedIntegers, kStrings})
    for (std::int64_t n = 1000; n <= largest; n *= 10) b->Args({mix, n});
}

BENCHMARK(BM_BuildSet)->Apply([](auto* b) { sizes(b, 100000); })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildDictionary)->Apply([](auto* b) { sizes(b, 100000); })->Unit(benchmark::kMillisecond);
// The quadratic walk: 10^5 members take seconds per run, so one run each.
BENCHMARK(BM_InclOneAtATime)->Apply([](auto* b) { sizes(b, 10000); })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetEntryOneAtATime)->Apply([](auto* b) { sizes(b, 10000); })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InclOneAtATime)->Args({kIntegers, 100000})->Args({kWithNaNs, 100000})
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetEntryOneAtATime)->Args({kIntegers, 100000})->Iterations(1)->Unit(benchmark::kMillisecond);

// What a binary set of a million members and a JSON object of 200,000 keys
// cost to build.
BENCHMARK(BM_BuildSet)
    ->Args({kIntegers, 1000000})
    ->Args({kWithNaNs, 1000000})
    ->Args({kNestedIntegers, 1000000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildDictionary)
    ->Args({kStrings, 200000})
    ->Args({kWithNaNs, 200000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BuildSetOfSortedInput)
    ->Args({kIntegers, 1000000})
    ->Args({kStrings, 1000000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildDictionaryOfSortedInput)
    ->Args({kStrings, 200000})
    ->Args({kIntegers, 200000})
    ->Unit(benchmark::kMillisecond);

// A set of the members in arrival order, encoded (big integers of the nested
// mix come out signed, as the writer writes them).
std::string encodedSet(Mix mix, std::size_t n) {
  StringSink sink;
  sink.put('\xB6');
  for (const Corvale& m : members(mix, n)) write(sink, m);
  sink.put('\x84');
  return sink.str();
}

void BM_OrderEncodedSet(benchmark::State& state) {
  Mix mix = Mix(state.range(0));
  const std::string set = encodedSet(mix, std::size_t(state.range(1)));
  std::vector<std::uint32_t> order;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orderEncodedSet(set, std::size_t(state.range(1)), order));
    benchmark::DoNotOptimize(order.data());
  }
  state.SetLabel(mixName(mix));
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_OrderEncodedSet)
    ->Args({kIntegers, 1000000})
    ->Args({kWithNaNs, 1000000})
    ->Args({kNestedIntegers, 1000000})
    ->Args({kStrings, 200000})
    ->Unit(benchmark::kMillisecond);

// The $ of a big integer whose magnitude is 1 MiB, as the binary reader builds
// it from the bytes of a hostile input.
void BM_BigIntegerText(benchmark::State& state) {
  std::vector<unsigned char> bytes(std::size_t(state.range(0)));
  std::mt19937 rng(7);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  bytes[0] |= 0x80;
  BigInteger big = BigInteger::fromBytes(bytes.data(), bytes.size());
  std::size_t digits = 0;
  for (auto _ : state) {
    std::string text = big.toString();
    digits = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["digits"] = double(digits);
}
BENCHMARK(BM_BigIntegerText)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale

BENCHMARK_MAIN();
