// The JSON writer: a tree as compact JSON text.
#pragma once

#include <string>

#include "corvale/json/json_tree.hpp"
#include "corvale/stream.hpp"

namespace corvale {

// The compact JSON text of the tree: no whitespace anywhere, no newline at
// the end. Strings use the text syntax's escapes, floats its "%.16g"-based
// format, so non-finite floats come out as nan, inf and -inf. Never fails
// except by the nesting stop on trees deeper than the program's bound.
std::string writeJsonCompact(const JsonNode& root);

// Appends the same text to out.
void appendJsonCompact(std::string& out, const JsonNode& node);

// Writes the same text to the sink as it is produced, so the whole text is
// never held in memory; the sink is not flushed. A sink failure propagates
// with part of the text written; the bytes written before a nesting stop are
// the text up to the node that stopped it, in the sink.
void writeJsonCompact(ByteSink& sink, const JsonNode& root);

}  // namespace corvale
