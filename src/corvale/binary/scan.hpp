// A walk over the binary syntax that builds no value: it tells whether the
// bytes can be turned into text or JSON straight from the bytes, and which
// sets and dictionaries must be built because their members are not already
// in the order the builders keep.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvale {

enum class ScanTarget { text, json };

// Deep enough for any ordinary document, and well below the nesting bound so
// that the values built for the listed compounds, and their comparisons, stay
// far from it: anything deeper goes the way of a built value.
inline constexpr int kScanDepth = 1000;

struct BinaryShape {
  // The bytes hold one value that the reader takes without any failure and
  // without any of its lenient readings (no string, byte string or symbol
  // cut short by the end of the input, no cut-off varint, no varint beyond 9
  // groups or with a negative value), nested at most kScanDepth levels, and
  // no more than half the calling thread's nestingBound() (compounds and
  // embedded marks each count), and, for ScanTarget::json,
  // every value in it has a JSON form.
  bool plain = false;
  std::size_t end = 0;  // offset just past the value when plain
  // Lead-byte offsets (of the set or dictionary lead, after any embedded marks),
  // ascending, of the sets and dictionaries whose members are not already in
  // the order the builders keep, so that their text needs the value built
  // (decodeCorvale on the bytes from that offset). Listed compounds may hold
  // listed compounds. For ScanTarget::json also every dictionary holding an
  // embedded key (a key and its embedded twin become one object member).
  std::vector<std::size_t> rebuild;
};

// The shape of the value at the start of the bytes; what follows it is not
// looked at. Never fails: input that is not plain gives plain == false (and
// nothing else is meaningful then). plain is also false, to leave the value to
// the reader, where telling the order of members would mean building more
// than the input's size in members (large members compared at many levels).
BinaryShape scanBinary(std::string_view bytes, ScanTarget target);

}  // namespace corvale
