// How the library fails: the one throw of ordinary failures, the assertions,
// and the guard that every recursive walk holds per level of nesting.
#pragma once

#include <cstddef>
#include <string_view>

#include "corvale/error.hpp"

namespace corvale {

// Raises CorvaleError(message); the only throw of ordinary failures.
[[noreturn]] void fail(std::string_view message);

// An internal precondition that no value built by the system breaks. The
// message holds the condition's text and, when given, the words after it.
[[noreturn]] void failAssertion(std::string_view condition, std::string_view words = {});

// Stack that one level of the deepest recursive walk may take (reader,
// writers, comparisons, conversions, the direct writers, freeing a value),
// with a margin over what the nesting tests measure for this kind of build:
// sanitizers give every frame redzones and shadow bookkeeping.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVALE_DETAIL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVALE_DETAIL_SANITIZED 1
#endif
#endif
#ifdef CORVALE_DETAIL_SANITIZED
inline constexpr std::size_t kStackPerLevel = 8192;
// What the innermost level's leaves need below it: a failure's unwinding,
// an allocation, a number's conversion, a sanitizer's own report.
inline constexpr std::size_t kStackReserve = 96 * 1024;
#else
inline constexpr std::size_t kStackPerLevel = 1024;
inline constexpr std::size_t kStackReserve = 24 * 1024;
#endif
#undef CORVALE_DETAIL_SANITIZED

// The stack that kMaxDepth levels need, with the reserve below them and room
// above the outermost walk for the program's arguments, environment and the
// frames of its caller.
inline constexpr std::size_t kStackForNesting =
    std::size_t{kMaxDepth} * kStackPerLevel + kStackReserve + 512 * 1024;

// The nesting stop: raises NestingStop with a message that names the bound.
[[noreturn]] void nestingStop(int bound);

namespace detail {

// The calling thread's nesting state. Per thread, because each thread walks
// on its own stack; and the comparisons and copies are handed no object that
// could hold it. `room` is the number of levels that may still be entered;
// it stays at 0 until the thread's first level sets the bound.
struct Nesting {
  int room = 0;
  int bound = 0;  // 0: not set yet
};
inline thread_local Nesting tNesting;

// A level entered with no room left: sets the bound on the thread's first
// level, and otherwise raises the nesting stop.
void enterPastRoom();

}  // namespace detail

// One level of a recursive walk. Every reader, writer, comparison and
// conversion that recurses over nesting holds one per level, so hostile input
// ends in the nesting stop instead of exhausting the stack.
class DepthGuard {
 public:
  DepthGuard() {
    if (--detail::tNesting.room < 0) [[unlikely]]
      detail::enterPastRoom();
  }
  ~DepthGuard() { ++detail::tNesting.room; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace corvale
