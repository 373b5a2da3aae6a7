// The one failure type of the program, and the program-wide stop for nesting.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace corvale {

// Every failure the library raises: its what() is the whole message. A
// caller that catches it also catches the nesting stop.
class CorvaleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when a chain of nested calls reaches the bound. The driver reports
// it as its own stop rather than through the trap, so it catches this type
// before CorvaleError; so must any caller that tells the two apart.
class NestingStop : public CorvaleError {
 public:
  using CorvaleError::CorvaleError;
};

// Raises CorvaleError(message); the only throw of ordinary failures.
[[noreturn]] void fail(std::string_view message);

// An internal precondition that no value built by the system breaks. The
// message holds the condition's text and, when given, the words after it.
[[noreturn]] void failAssertion(std::string_view condition, std::string_view words = {});

// The bound on nested calls where the stack has room for it.
inline constexpr int kMaxDepth = 2000;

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

// Raises the calling process's soft stack limit (ulimit -s) to
// kStackForNesting where it is lower, never above the hard limit and never
// lowering it. The main thread's stack grows on demand up to the soft limit,
// so a raise before the first walk takes effect for the rest of the run.
// A process-wide setting: an executable's main calls it (the driver, the
// test and fuzz mains); the library never does. The calling thread's bound,
// if a walk has already fixed it, is measured again at its next walk.
void reserveStackForNesting() noexcept;

// The calling thread's bound on nested calls: kMaxDepth, or fewer where its
// stack (for the main thread the soft limit, for another thread its own
// size) has no room for that many levels below the point of its first walk.
// Fixed at the thread's first walk.
int nestingBound() noexcept;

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
