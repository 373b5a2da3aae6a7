// Decimal-to-binary64 conversion, the per-number cost of the text parser and
// the JSON reader, on the number shapes that documents hold.
#include <benchmark/benchmark.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "corvale/text/decimal_to_double.hpp"

namespace {

// Short decimals with a few places, as hand-written and generated documents
// hold them.
std::vector<std::string> shortDecimals() {
  std::mt19937_64 rng(1);
  std::vector<std::string> out;
  for (int k = 0; k < 4096; ++k) {
    const long whole = static_cast<long>(rng() % 100000) - 50000;
    const unsigned places = 1 + static_cast<unsigned>(rng() % 4);
    unsigned long frac = rng() % 10000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld.%0*lu", whole, static_cast<int>(places), frac % 10000);
    out.emplace_back(buf);
  }
  return out;
}

// Random doubles in their shortest-exact seventeen-digit form: no fast
// decimal route applies to most of them.
std::vector<std::string> seventeenDigits(double lo, double hi) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<std::string> out;
  for (int k = 0; k < 4096; ++k) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", dist(rng));
    out.emplace_back(buf);
  }
  return out;
}

// Thirty-digit mantissas and wide exponents: past every fast route.
std::vector<std::string> longMantissas() {
  std::mt19937_64 rng(3);
  std::vector<std::string> out;
  for (int k = 0; k < 4096; ++k) {
    std::string s = std::to_string(1 + rng() % 9) + ".";
    for (int d = 0; d < 29; ++d) s += static_cast<char>('0' + rng() % 10);
    s += 'e';
    s += std::to_string(static_cast<int>(rng() % 600) - 300);
    out.push_back(std::move(s));
  }
  return out;
}

// The number tokens of a benchmark JSON file (canada.json: coordinates with
// up to seventeen digits).
std::vector<std::string> numbersOf(const char* file) {
  const std::string path = std::string(CORVALE_SHARED_DIR) + "/bench/json/" + file;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i + 1;
      while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.' ||
                                 text[j] == 'e' || text[j] == 'E' || text[j] == '+' || text[j] == '-'))
        ++j;
      out.push_back(text.substr(i, j - i));
      i = j;
    } else if (c == '"') {
      // Digits inside strings are no numbers.
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

template <class Convert>
void run(benchmark::State& state, const std::vector<std::string>& texts, Convert convert) {
  if (texts.empty()) {
    state.SkipWithError("no input texts");
    return;
  }
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(convert(t));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

double viaCorvale(const std::string& t) { return corvale::decimalToDouble(t); }

// The readers' route: the token's digits read once into its parts as the
// reader scans it, the parts deciding the common number.
double viaScannedParts(const std::string& t) {
  const char* const floor = t.data();
  const char* p = floor;
  const char* const end = p + t.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  corvale::DecimalDigits digits;
  p = digits.integer(floor, corvale::DecimalDigits::leadingZeros(p, end), end);
  if (p != end && *p == '.') p = digits.fraction(floor, p + 1, end);
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool expNegative = false;
    if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
    digits.exponent(floor, p, end, expNegative);
  }
  return corvale::decimalToDouble(t, digits.parts(negative));
}

// The library routes, for comparison only.
double viaFromChars(const std::string& t) {
  double d = 0;
  std::from_chars(t.data(), t.data() + t.size(), d);
  return d;
}
double viaStrtod(const std::string& t) { return std::strtod(t.c_str(), nullptr); }

const std::vector<std::string>& inputs(int which) {
  static const std::vector<std::string> kSets[] = {
      shortDecimals(),
      seventeenDigits(-1000.0, 1000.0),
      seventeenDigits(-1e300, 1e300),
      longMantissas(),
      numbersOf("canada.json"),
  };
  return kSets[which];
}

const char* const kSetNames[] = {"short", "17digits_small", "17digits_wide", "30digits", "canada"};

template <double (*F)(const std::string&)>
void BM_Decimal(benchmark::State& state) {
  state.SetLabel(kSetNames[state.range(0)]);
  run(state, inputs(static_cast<int>(state.range(0))), F);
}

BENCHMARK_TEMPLATE(BM_Decimal, viaCorvale)->DenseRange(0, 4);
BENCHMARK_TEMPLATE(BM_Decimal, viaScannedParts)->DenseRange(0, 4);
BENCHMARK_TEMPLATE(BM_Decimal, viaFromChars)->DenseRange(0, 4);
BENCHMARK_TEMPLATE(BM_Decimal, viaStrtod)->DenseRange(0, 4);

}  // namespace
