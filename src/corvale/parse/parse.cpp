#include "corvale/text.hpp"

#include <algorithm>
#include <string>

#include "corvale/internal/failure.hpp"
#include "corvale/parse/matcher.hpp"
#include "corvale/parse/value_stack.hpp"

namespace corvale {

namespace {
constexpr std::string_view kFailedToParse = "failed to parse Corvale:\n";
constexpr std::size_t kReservedEntries = std::size_t{1} << 20;
}  // namespace

void failNotADocument(std::string_view text, std::size_t matchMax) {
  std::string message(kFailedToParse);
  message += text.substr(matchMax);
  fail(message);
}

Corvale parseCorvale(std::string_view text) {
  ValueStack stack;
  // A text of n bytes rarely holds more than n / 4 values on the stack at
  // once; room for them up to a bound spares the growing stack its copies.
  // Only the entries used touch memory.
  stack.reserve(std::min<std::size_t>(text.size() / 4 + 16, kReservedEntries));
  Matcher<ValueStack> matcher(text, stack);
  MatchResult result = matcher.match();
  if (!result.success) failNotADocument(text, result.matchMax);
  if (stack.height() != 1) failAssertion("stack.len == 1");
  return stack.take();
}

}  // namespace corvale
