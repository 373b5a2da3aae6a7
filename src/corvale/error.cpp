#include "corvale/internal/failure.hpp"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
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

void nestingStop(int bound) {
  std::string m = "nesting too deep: more than " + std::to_string(bound) + " levels of nested calls";
  if (bound < kMaxDepth) m += " (as many as the stack has room for)";
  throw NestingStop(m);
}

void reserveStackForNesting() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kStackForNesting) return;
  rlim_t wanted = kStackForNesting;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
  if (wanted <= limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  if (setrlimit(RLIMIT_STACK, &limit) != 0) return;
  // A walk before the raise (a static initializer that copies a value) fixed
  // this thread's bound by the old limit; with no level held it is measured
  // again at the next walk.
  detail::Nesting& n = detail::tNesting;
  if (n.bound != 0 && n.room == n.bound - 1) n = detail::Nesting{};
}

namespace {

// The size of a thread's stack is something only the thread library knows,
// and the call that reports it also reads the process's memory map for the
// main thread, which drags scanf into a static program and lifts its
// start-up footprint. The main thread is measured without it (below), so it
// is referenced weakly: a static single-threaded program leaves it out, and
// every other thread of a program that has it gets its real size.
extern "C" int pthread_getattr_np(pthread_t, pthread_attr_t*) __attribute__((weak));

// The low end of the calling thread's stack, or 0 when it cannot be told.
std::uintptr_t stackBottom() noexcept {
  if (getpid() == gettid()) {
    // The main thread's stack grows down from the top of its mapping as far
    // as the soft limit lets it. The last string the system copied to the
    // top is the program's file name, with one word below the very end.
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!name) return 0;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*);
    const std::uintptr_t top = (end + page - 1) / page * page;
    return limit.rlim_cur < top ? top - limit.rlim_cur : 0;
  }
  if (!pthread_getattr_np) return 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  return known ? reinterpret_cast<std::uintptr_t>(low) : 0;
}

// The allotment a level is given (kStackPerLevel) is checked by the nesting
// test against what each walk takes: in an optimised build up to 768 bytes
// (the direct writers in dictionaries), under the address sanitizer up to
// 5.2 KiB (the binary reader in record fields).
//
// Levels that fit between the caller's frame and the low end of its stack,
// with the reserve left below the deepest; kMaxDepth where the stack's size
// cannot be told.
int levelsWithRoom() noexcept {
  const std::uintptr_t bottom = stackBottom();
  const char here = 0;
  const auto sp = reinterpret_cast<std::uintptr_t>(&here);
  if (bottom == 0 || sp <= bottom) return kMaxDepth;
  const std::size_t room = sp - bottom;
  if (room < kStackReserve + kStackPerLevel) return 1;
  const std::size_t levels = (room - kStackReserve) / kStackPerLevel;
  return levels < std::size_t{kMaxDepth} ? static_cast<int>(levels) : kMaxDepth;
}

}  // namespace

int nestingBound() noexcept {
  detail::Nesting& n = detail::tNesting;
  if (n.bound == 0) {
    n.bound = levelsWithRoom();
    n.room += n.bound - 1;  // at most bound - 1 levels held at once, as before any was held
  }
  return n.bound;
}

void detail::enterPastRoom() {
  Nesting& n = tNesting;
  ++n.room;  // the level is not entered
  if (n.bound == 0) {
    nestingBound();
    if (--n.room >= 0) return;
    ++n.room;
  }
  nestingStop(n.bound);
}

}  // namespace corvale
