// The text syntax: reading a document into its value, and writing a value as
// one compact line.
#pragma once

#include <string>
#include <string_view>

#include "corvale/stream.hpp"
#include "corvale/value.hpp"

namespace corvale {

// The one value that a document of the text syntax denotes. Raises
// "failed to parse Corvale:\n" followed by the text from its furthest failure
// when the text is not a document; the matcher's stack overflow messages;
// the conversions' and the binary reader's messages; and the assertion
// "stack.len == 1" when an annotation at the top leaves two values.
Corvale parseCorvale(std::string_view text);

// Appends the text form of the value to out.
void concat(std::string& out, const Corvale& value);

// Writes the same text to a byte stream as the value is walked, so that no
// copy of the whole text is held; the stream is not flushed. A record without
// a label fails the walk with the bytes before it already written.
void concat(ByteSink& out, const Corvale& value);

// The text form of the value (the `$` of the text syntax).
std::string toText(const Corvale& value);

}  // namespace corvale
