#include "corvale/json/internal/json_scan.hpp"

namespace corvale::jsonparse {

#ifdef __SSE2__

const char* findStringStopBy16(const char* s, const char* end) {
  for (; end - s >= 16; s += 16)
    if (unsigned mask = stringStops16(s)) return s + std::countr_zero(mask);
  return findStringStopBy8(s, end);
}

#endif

}  // namespace corvale::jsonparse
