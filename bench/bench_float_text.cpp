// Double and float text, the per-number cost of decode and to-JSON on
// documents of measurements, on the shapes of doubles that documents hold.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "corvale/text/double_to_text.hpp"

namespace {

std::vector<double> table(int shape) {
  std::mt19937_64 rng(3);
  std::vector<double> out;
  for (int k = 0; k < 4096; ++k) {
    switch (shape) {
      case 0:  // short decimals: a few places, sixteen digits read back
        out.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) /
                      std::pow(10.0, static_cast<double>(rng() % 5)));
        break;
      case 1: {  // measurements in [-1000, 1000): mostly seventeen digits
        std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
        out.push_back(dist(rng));
        break;
      }
      case 2:  // integers of up to fifteen digits
        out.push_back(static_cast<double>(rng() % 1000000000000000ull));
        break;
      default: {  // bit patterns of ordinary size, 1e-19 to 1e19
        const std::uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFull) | ((1023 - 64 + rng() % 128) << 52);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        out.push_back(d);
      }
    }
  }
  return out;
}

void BM_FormatDouble(benchmark::State& state) {
  const auto values = table(static_cast<int>(state.range(0)));
  char buf[corvale::kNumberTextCap];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvale::formatDouble(buf, values[i]));
    benchmark::ClobberMemory();
    i = (i + 1) & (values.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDouble)->DenseRange(0, 3);

void BM_FormatFloat(benchmark::State& state) {
  const auto doubles = table(static_cast<int>(state.range(0)));
  std::vector<float> values(doubles.begin(), doubles.end());
  char buf[corvale::kNumberTextCap];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvale::formatFloat(buf, values[i]));
    benchmark::ClobberMemory();
    i = (i + 1) & (values.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFloat)->DenseRange(0, 1);

}  // namespace

BENCHMARK_MAIN();
