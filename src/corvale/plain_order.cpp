#include "corvale/internal/plain_order.hpp"

#include <cmath>

#include "corvale/order.hpp"

namespace corvale {

bool ordersPlainly(const Corvale& v) {
  switch (v.kind()) {
    case ckBoolean:
    case ckSignedInteger:
    case ckString:
    case ckByteString:
    case ckSymbol: return true;
    case ckFloat: return !std::isnan(v.asFloat());
    case ckDouble: return !std::isnan(v.asDouble());
    default: return false;
  }
}

bool keysAscendPlainly(const Corvale* first, std::size_t count, std::size_t stride) {
  // A key that rises strictly above the one before it equals none of those
  // before.
  for (std::size_t i = 0; i < count; ++i) {
    const Corvale& key = first[i * stride];
    if (!ordersPlainly(key)) return false;
    if (i > 0 && !(first[(i - 1) * stride] < key)) return false;
  }
  return true;
}

}  // namespace corvale
