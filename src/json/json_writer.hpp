// The JSON writer: a tree as compact JSON text.
#pragma once

#include <string>

#include "json/json_tree.hpp"

namespace corvale {

// The compact JSON text of the tree: no whitespace anywhere, no newline at
// the end. Strings use the text syntax's escapes, floats its "%.16g"-based
// format, so non-finite floats come out as nan, inf and -inf. Never fails
// except by the nesting stop on trees deeper than the program's bound.
std::string writeJsonCompact(const JsonNode& root);

// Appends the same text to out.
void appendJsonCompact(std::string& out, const JsonNode& node);

}  // namespace corvale
