// The binary syntax: its reader and its writer.
#pragma once

#include <cstdint>
#include <string_view>

#include "corvale/stream.hpp"
#include "corvale/value.hpp"

namespace corvale {

// One value from the start of the bytes; whatever follows it is ignored.
// Malformed input raises "invalid Corvale stream", input that ends where a
// byte is due "cannot read from stream".
Corvale decodeCorvale(std::string_view bytes);

// Raises "invalid Corvale stream" unless the condition holds.
void assertStream(bool condition);

// The encoding of the value, emitted as the value is walked; a failure part
// way leaves the bytes written so far in the sink.
void write(ByteSink& out, const Corvale& value);

// n (never negative) as an unsigned base-128 varint, least significant group
// first.
void writeVarint(ByteSink& out, std::int64_t n);

}  // namespace corvale
