// The text syntax's writer: one compact line per value.
#pragma once

#include <string>

#include "corvale/stream.hpp"
#include "corvale/value.hpp"

namespace corvale {

// Appends the text form of the value to out.
void concat(std::string& out, const Corvale& value);

// Writes the same text to a byte stream as the value is walked, so that no
// copy of the whole text is held; the stream is not flushed. A record without
// a label fails the walk with the bytes before it already written.
void concat(ByteSink& out, const Corvale& value);

// The text form of the value (the `$` of the text syntax).
std::string toText(const Corvale& value);

}  // namespace corvale
