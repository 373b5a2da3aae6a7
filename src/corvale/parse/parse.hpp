// The text syntax's reader.
#pragma once

#include <string_view>

#include "corvale/value.hpp"

namespace corvale {

// The one value that a document of the text syntax denotes. Raises
// "failed to parse Corvale:\n" followed by the text from its furthest failure
// when the text is not a document; the matcher's stack overflow messages;
// the conversions' and the binary reader's messages; and the assertion
// "stack.len == 1" when an annotation at the top leaves two values.
Corvale parseCorvale(std::string_view text);

}  // namespace corvale
