// A document of the text syntax written straight into the binary syntax: the
// matcher runs with actions that append each value's bytes as its rule
// matches, instead of building the value and walking it afterwards.
#pragma once

#include <string_view>

#include "corvale/stream.hpp"

namespace corvale {

// Writes the encoding of the document to `out` and returns true; or returns
// false, having written nothing, where the document needs its value built:
// an annotation whose values do not fall into place in text order (in a
// dictionary, under an embedded mark or at the top), or a compact form whose
// value holds a big integer below 2^63 (written, and so read back, as a
// signed integer) in a set's member or a dictionary's key. The caller then
// takes the way of parseCorvale and write, which also gives any failure of
// such a document. Otherwise raises whatever parseCorvale raises for the
// text, and writes nothing before the whole document is accepted. The
// encoding is the one that write gives the value of parseCorvale(text), byte
// for byte; sets and dictionaries are put in order from their members' bytes.
bool encodeTextDirectly(ByteSink& out, std::string_view text);

}  // namespace corvale
