// The text form of a value in the binary syntax, written straight from its
// bytes: no value is built but for the sets and dictionaries that need it.
#pragma once

#include <string_view>

#include "corvale/binary/scan.hpp"
#include "corvale/stream.hpp"

namespace corvale {

// Writes to out exactly what concat(out, decodeCorvale(bytes)) writes. shape
// must be what scanBinary(bytes, ...) gave, with plain set: the bytes are not
// checked again. Nothing can fail but the sink and memory; the stream is not
// flushed.
void writeBinaryAsText(ByteSink& out, std::string_view bytes, const BinaryShape& shape);

}  // namespace corvale
