// The whole library in one include: values and their order, the binary and
// text syntaxes, JSON trees and their bridge to values, byte streams, big
// integers, the failures and the version; and one call for each common
// conversion, for callers who hold the whole input in memory.
//
//   #include "corvale/corvale.hpp"
//
//   try {
//     corvale::Corvale v = corvale::fromJson(R"({"b": 1, "a": [true, 2.5]})");
//     std::string bytes = corvale::toBinary(v);            // b7 b1 01 61 ...
//     corvale::Corvale back = corvale::fromBinary(bytes);  // == v
//     std::cout << corvale::toText(back) << '\n';          // {"a": [true 2.5], "b": 1}
//     if (std::optional<std::string> json = corvale::toJson(back)) {
//       std::cout << *json << '\n';                        // {"a":[true,2.5],"b":1}
//     }
//   } catch (const corvale::CorvaleError& e) {
//     std::cerr << e.what() << '\n';  // the message alone, e.g. "(1, 6) Error: : expected"
//   }
//
// Every reader raises CorvaleError with the message the programs print; the
// nesting stop (NestingStop, deeper input than the calling thread's
// nestingBound()) is a CorvaleError too, so one handler catches both. Memory
// that cannot be had is std::bad_alloc. The calls keep no state: any number
// of threads may use them at once, each on values of its own. A program that
// reads deeply nested input calls reserveStackForNesting() once at the start
// of its main, so that the main thread's stack holds the full bound.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvale/binary.hpp"
#include "corvale/bigint/big_integer.hpp"
#include "corvale/error.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/json/json_tree.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/order.hpp"
#include "corvale/stream.hpp"
#include "corvale/text.hpp"
#include "corvale/value.hpp"
#include "corvale/version.hpp"

namespace corvale {

// The value of one JSON document (readJsonDocument, then toCorvale): objects
// become dictionaries sorted by key, null, true and false the symbols of
// those names. Comments and trailing commas are accepted, and the first NUL
// byte ends the input. Malformed JSON raises "(L, C) Error: X expected".
Corvale fromJson(std::string_view json);

// The value in the binary syntax (the writer, write). A negative big
// integer or a record without a label, which no reader builds, fails an
// assertion.
std::string toBinary(const Corvale& value);

// The value at the start of the bytes (decodeCorvale); bytes after it are
// ignored. Raises "invalid Corvale stream" for malformed bytes and "cannot
// read from stream" for bytes that end where a byte is due.
Corvale fromBinary(std::string_view bytes);

// The value of one document of the text syntax (parseCorvale). Raises
// "failed to parse Corvale:" followed by the text from the furthest point
// reached, or the message of the limit the text ran into.
Corvale fromText(std::string_view text);

// The value as compact JSON (corvaleTo, then writeJsonCompact), or nothing
// when it or a value inside it has no JSON form: a set, a record, a byte
// string, a big integer, a value of kind ckEmbedded, a symbol other than
// true, false and null, or a dictionary with a key that is not a string.
std::optional<std::string> toJson(const Corvale& value);

// The text form of a value, the sixth call, is toText in "corvale/text.hpp".

}  // namespace corvale
