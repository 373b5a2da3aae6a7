#include "corvale/json/internal/json_scan.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace corvale::jsonparse {

#ifdef __SSE2__

// Sixteen bytes, then sixty-four a step: the four sets of hits are joined
// before the one test and branch, so that a long run pays a quarter of the
// loop's overhead.
const char* findStringStopSse2(const char* s, const char* end) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  auto hits = [&](const char* p) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)),
                        _mm_or_si128(_mm_cmpeq_epi8(w, cr), _mm_cmpeq_epi8(w, lf)));
  };
  if (end - s >= 16) {
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits(s)))) return s + std::countr_zero(mask);
    s += 16;
  }
  for (; end - s >= 64; s += 64) {
    const __m128i a = hits(s), b = hits(s + 16), c = hits(s + 32), d = hits(s + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
      const std::uint64_t mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
                                 static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
                                 static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
                                 static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
      return s + std::countr_zero(mask);
    }
  }
  for (; end - s >= 16; s += 16)
    if (unsigned mask = stringStops16(s)) return s + std::countr_zero(mask);
  return findStringStopBy8(s, end);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {
// The stops among the 32 bytes at p, as a vector of hits.
[[gnu::target("avx2")]] inline __m256i stopHits32(const char* p) {
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(w, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(w, _mm256_set1_epi8('\\'))),
      _mm256_or_si256(_mm256_cmpeq_epi8(w, _mm256_set1_epi8('\r')), _mm256_cmpeq_epi8(w, _mm256_set1_epi8('\n'))));
}

}  // namespace

[[gnu::target("avx2")]] const char* findStringStopAvx2(const char* s, const char* end) {
  auto hits = stopHits32;
  // Most runs that get here end within the next 32 bytes: one vector first.
  if (end - s >= 32) {
    if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits(s)))) return s + std::countr_zero(mask);
    s += 32;
  }
  for (; end - s >= 64; s += 64) {
    const __m256i a = hits(s), b = hits(s + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b))) {
      const std::uint64_t mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(a))) |
                                 static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(b))) << 32;
      return s + std::countr_zero(mask);
    }
  }
  if (end - s >= 32) {
    if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits(s)))) return s + std::countr_zero(mask);
    s += 32;
  }
  for (; end - s >= 16; s += 16)
    if (unsigned mask = stringStops16(s)) return s + std::countr_zero(mask);
  return findStringStopBy8(s, end);
}
#endif

const char* findStringStopBy16(const char* s, const char* end) {
#if defined(__x86_64__) && defined(__GNUC__)
  // The processor's features as the runtime read them at start-up: a load
  // and a test, paid once a run of sixteen plain bytes has been seen.
  if (__builtin_cpu_supports("avx2")) return findStringStopAvx2(s, end);
#endif
  return findStringStopSse2(s, end);
}

#endif

}  // namespace corvale::jsonparse
