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
#include "corvale/binary/format.hpp"
#include "corvale/internal/failure.hpp"
#include "corvale/internal/plain_order.hpp"

namespace corvale {

namespace {

class JsonEmitter {
 public:
  explicit JsonEmitter(ByteSink& out) : w_(out) {}

  void node(const JsonNode& n) {
    w_.room(BinaryBlockWriter::kRoom);
    switch (n.kind()) {
      case JsonKind::jkNull: w_.text(format::kSymbol, kNullName); break;
      case JsonKind::jkBoolean: w_.text(format::kSymbol, booleanName(n.asBool())); break;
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
      w_.paddedText(format::kString, s.data(), s.size());
    } else {
      w_.text(format::kString, s);
    }
  }

  // The compound forms out of line, so that the frame of the recursion stays
  // small.
  [[gnu::noinline]] void array(const JsonNode& n) {
    DepthGuard guard;
    w_.byte(format::kSequence);
    for (const JsonNode& item : n.items()) node(item);
    w_.end();
  }

  // Each key is held once and none is marked embedded, so the dictionary's
  // order is the byte order of the keys: the members are written in that
  // order, which the object's builder found for a large object, and which
  // for a small one is sorted here, at the top of a stack that nested objects
  // share.
  [[gnu::noinline]] void object(const JsonNode& n) {
    DepthGuard guard;
    std::span<const JsonMember> members = n.members();
    const std::size_t count = members.size();
    if (const std::span<const std::uint32_t> order = n.keyOrder(); !order.empty()) {
      w_.byte(format::kDictionary);
      // In key order the members lie anywhere in their block: each is asked
      // for ahead.
      constexpr std::size_t kAhead = 16;
      for (std::size_t k = 0; k < count; ++k) {
        if (k + kAhead < count) __builtin_prefetch(&members[order[k + kAhead]]);
        const JsonMember& m = members[order[k]];
        w_.room(BinaryBlockWriter::kRoom);
        string(m.key.text());
        node(m.value);
      }
      w_.end();
      return;
    }
    const std::size_t base = order_.size();
    order_.resize(base + count);
    KeyPosition* keys = order_.data() + base;
    // The key is a string node's text: a short one lies in its node,
    // zero-padded to the node's end, and a long one has more than eight
    // bytes, so eight can be read either way.
    for (std::size_t i = 0; i < count; ++i)
      keys[i] = {keyPrefix(members[i].key.text().data()), static_cast<std::uint32_t>(i)};
    sortByKeyBytes(keys, count, [members](std::uint32_t i) { return members[i].key.text(); });
    w_.byte(format::kDictionary);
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
  std::vector<KeyPosition> order_;
};

}  // namespace

void writeJsonAsCorvale(ByteSink& out, const JsonNode& root) { JsonEmitter(out).node(root); }

}  // namespace corvale
