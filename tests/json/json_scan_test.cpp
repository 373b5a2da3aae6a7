// The reader's scans over runs against byte-at-a-time references: at every
// length and alignment around the widths they test at once, with the stop
// at every place (or none), and bytes that differ from a stop by one bit.
#include "corvale/json/internal/json_scan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace corvale::jsonparse {
namespace {

const char* stringStopReference(const char* s, const char* end) {
  while (s < end && *s != '"' && *s != '\\' && *s != '\r' && *s != '\n') ++s;
  return s;
}

const char* spacesReference(const char* s, const char* end) {
  while (s < end && *s == ' ') ++s;
  return s;
}

// Bytes a scan must pass over: near twins of the stops (one bit off, the
// high bit set), the other whitespace, control bytes and UTF-8.
const unsigned char kPlain[] = {'a', '!', '#', '[', ']', 0x5D, 0x1C, 0x22 ^ 0x80, 0x5C ^ 0x80, 0x0C, 0x0E,
                                0x0B, 0x8D, 0x8A, '\t', ' ', 0x01, 0x7F, 0xFF, 0xC3, 0xA9, 0x2A, 0x23};

using Scan = const char* (*)(const char*, const char*);

void expectScanMatches(const char* name, Scan scan, Scan reference, const std::vector<unsigned char>& stops,
                       const std::vector<unsigned char>& plain) {
  SCOPED_TRACE(name);
  std::mt19937 rng(11);
  // Runs long enough to pass every stage of the widest form: a first
  // vector, steps of sixty-four bytes, then the narrower tails.
  std::vector<char> buffer(64 + 176 + 64);
  for (std::size_t align = 0; align < 32; ++align) {
    for (std::size_t length = 0; length <= 168; ++length) {
      // The stop at every place, and nowhere (at == length); the bytes
      // around the run are stops, so a scan that reads past its end shows.
      char* s = buffer.data() + 32 + align;
      for (char& b : buffer) b = static_cast<char>(stops[0]);
      for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>(plain[rng() % plain.size()]);
      for (std::size_t at = 0; at <= length; ++at) {
        for (unsigned char stop : stops) {
          const char kept = s[at];
          if (at < length) s[at] = static_cast<char>(stop);
          const char* got = scan(s, s + length);
          const char* want = reference(s, s + length);
          s[at] = kept;
          if (got != want) {
            ADD_FAILURE() << "alignment " << align << ", length " << length << ", stop " << int(stop) << " at " << at
                          << ": " << (got - s) << " instead of " << (want - s);
            return;
          }
        }
      }
    }
  }
}

TEST(JsonScan, StringStopsMatchTheByteReference) {
  const std::vector<unsigned char> stops = {'"', '\\', '\r', '\n'};
  const std::vector<unsigned char> plain(std::begin(kPlain), std::end(kPlain));
  expectScanMatches("inline first block", findStringStop, stringStopReference, stops, plain);
  expectScanMatches("eight at a time", findStringStopBy8, stringStopReference, stops, plain);
#ifdef __SSE2__
  expectScanMatches("sixteen at a time", findStringStopBy16, stringStopReference, stops, plain);
  expectScanMatches("SSE2 form", findStringStopSse2, stringStopReference, stops, plain);
#ifdef CORVALE_JSON_SCAN_AVX2
  if (__builtin_cpu_supports("avx2")) expectScanMatches("AVX2 form", findStringStopAvx2, stringStopReference, stops, plain);
#endif
#endif
}

TEST(JsonScan, SpaceRunsMatchTheByteReference) {
  // Anything but a space ends the run, a tab and a line break included.
  const std::vector<unsigned char> stops = {'\t', '\n', '\r', 0x20 ^ 0x80, 0x21, 0x00, '"'};
  expectScanMatches("spaces", skipSpaces, spacesReference, stops, {' '});
}

}  // namespace
}  // namespace corvale::jsonparse
