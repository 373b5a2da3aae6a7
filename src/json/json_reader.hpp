// The JSON reader: one document from a byte stream into a JSON tree, with
// comments, trailing commas and the extra escapes this system accepts.
#pragma once

#include "corvale/json/json_tree.hpp"
#include "corvale/stream.hpp"

namespace corvale {

// Reads one JSON document from `in`, pulling it through an 8192-byte buffer,
// and returns its root. Only whitespace and comments may follow the value; the
// first NUL byte ends the input. Malformed input raises CorvaleError with
// "(L, C) Error: X expected", L the line (from 1) and C the bytes between the
// start of that line and the reading position; a read error raises
// "errno: N `text`". Nesting beyond the program's depth bound is the nesting
// stop. The stream is closed on every path. With an arena, the tree's blocks
// come from it (the arena must outlive the tree); otherwise from the heap.
JsonNode readJsonDocument(ByteSource& in, JsonArena* arena = nullptr);

}  // namespace corvale
