// A walk over the binary syntax that builds no value: it tells whether the
// bytes can be turned into text or JSON straight from the bytes, and which
// sets and dictionaries must be built because their members are not already
// in the order the builders keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvale {

// text and json: whether the bytes can be written straight as that syntax,
// and how. check: only whether the reader takes the bytes (`plain` as for
// text); no set or dictionary is put in order, so nothing is listed.
enum class ScanTarget { text, json, check };

// Deep enough for any ordinary document, and well below the nesting bound so
// that the values built for the listed compounds, and their comparisons, stay
// far from it: anything deeper goes the way of a built value.
inline constexpr int kScanDepth = 1000;

// How the walk writes one listed set or dictionary.
struct ListedOrder {
  enum Way : std::uint8_t {
    ordered,  // its members from their bytes, in the order given
    arrival,  // as the members came, which is their order after all
    build,    // from the value built (for JSON, a dictionary with an embedded key)
  };
  Way way = build;
  std::size_t end = 0;    // offset just past its end byte
  std::size_t first = 0;  // where its members' offsets start in the shape's list
  std::size_t count = 0;  // how many members, or entries (two offsets each: key, value)
};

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
  // For ScanTarget::json, when not plain: the scan stopped at a value with
  // no JSON form that no dictionary holds, so that nothing can replace it.
  // Whatever follows it was not read: the bytes may still fail the reader.
  bool formless = false;
  // Lead-byte offsets (of the set or dictionary lead, after any embedded marks),
  // ascending, of the sets and dictionaries whose members are not already in
  // the order the builders keep, so that their text needs the value built
  // (decodeCorvale on the bytes from that offset). Listed compounds may hold
  // listed compounds. For ScanTarget::json also every dictionary holding an
  // embedded key (a key and its embedded twin become one object member).
  std::vector<std::size_t> rebuild;
  // For each listed compound, in the order of `rebuild`, how it is written;
  // the offsets of ordered members, relative to their compound's lead byte,
  // lie in `members` (for a dictionary, each key's and its value's, or 0
  // where the value is the one that follows the key).
  std::vector<ListedOrder> orders;
  std::vector<std::uint32_t> members;
};

// What the walk needs of a scan. Given only the offsets, it builds every
// listed compound.
struct Listing {
  std::span<const std::size_t> rebuild;
  std::span<const ListedOrder> orders;  // empty, or one per listed offset
  std::span<const std::uint32_t> members;

  Listing(const BinaryShape& shape) : rebuild(shape.rebuild), orders(shape.orders), members(shape.members) {}
  Listing(std::span<const std::size_t> offsets) : rebuild(offsets) {}
  Listing(const std::vector<std::size_t>& offsets) : rebuild(offsets) {}
};

// The shape of the value at the start of the bytes; what follows it is not
// looked at. Never fails: input that is not plain gives plain == false (and
// nothing else is meaningful then). Members are ordered from their bytes,
// except the members of a set or dictionary that hold listed ones, which are
// compared built: plain is also false, to leave the value to the reader,
// where that would mean building more than the input's size in members
// (large members compared at many levels), or where a listed compound spans
// 4 GiB or more.
BinaryShape scanBinary(std::string_view bytes, ScanTarget target);

}  // namespace corvale
