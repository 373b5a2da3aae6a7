// The text parser against the binary reader on the same values: the shared
// JSON corpora in their text form, and generated documents of 1, 10 and 100
// MB to show that the cost per byte stays flat as documents grow.
//
//   bench_text_parser [--benchmark_filter=...]
//
// Each pair reports the bytes of its own form per second, and the "values"
// counter, the same for both, so the times per iteration compare directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "corvale/binary.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/order.hpp"
#include "corvale/stream.hpp"
#include "corvale/text.hpp"

namespace corvale {
namespace {

std::string encode(const Corvale& v) {
  StringSink sink;
  write(sink, v);
  return sink.str();
}

std::size_t countValues(const Corvale& v) {
  std::size_t n = 1;
  switch (v.kind()) {
    case ckRecord:
    case ckSequence:
    case ckSet:
      for (const Corvale& e : v.elements()) n += countValues(e);
      break;
    case ckDictionary:
      for (const DictEntry& e : v.entries()) n += countValues(e.key) + countValues(e.value);
      break;
    default: break;
  }
  return n;
}

struct Forms {
  std::string text;
  std::string binary;
  std::size_t values = 0;
};

Forms formsOf(const Corvale& v) { return {toText(v), encode(v), countValues(v)}; }

// The text syntax has no way to write a double quote inside a string, nor a
// string that begins with a backslash, and the JSON files hold many: such
// bytes become an apostrophe and a slash, which keeps sizes and shapes.
void makeReadable(Corvale& v) {
  switch (v.kind()) {
    case ckString:
      for (char& c : v.text())
        if (c == '"') c = '\'';
      if (!v.text().empty() && v.text()[0] == '\\') v.text()[0] = '/';
      break;
    case ckRecord:
    case ckSequence:
    case ckSet:
      for (Corvale& e : v.elements()) makeReadable(e);
      break;
    case ckDictionary:
      for (DictEntry& e : v.entries()) {
        makeReadable(e.key);
        makeReadable(e.value);
      }
      break;
    default: break;
  }
}

void parseText(benchmark::State& state, const Forms& f) {
  for (auto _ : state) {
    Corvale v = parseCorvale(f.text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
  state.counters["values"] = static_cast<double>(f.values);
}

void readBinary(benchmark::State& state, const Forms& f) {
  for (auto _ : state) {
    Corvale v = decodeCorvale(f.binary);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.binary.size()));
  state.counters["values"] = static_cast<double>(f.values);
}

// A mixed document of about `bytes` bytes of text: a sequence of records,
// each with an integer, a double, a string, a symbol, a byte string, a small
// set and a small dictionary, as data files tend to hold.
Corvale generated(std::size_t bytes) {
  std::mt19937_64 rng(bytes);
  std::vector<Corvale> items;
  std::size_t size = 0;
  while (size < bytes) {
    std::vector<Corvale> fields;
    fields.push_back(Corvale::integer(static_cast<std::int64_t>(rng() >> (rng() % 64))));
    fields.push_back(Corvale::float64(static_cast<double>(rng() % 1000000) / 1000.0));
    std::string name = "name ";
    name += std::to_string(rng() % 100000);
    name += " and some text";
    fields.push_back(Corvale::string(std::move(name)));
    std::string symbol = "sym";
    symbol += std::to_string(rng() % 100);
    fields.push_back(Corvale::symbol(std::move(symbol)));
    fields.push_back(Corvale::byteString(std::string(12, static_cast<char>(rng() % 256))));
    std::vector<Corvale> members;
    for (int i = 0; i < 4; ++i) members.push_back(Corvale::integer(static_cast<std::int64_t>(rng() % 50)));
    fields.push_back(buildSet(std::move(members)));
    std::vector<DictEntry> entries;
    for (int i = 0; i < 3; ++i)
      entries.push_back({Corvale::symbol(std::string(1, static_cast<char>('k' + i))), Corvale::boolean(rng() % 2 == 0)});
    fields.push_back(buildDictionary(std::move(entries)));
    fields.push_back(Corvale::symbol("item"));  // the label
    Corvale record = Corvale::record(std::move(fields));
    size += toText(record).size() + 1;
    items.push_back(std::move(record));
  }
  return Corvale::sequence(std::move(items));
}

void registerCorpus() {
  const std::filesystem::path dir = std::filesystem::path(CORVALE_SHARED_DIR) / "bench" / "json";
  if (!std::filesystem::is_directory(dir)) return;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StringSource source(json);
    Corvale value = toCorvale(readJsonDocument(source));
    makeReadable(value);
    // Sets and dictionaries whose keys changed are put in order again.
    value = parseCorvale(toText(value));
    auto* forms = new Forms(formsOf(value));
    const std::string name = entry.path().stem().string();
    benchmark::RegisterBenchmark(("text/" + name).c_str(), [forms](benchmark::State& s) { parseText(s, *forms); });
    benchmark::RegisterBenchmark(("binary/" + name).c_str(), [forms](benchmark::State& s) { readBinary(s, *forms); });
  }
}

// Built on first use, so that a filter that leaves them out costs nothing.
void registerGenerated() {
  for (std::size_t mb : {1, 10, 100}) {
    auto* forms = new Forms;
    auto get = [forms, mb]() -> const Forms& {
      if (forms->text.empty()) *forms = formsOf(generated(mb * 1000000));
      return *forms;
    };
    const std::string name = "generated_" + std::to_string(mb) + "MB";
    benchmark::RegisterBenchmark(("text/" + name).c_str(), [get](benchmark::State& s) { parseText(s, get()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("binary/" + name).c_str(), [get](benchmark::State& s) { readBinary(s, get()); })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace corvale

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  corvale::registerCorpus();
  corvale::registerGenerated();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
