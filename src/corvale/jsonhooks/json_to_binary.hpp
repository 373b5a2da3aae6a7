// The binary encoding of a JSON tree's value, written straight from the tree.
#pragma once

#include "corvale/json/json_tree.hpp"
#include "corvale/stream.hpp"

namespace corvale {

// Writes to `out` exactly the bytes of write(out, toCorvale(root)) without
// building the value: null, false and true as symbols, integers in their
// shortest form, floats as doubles, arrays as sequences and objects as
// dictionaries of string keys in ascending byte order. The tree is left as it
// was. Nesting beyond the program's depth bound is the nesting stop; a sink
// that fails leaves the bytes before the failure written.
void writeJsonAsCorvale(ByteSink& out, const JsonNode& root);

}  // namespace corvale
