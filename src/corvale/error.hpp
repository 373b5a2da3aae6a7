// The one failure type of the program, and the program-wide stop for nesting.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace corvale {

// Every failure the driver reports: its what() is the whole message.
class CorvaleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when a chain of nested calls reaches kMaxDepth. It is not a
// CorvaleError: the driver reports it as the nesting stop, and nothing else
// may catch it.
class NestingStop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises CorvaleError(message); the only throw of ordinary failures.
[[noreturn]] void fail(std::string_view message);

// An internal precondition that no value built by the system breaks. The
// message holds the condition's text and, when given, the words after it.
[[noreturn]] void failAssertion(std::string_view condition, std::string_view words = {});

// 2000 levels of the deepest recursive walk fit an 8 MiB stack with room to
// spare, sanitizer builds included.
inline constexpr int kMaxDepth = 2000;

// Makes room on the main thread's stack for kMaxDepth levels of the deepest
// walk. A shell may start a program with a small stack limit (ulimit -s),
// under which input nested well inside the bound would run the stack out
// before the nesting stop is reached; so a soft limit below the room needed is
// raised (never above the hard limit, and never lowered). Every program linked
// with this library, tests and fuzzers included, runs it before main; the
// driver calls it again to make its own start independent of that.
void reserveStackForNesting() noexcept;

// The nesting stop: raises NestingStop. Tests and fuzzers observe it as an
// exception; the driver turns it into its diagnostic and status 1.
[[noreturn]] void nestingStop();

namespace detail {
inline int gDepth = 0;  // the program is single-threaded
}

// One level of a recursive walk. Every reader, writer, comparison and
// conversion that recurses over nesting holds one per level, so hostile input
// ends in the nesting stop instead of exhausting the stack.
class DepthGuard {
 public:
  DepthGuard() {
    if (++detail::gDepth >= kMaxDepth) {
      --detail::gDepth;
      nestingStop();
    }
  }
  ~DepthGuard() { --detail::gDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace corvale
