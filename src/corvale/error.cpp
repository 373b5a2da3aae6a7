#include "corvale/error.hpp"

#include <sys/resource.h>

#include <string>

namespace corvale {

void fail(std::string_view message) { throw CorvaleError(std::string(message)); }

void failAssertion(std::string_view condition, std::string_view words) {
  std::string m = "assertion failed: ";
  m += condition;
  if (!words.empty()) {
    m += ": ";
    m += words;
  }
  throw CorvaleError(m);
}

void nestingStop() {
  throw NestingStop("nesting too deep: more than " + std::to_string(kMaxDepth) +
                    " levels of nested calls");
}

namespace {

// A level takes well under 1 KiB in an optimised build and several KiB under
// the address sanitizer, so 8 KiB a level leaves a wide margin for both.
constexpr rlim_t kStackForNesting = rlim_t{kMaxDepth} * 8 * 1024;

}  // namespace

// The main thread's stack grows on demand up to the current soft limit, and
// the kernel keeps at least 128 MiB free below it for that growth, so raising
// the soft limit here takes effect for the rest of the run.
void reserveStackForNesting() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kStackForNesting) return;
  rlim_t wanted = kStackForNesting;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
  if (wanted <= limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  setrlimit(RLIMIT_STACK, &limit);
}

namespace {
// Before main, so that unit tests and fuzzers, which walk values as deep as
// the program does, get the same room.
[[maybe_unused]] const bool gStackReserved = (reserveStackForNesting(), true);
}  // namespace

}  // namespace corvale
