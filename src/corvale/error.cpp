#include "corvale/error.hpp"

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

}  // namespace corvale
