// The JSON text of a value in the binary syntax, written straight from the
// bytes: neither the value nor its JSON tree is built, except for the
// dictionaries whose entries must be put in order first.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "corvale/binary/scan.hpp"
#include "corvale/json/internal/json_text.hpp"
#include "corvale/stream.hpp"

namespace corvale {

// Writes to out exactly the text that writeJsonCompact writes for
// *corvaleTo(decodeCorvale(bytes)). The bytes must be ones that
// scanBinary(bytes, ScanTarget::json) finds plain, and `listing` that scan's
// shape: each dictionary listed there is written in its members' order, or
// built with decodeCorvale, converted and written as a tree (then the listed
// offsets inside it are passed over); given offsets alone, each is built.
// Bytes that break this contract raise an assertion failure (never a read
// outside the bytes); so does a list that names a dictionary the walk does
// not meet.
void writeJsonFromBinary(ByteSink& out, std::string_view bytes, const Listing& listing);

// When the scan finds the bytes plain for JSON, writes their JSON text to the
// sink (not flushed) and returns true. Otherwise writes nothing and returns
// false: the value is then one for the built path, which gives its failure (a
// reader failure, no JSON form, the nesting stop) or, for the reader's
// lenient readings and nesting beyond the scan's depth, its text.
bool binaryToJson(ByteSink& sink, std::string_view bytes);

enum class JsonFromBinary {
  written,   // as binaryToJson's true
  formless,  // the built path would find no JSON form; nothing written
  built,     // as binaryToJson's false: the value is one for the built path
};

// binaryToJson, and where the scan stops at a value that leaves the whole
// without a JSON form, a scan of the rest for the reader's failures and
// lenient readings: where there are none, the built path's answer is known
// without building the value.
JsonFromBinary binaryToJsonOrFormless(ByteSink& sink, std::string_view bytes);

}  // namespace corvale
