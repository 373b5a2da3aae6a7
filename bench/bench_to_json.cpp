// To-JSON on the binary form of the shared JSON corpora and of a generated
// document: the built way (value, JSON tree, writer) against the direct way
// (the scan, then the text straight from the bytes), and the scan alone, so
// the share of each step shows per corpus.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "corvale/binary.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/jsonhooks/binary_to_json.hpp"
#include "corvale/stream.hpp"

namespace corvale {
namespace {

// Drops what it is handed, so only the making of the text is measured.
class NullSink : public ByteSink {
 protected:
  void drain(const char* data, std::size_t n) override { benchmark::DoNotOptimize(data + n); }
};

std::string binaryOf(const std::string& json) {
  StringSource source(json);
  StringSink sink;
  write(sink, toCorvale(readJsonDocument(source)));
  return sink.str();
}

std::string corpus(const char* name) {
  std::ifstream in(std::filesystem::path(CORVALE_SHARED_DIR) / "bench/json" / name, std::ios::binary);
  return binaryOf({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// Records shaped like typical API output, as the whole-program benchmark
// generates them: short and long strings with escapes, integers, doubles,
// keywords, nesting.
std::string generated() {
  std::string json = "[";
  for (int i = 0; i < 40000; ++i) {
    if (i) json += ',';
    const std::string n = std::to_string(i);
    json += "{\"id\":" + n + ",\"name\":\"user_" + n + "\",\"score\":" + std::to_string(i * 0.37) +
            ",\"active\":" + (i % 3 ? "true" : "false") + ",\"tags\":[\"t" + std::to_string(i % 7) +
            "\",\"t" + std::to_string(i % 11) + "\"],\"loc\":{\"lat\":" + std::to_string(i % 90 * 1.3) +
            ",\"lon\":" + std::to_string(i % 180 * -0.7) + "},\"note\":\"line " + n +
            " with \\\"quotes\\\", a tab\\t and caf\\u00e9 text\",\"parent\":null}";
  }
  return binaryOf(json + "]");
}

const std::string& input(int which) {
  static const std::string inputs[] = {corpus("canada.json"), corpus("citm_catalog.json"),
                                       corpus("twitter.json"), corpus("mesh.json"), generated()};
  return inputs[which];
}

constexpr const char* kNames[] = {"canada", "citm_catalog", "twitter", "mesh", "generated"};

void BM_ToJsonBuilt(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  NullSink sink;
  for (auto _ : state) {
    std::optional<JsonNode> tree = corvaleTo(decodeCorvale(bytes));
    writeJsonCompact(sink, *tree);
    sink.flush();
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_ToJsonDirect(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  NullSink sink;
  for (auto _ : state) {
    if (!binaryToJson(sink, bytes)) state.SkipWithError("not plain");
    sink.flush();
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_ScanForJson(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(scanBinary(bytes, ScanTarget::json).plain);
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_ToJsonBuilt)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToJsonDirect)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanForJson)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale

BENCHMARK_MAIN();
