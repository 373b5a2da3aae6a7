// The JSON reader's scans over runs of bytes: where a string's plain run
// stops, where a run of spaces ends. Strings and indentation are most of a
// typical document's bytes, so these test many bytes at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace corvale::jsonparse {

// Bytes at which a string's plain run stops.
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
    stop[static_cast<unsigned char>('\r')] = true;
    stop[static_cast<unsigned char>('\n')] = true;
  }
};
inline constexpr StringStops kStringStops;

// Eight bytes at a time, then one: where no vector form applies, and for the
// tails of the vector forms. A byte equal to c leaves a zero byte in w ^ c,
// found by the borrow trick, whose lowest flag is always exact.
inline const char* findStringStopBy8(const char* s, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    auto zeroFlags = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    while (end - s >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s, sizeof w);
      std::uint64_t flags = zeroFlags(w ^ (kOnes * '"')) | zeroFlags(w ^ (kOnes * '\\')) |
                            zeroFlags(w ^ (kOnes * '\r')) | zeroFlags(w ^ (kOnes * '\n'));
      if (flags) return s + (std::countr_zero(flags) >> 3);
      s += 8;
    }
  }
  while (s < end && !kStringStops.stop[static_cast<unsigned char>(*s)]) ++s;
  return s;
}

#ifdef __SSE2__
// The stops among the sixteen bytes at s, one bit each, the first lowest.
[[gnu::always_inline]] inline unsigned stringStops16(const char* s) {
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i hits =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('"')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\\'))),
                   _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(w, _mm_set1_epi8('\n'))));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// Past a first sixteen bytes without a stop: the rest of a run, with 32-byte
// vectors where the processor has AVX2 (chosen at run time), else with the
// sixteen-byte ones every x86-64 has. Long strings (descriptions, text)
// then cost half the steps.
const char* findStringStopBy16(const char* s, const char* end);

// The two forms it chooses between; the second needs AVX2.
const char* findStringStopSse2(const char* s, const char* end);
#if defined(__x86_64__) && defined(__GNUC__)
#define CORVALE_JSON_SCAN_AVX2 1
const char* findStringStopAvx2(const char* s, const char* end);
#endif
#endif

// The first byte from s on that ends a string's plain run, or end. Most
// strings are short: their first sixteen bytes are tested here, inline, and
// only a longer run goes on out of line.
[[gnu::always_inline]] inline const char* findStringStop(const char* s, const char* end) {
#ifdef __SSE2__
  if (end - s >= 16) {
    if (unsigned mask = stringStops16(s)) return s + std::countr_zero(mask);
    return findStringStopBy16(s + 16, end);
  }
#endif
  return findStringStopBy8(s, end);
}

// The end of the run of spaces from s, eight bytes at a time: indentation is
// a large part of pretty-printed documents. Tabs and line breaks are left to
// the caller's loop.
inline const char* skipSpaces(const char* s, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - s >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s, sizeof w);
      if (std::uint64_t other = w ^ 0x2020202020202020ull) return s + (std::countr_zero(other) >> 3);
      s += 8;
    }
  }
  while (s < end && *s == ' ') ++s;
  return s;
}

}  // namespace corvale::jsonparse
