// The failures the library raises, and the bound on nested calls.
#pragma once

#include <stdexcept>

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

// The bound on nested calls where the stack has room for it.
inline constexpr int kMaxDepth = 2000;

// Raises the calling process's soft stack limit (ulimit -s) to what the
// bound needs where it is lower, never above the hard limit and never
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

}  // namespace corvale
