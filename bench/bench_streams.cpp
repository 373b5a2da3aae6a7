// Throughput of the byte streams the jobs write and read through: the
// buffered sink fed byte by byte and in small blocks (as the writers feed it),
// the descriptor sink, and reading all of a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvale/stream.hpp"

namespace corvale {
namespace {

// Drops what it is handed, so only the buffering is measured.
class NullSink : public ByteSink {
 protected:
  void drain(const char* data, std::size_t n) override { benchmark::DoNotOptimize(data + n); }
};

constexpr std::size_t kBytes = 16 << 20;

void BM_SinkPut(benchmark::State& state) {
  NullSink sink;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBytes; ++i) sink.put(static_cast<std::uint8_t>(i));
    sink.flush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_SinkPut)->Unit(benchmark::kMillisecond);

// Blocks of the given size, as a string or a number's bytes are written.
void BM_SinkWrite(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  std::string bytes(block, 'w');
  NullSink sink;
  for (auto _ : state) {
    for (std::size_t done = 0; done < kBytes; done += block) sink.write(bytes);
    sink.flush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_SinkWrite)->Arg(2)->Arg(8)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The system's share: the descriptor sink writing to /dev/null.
void BM_FdSinkDevNull(benchmark::State& state) {
  int fd = open("/dev/null", O_WRONLY);
  if (fd < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  std::string bytes(64, 'f');
  FdSink sink(fd, "cannot write to stream");
  for (auto _ : state) {
    for (std::size_t done = 0; done < kBytes; done += bytes.size()) sink.write(bytes);
    sink.flush();
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_FdSinkDevNull)->Unit(benchmark::kMillisecond);

// All of a regular file, as standard input redirected from one is read.
void BM_ReadAllFile(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  char path[] = "/tmp/corvale_bench_streams_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  unlink(path);
  std::string content(size, 'r');
  if (::write(fd, content.data(), size) != static_cast<ssize_t>(size)) {
    state.SkipWithError("cannot fill the temporary file");
    close(fd);
    return;
  }
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    std::string all = readAll(fd);
    benchmark::DoNotOptimize(all.data());
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ReadAllFile)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale

BENCHMARK_MAIN();
