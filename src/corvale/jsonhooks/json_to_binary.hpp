// The binary encoding of a JSON document's value, written straight from its
// tree or straight from its text.
#pragma once

#include <cstddef>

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

// Reads one JSON document from `in` as readJsonDocument does and writes to
// `out` exactly the bytes that writeJsonAsCorvale would write from its tree,
// without building the tree. The encoding is held in memory until the whole
// document has been read: a document that does not read raises the reader's
// failure (the stream closed on every path) with nothing written to `out`.
// A sink that fails leaves the bytes before the failure written.
void writeJsonTextAsCorvale(ByteSink& out, ByteSource& in);

// From this many members on, writeJsonTextAsCorvale orders an object's keys
// as a dictionary's string keys are ordered (a radix sort over their leading
// bytes), not by comparing keys: the fixed cost of that sort pays only on
// objects this large.
inline constexpr std::size_t kJsonKeysRadixOrdered = std::size_t{1} << 15;

}  // namespace corvale
