// Test-only jobs for the driver's frame: linked with the real main.cpp and
// streams into the program corvale_frame_probe, so the trap, the flushes and
// the program-wide stops can be driven directly. Every job name runs the same
// scenario: the first line of standard input names an action, the rest is its
// payload.
#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "corvale/internal/failure.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"

namespace corvale {
namespace {

int nest(int depth) {
  DepthGuard guard;
  return depth > 1'000'000 ? depth : nest(depth + 1) + 1;
}

// Recurses without a guard until the stack is gone. The volatile frame keeps
// the compiler from turning the recursion into a loop.
int overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return depth < 0 ? frame[0] : overflow(depth + 1) + frame[0];
}

void scenario() {
  std::string input = readStdin();
  auto eol = input.find('\n');
  std::string_view action = std::string_view(input).substr(0, eol);
  std::string_view payload =
      eol == std::string::npos ? std::string_view() : std::string_view(input).substr(eol + 1);

  if (action == "fail") fail(payload);
  if (action == "write") {  // payload through the buffered stream, then success
    stdoutStream().write(payload);
    return;
  }
  if (action == "write-then-fail") {  // a few buffered bytes, then payload as the message
    stdoutStream().write("partial");
    fail(payload);
  }
  if (action == "text") {  // payload and "\n" through the line stream, then success
    stdoutLineStream().write(payload);
    stdoutLineStream().put('\n');
    return;
  }
  if (action == "text-then-fail") {  // a few bytes in the line stream, then payload as the message
    stdoutLineStream().write("partial");
    fail(payload);
  }
  if (action == "line") {
    writeLine(payload);
    return;
  }
  if (action == "nest") {
    nest(0);
    return;
  }
  if (action == "write-then-nest") {
    stdoutStream().write("partial");
    nest(0);
    return;
  }
  if (action == "overflow") {
    overflow(0);
    return;
  }
  if (action == "write-then-alloc") {  // more than any address space limit a test sets
    stdoutStream().write("partial");
    // A direct call of the allocation function, not a new-expression or a
    // container: the compiler may leave out an allocation made by those
    // (clang does), and then nothing would run out.
    char* huge = static_cast<char*>(::operator new(std::size_t{1} << 34));
    volatile char* touch = huge;
    touch[0] = 1;
    writeLine(std::string(1, touch[0]));
    ::operator delete(huge);
    return;
  }
  if (action == "throw-int") throw 42;
  if (action == "bad-alloc") throw std::bad_alloc();
  fail("unknown probe action");
}

}  // namespace

void encodeJob() { scenario(); }
void decodeJob() { scenario(); }
void fromJsonJob() { scenario(); }
void toJsonJob() { scenario(); }

}  // namespace corvale
