// Conversions between JSON trees and values: every JSON tree has a value;
// only some values have a JSON form.
#pragma once

#include <optional>

#include "corvale/json/json_tree.hpp"
#include "corvale/value.hpp"

namespace corvale {

// The value of a JSON tree: null, true and false become the symbols of those
// names, integers signed integers, floats doubles, strings strings, arrays
// sequences and objects dictionaries of string keys (built as inserting each
// member in document order would). Nothing is marked embedded. The tree is
// consumed: its strings move into the value and its blocks are freed as they
// are converted. Never fails except by the nesting stop.
Corvale toCorvale(JsonNode&& root);

// The value of one node by the mapping above, consuming the node.
Corvale toCorvaleHook(JsonNode&& node);

// The JSON tree of a value, or nothing when the value or any value inside it
// has no JSON form: big integers, byte strings, records, sets, embedded
// values, symbols other than true, false and null, and dictionaries with a
// key that is not a string. The embedded flag plays no part. The value is
// left as it was.
std::optional<JsonNode> corvaleTo(const Corvale& value);

// The same tree, taking the value apart on the way: string bytes move into
// the tree and each container is freed once converted. The value is left
// unspecified (emptied where the conversion got to).
std::optional<JsonNode> corvaleTo(Corvale&& value);

// Converts the value into slot; false when it has no JSON form (slot then
// holds a partial tree that the caller discards).
bool fromCorvale(JsonNode& slot, const Corvale& value);
bool fromCorvale(JsonNode& slot, Corvale&& value);  // consuming, as corvaleTo(Corvale&&)

// The mapping of one value; the elements and entry values go through
// fromCorvale, stopping at the first that fails.
bool fromCorvaleHook(JsonNode& slot, const Corvale& value);
bool fromCorvaleHook(JsonNode& slot, Corvale&& value);

}  // namespace corvale
