// JSON documents shaped like the real-world ones the JSON jobs meet (API
// responses, GeoJSON, mesh exports, catalogues, package indexes), made from
// fixed seeds: the same bytes on every run and every machine, and no files.
#pragma once

#include <string>
#include <vector>

namespace corvale::test {

struct JsonDocument {
  std::string name;  // its shape, for failure messages
  std::string text;  // one strict JSON document, valid UTF-8
};

// A dozen documents, some 3 MB in all, most of them larger than a reader's
// or writer's buffer. Between them: floats written with 17 significant
// digits (mostly not their shortest form) and floats whose shortest form
// needs all 17; integers above 2^53 and at every width boundary; long strings
// dense with backslash and \u escapes, surrogate pairs included; raw UTF-8 of
// two, three and four bytes; thousands of objects repeating the same keys;
// numeric-string keys and keys that share their first eight bytes; objects
// of hundreds of members; pretty-printed layouts (spaces, tabs, CR LF); flat
// arrays of thousands of numbers; booleans and nulls; nesting a dozen levels
// deep and, in one document, past a thousand.
std::vector<JsonDocument> realWorldJsonDocuments();

}  // namespace corvale::test
