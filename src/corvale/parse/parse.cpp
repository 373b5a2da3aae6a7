#include "corvale/parse/parse.hpp"

#include <string>

#include "corvale/error.hpp"
#include "corvale/parse/matcher.hpp"
#include "corvale/parse/value_stack.hpp"

namespace corvale {

namespace {
constexpr std::string_view kFailedToParse = "failed to parse Corvale:\n";
}  // namespace

Corvale parseCorvale(std::string_view text) {
  ValueStack stack;
  Matcher<ValueStack> matcher(text, stack);
  MatchResult result = matcher.match();
  if (!result.success) {
    std::string message(kFailedToParse);
    message += text.substr(result.matchMax);
    fail(message);
  }
  if (stack.height() != 1) failAssertion("stack.len == 1");
  return stack.take();
}

}  // namespace corvale
