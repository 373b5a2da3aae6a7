// The binary encoding of a JSON tree, written as the tree is walked; objects
// go out in key order from positions sorted on the way.
#include "corvale/jsonhooks/json_to_binary.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "corvale/binary/block_writer.hpp"
#include "corvale/internal/failure.hpp"

namespace corvale {

namespace {

// Up to this many members an insertion sort beats std::sort's set-up.
constexpr std::size_t kInsertionSortLimit = 16;

// A member's place in the sorted order: its key's first eight bytes as a
// big-endian word (zero-padded) decide most comparisons without touching
// the key again.
struct SortKey {
  std::uint64_t prefix;
  std::uint32_t member;
};

// The key is a string node's text: a short one lies in its node, zero-padded
// to the node's end, and a long one has more than eight bytes, so eight can
// be read either way.
std::uint64_t keyPrefix(std::string_view key) {
  std::uint64_t w;
  std::memcpy(&w, key.data(), 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

class JsonEmitter {
 public:
  explicit JsonEmitter(ByteSink& out) : w_(out) {}

  void node(const JsonNode& n) {
    w_.room(BinaryBlockWriter::kRoom);
    switch (n.kind()) {
      case JsonKind::jkNull: w_.text(0xB3, "null"); break;
      case JsonKind::jkBoolean: w_.text(0xB3, n.asBool() ? "true" : "false"); break;
      case JsonKind::jkInteger: w_.signedInteger(n.asInt()); break;
      case JsonKind::jkFloat: w_.float64(n.asDouble()); break;
      case JsonKind::jkString: string(n.text()); break;
      case JsonKind::jkArray: array(n); break;
      case JsonKind::jkObject: object(n); break;
    }
  }

 private:
  // A string node's text; room made. One of up to kShortLength bytes lies in
  // its node, whose 16 bytes can all be read.
  void string(std::string_view s) {
    static_assert(JsonNode::kShortLength == BinaryBlockWriter::kPadded);
    if (s.size() <= JsonNode::kShortLength) {
      w_.paddedText(0xB1, s.data(), s.size());
    } else {
      w_.text(0xB1, s);
    }
  }

  // The compound forms out of line, so that the frame of the recursion stays
  // small.
  [[gnu::noinline]] void array(const JsonNode& n) {
    DepthGuard guard;
    w_.byte(0xB5);
    for (const JsonNode& item : n.items()) node(item);
    w_.end();
  }

  // Each key is held once and none is marked embedded, so the dictionary's
  // order is the byte order of the keys: the members are written in that
  // order, from positions sorted at the top of a stack that nested objects
  // share.
  [[gnu::noinline]] void object(const JsonNode& n) {
    DepthGuard guard;
    std::span<const JsonMember> members = n.members();
    const std::size_t count = members.size();
    const std::size_t base = order_.size();
    order_.resize(base + count);
    SortKey* keys = order_.data() + base;
    for (std::size_t i = 0; i < count; ++i)
      keys[i] = {keyPrefix(members[i].key.text()), static_cast<std::uint32_t>(i)};
    auto less = [members](const SortKey& a, const SortKey& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return members[a.member].key.text() < members[b.member].key.text();
    };
    if (count <= kInsertionSortLimit) {
      for (std::size_t i = 1; i < count; ++i) {
        SortKey k = keys[i];
        std::size_t j = i;
        for (; j > 0 && less(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
        keys[j] = k;
      }
    } else {
      std::sort(keys, keys + count, less);
    }
    w_.byte(0xB7);
    for (std::size_t i = 0; i < count; ++i) {
      // The stack may move while a value nests: read it afresh each time.
      const JsonMember& m = members[order_[base + i].member];
      w_.room(BinaryBlockWriter::kRoom);
      string(m.key.text());
      node(m.value);
    }
    order_.resize(base);
    w_.end();
  }

  BinaryBlockWriter w_;
  std::vector<SortKey> order_;
};

}  // namespace

void writeJsonAsCorvale(ByteSink& out, const JsonNode& root) { JsonEmitter(out).node(root); }

}  // namespace corvale
