// The binary encoding of JSON: written as a tree is walked, or straight from
// the reader's tokens into a block held until the document is accepted.
// Objects go out in key order from positions sorted on the way.
#include "corvale/jsonhooks/json_to_binary.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "corvale/binary/block_writer.hpp"
#include "corvale/binary/format.hpp"
#include "corvale/internal/failure.hpp"
#include "corvale/internal/held_output.hpp"
#include "corvale/internal/member_order.hpp"
#include "corvale/internal/plain_order.hpp"
#include "corvale/json/internal/json_parser.hpp"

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

// The binary syntax from the JSON parser's events, into a HeldOutput. Scalars
// and arrays are written as they come. An object's members are written in
// reading order, each key's place noted, and put in key order when the
// object closes, a repeated key keeping its last value: by moving its bytes
// in place, unless it is large and its members long, or it holds a member
// list already; then by a list of its members' spans in key order (a
// reordering), which write() follows. Moving costs what the object's bytes cost at each
// level of nesting, so the bytes moved are bounded by a multiple of the
// output; past that bound every object takes a list, which costs what its
// members count, whatever the nesting.
class BinaryBuilder {
 public:
  struct Value {};
  struct Key {};
  struct ArrayFrame {};
  struct ObjectFrame {
    std::size_t members;    // where the object's members start in members_
    std::size_t reorders;   // reorders_.size() at the object's start
  };

  BinaryBuilder() : w_(out_) {}

  [[gnu::always_inline]] Value scalar(jsonparse::Token t, const jsonparse::ScalarToken& s) {
    w_.room(BinaryBlockWriter::kRoom);
    switch (t) {
      case jsonparse::tString: string(s.text); break;
      case jsonparse::tNumberText: w_.text(format::kString, s.text); break;
      case jsonparse::tInteger: w_.signedInteger(s.integer); break;
      case jsonparse::tFloat: w_.float64(s.number); break;
      case jsonparse::tNull: w_.text(format::kSymbol, kNullName); break;
      default: w_.text(format::kSymbol, booleanName(t == jsonparse::tTrue)); break;
    }
    return {};
  }

  ArrayFrame arrayBegin() {
    w_.room(BinaryBlockWriter::kRoom);
    w_.byte(format::kSequence);
    return {};
  }
  void item(ArrayFrame&, Value&&) {}
  Value arrayEnd(ArrayFrame&) {
    w_.end();
    return {};
  }

  ObjectFrame objectBegin() {
    w_.room(BinaryBlockWriter::kRoom);
    w_.byte(format::kDictionary);
    return {members_.size(), reorders_.size()};
  }
  Key key(ObjectFrame&, std::string_view text) {
    // The key's form is written first and its member noted after, whole:
    // the bytes' stores would otherwise make the member's fields be read
    // back.
    const std::size_t start = out_.size();
    const std::uint64_t prefix = keyPrefix(text.data(), text.size(), text.data() + text.size() + jsonparse::kTextPadding);
    w_.room(BinaryBlockWriter::kRoom);
    string(text);
    members_.push_back({prefix, start, out_.size() - text.size(), text.size()});
    return {};
  }
  void member(ObjectFrame&, Key&&, Value&&) {}
  Value objectEnd(ObjectFrame& frame) {
    if (members_.size() - frame.members > 1) order(frame);
    members_.truncate(frame.members);
    w_.end();
    return {};
  }

  // The document's bytes to `out`, in order.
  void write(ByteSink& out) {
    if (reorders_.empty()) {
      out.write(out_.at(0), out_.size());
      return;
    }
    // Inner objects closed first: in the order of their places, a
    // reordering's inner ones follow it, up to its end.
    std::sort(reorders_.begin(), reorders_.end(),
              [](const Reordering& a, const Reordering& b) { return a.start < b.start; });
    writeRange(out, 0, out_.size());
  }

 private:
  struct Member {
    std::uint64_t prefix;  // the key's first eight bytes, as keyPrefix() reads them, zero-padded
    std::size_t start;     // where the member (its key's form) starts in the output
    std::size_t key;       // where the key's bytes start
    std::size_t length;    // the key's length
  };
  struct Span {
    std::size_t begin, end;
  };
  // An object's members from `start` to `end`, to be written as the spans
  // spans_[first, first + count).
  struct Reordering {
    std::size_t start, end;
    std::size_t first, count;
  };

  // Bytes moved in place stay below this multiple of the output, plus one
  // object's worth of moving.
  static constexpr std::size_t kMoveFactor = 4;
  // Moving an object takes a copy of its size besides: it is moved while it
  // is at most this large, or no larger than the member list held for it
  // while it is ordered (the copy at most doubles what the ordering holds
  // anyway). A list of spans would cost half that list again, and time for
  // every member written one span at a time.
  static constexpr std::size_t kMoveLimit = std::size_t{1} << 18;

  // A string token's text, room made: a short one, padded as every token's
  // text is, in one fixed-size copy.
  void string(std::string_view text) {
    static_assert(jsonparse::kTextPadding >= BinaryBlockWriter::kPadded);
    if (text.size() <= BinaryBlockWriter::kPadded) {
      w_.paddedText(format::kString, text.data(), text.size());
    } else {
      w_.text(format::kString, text);
    }
  }

  std::string_view keyText(const Member& m) const { return {out_.at(m.key), m.length}; }

  // Puts the object's members (at least two) in key order, or lists them so.
  void order(const ObjectFrame& frame) {
    const Member* members = members_.data() + frame.members;
    const std::size_t n = members_.size() - frame.members;
    // Objects of one shape (the records of an array) repeat their keys in
    // the same order: a small one's order is looked up among the last few
    // shapes before it is sorted.
    // A few keys sort faster than they are looked up, unless all are short;
    // and a few in order already are told so faster still, without taking a
    // place among the shapes from a larger object's.
    if (n < kShapeMinimum && ascendingKeys(members, n)) return;
    const bool cached = n <= kShapeMaximum && (n >= kShapeMinimum || (n >= kShortShapeMinimum && shortKeys(members, n)));
    Shape* shape = cached ? &shapes_[shapeSlot(members[0].prefix, n)] : nullptr;
    const std::vector<std::uint32_t>* order = &order_;
    if (shape && sameShape(*shape, members, n)) {
      if (shape->inPlace) return;
      order = &shape->order;
    } else {
      sortMembers(members, n);
      if (shape) keepShape(*shape, members, n);
      if (inPlace_) return;
    }
    const std::size_t kept = order->size();

    const std::size_t start = members[0].start, end = out_.size();
    auto spanOf = [&](std::uint32_t i) {
      return Span{members[i].start, i + 1 < n ? members[i + 1].start : end};
    };
    const std::size_t size = end - start;
    if (reorders_.size() == frame.reorders && size <= std::max(kMoveLimit, n * sizeof(Member)) &&
        moved_ + size <= kMoveFactor * end + kMoveLimit) {
      moved_ += size;
      if (scratch_.capacity() < size) scratch_.grow(size);
      std::memcpy(scratch_.data(), out_.at(start), size);
      char* to = out_.at(start);
      // Out of order, a large object's members and their bytes lie anywhere
      // in memory: each member is asked for well ahead, and its bytes once
      // it is at hand.
      const bool ahead = kept >= kMoveLimit / 64;
      constexpr std::size_t kMemberAhead = 32, kBytesAhead = 16;
      for (std::size_t k = 0; k < kept; ++k) {
        if (ahead) {
          if (k + kMemberAhead < kept) {
            // The member, and the next one, where its span ends.
            const Member* m = &members[(*order)[k + kMemberAhead]];
            __builtin_prefetch(m);
            __builtin_prefetch(m + 1);
          }
          if (k + kBytesAhead < kept)
            __builtin_prefetch(scratch_.data() + (members[(*order)[k + kBytesAhead]].start - start));
        }
        const Span s = spanOf((*order)[k]);
        copyBytes(to, scratch_.data() + (s.begin - start), s.end - s.begin);
        to += s.end - s.begin;
      }
      out_.truncate(static_cast<std::size_t>(to - out_.at(0)));
      return;
    }
    reorders_.push_back({start, end, spans_.size(), kept});
    for (std::size_t k = 0; k < kept; ++k) spans_.push_back(spanOf((*order)[k]));
  }

  // Whether the keys are strictly ascending already (from a writer that
  // sorts them, or a pair such as lat and lon): then they are their own
  // order, found in one pass.
  bool ascendingKeys(const Member* members, std::size_t n) const {
    for (std::size_t i = 1; i < n; ++i) {
      const Member& a = members[i - 1];
      const Member& b = members[i];
      if (a.prefix != b.prefix ? a.prefix > b.prefix : !(keyText(a) < keyText(b))) return false;
    }
    return true;
  }

  // The members' order by key into order_, a repeated key's last occurrence
  // in its place and the others dropped; inPlace_ when that is the order
  // they have.
  void sortMembers(const Member* members, std::size_t n) {
    if (n >= kJsonKeysRadixOrdered) {
      sortLargeMembers(members, n);
      return;
    }
    // order() has already looked at the keys of an object smaller than
    // that.
    if (n >= kShapeMinimum && ascendingKeys(members, n)) {
      order_.resize(n);
      for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
      inPlace_ = true;
      return;
    }
    keys_.resize(n);
    for (std::size_t i = 0; i < n; ++i) keys_[i] = {members[i].prefix, static_cast<std::uint32_t>(i)};
    sortByKeyBytes(keys_.data(), n, [this, members](std::uint32_t i) { return keyText(members[i]); });
    // The occurrences of a repeated key are side by side.
    order_.resize(n);
    std::size_t kept = 0;
    bool inPlace = true;
    for (std::size_t i = 0; i < n;) {
      std::uint32_t last = keys_[i].member;
      std::size_t j = i + 1;
      for (; j < n && keys_[j].prefix == keys_[i].prefix &&
             keyText(members[keys_[j].member]) == keyText(members[keys_[i].member]);
           ++j)
        last = std::max(last, keys_[j].member);
      inPlace &= last == kept;
      order_[kept++] = last;
      i = j;
    }
    order_.resize(kept);
    inPlace_ = inPlace && kept == n;
  }

  // A large object's keys are ordered as a dictionary's string keys are: a
  // radix sort over their leading bytes, where a comparison sort would chase
  // every key's bytes through the output. The order names members by
  // position; of a repeated key the last member is written whole (its key is
  // the first one's).
  void sortLargeMembers(const Member* members, std::size_t n) {
    texts_.truncate(0);
    for (std::size_t i = 0; i < n; ++i) texts_.push_back(keyText(members[i]));
    inPlace_ = !orderStringEntries({texts_.data(), n}, entries_);
    const std::size_t kept = inPlace_ ? n : entries_.size();
    order_.resize(kept);
    if (inPlace_) {
      for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
    } else {
      for (std::size_t k = 0; k < kept; ++k) order_[k] = entries_[k].value;
    }
  }

  // An object's keys in reading order and the order sortMembers() found.
  struct Shape {
    std::vector<std::uint64_t> prefixes;
    std::vector<std::size_t> lengths;
    std::string tails;  // the bytes past the eighth of each longer key, in turn
    std::vector<std::uint32_t> order;
    bool inPlace = false;
  };
  // Nested objects of several shapes take turns (a record, its list of
  // prices, each price): a shape's place follows from its size and first
  // key, so that such shapes rarely share one.
  static constexpr std::size_t kShapes = 8;
  static constexpr std::size_t kShapeMinimum = 6;
  static constexpr std::size_t kShapeMaximum = 64;
  // Three to five keys of up to eight bytes each (the rot, time, scl and
  // pos of an animation's frames) are told apart by prefix and length alone:
  // looked up, they cost less than sorted.
  static constexpr std::size_t kShortShapeMinimum = 3;
  static bool shortKeys(const Member* members, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (members[i].length > 8) return false;
    return true;
  }
  static std::size_t shapeSlot(std::uint64_t firstPrefix, std::size_t n) {
    const std::uint64_t h = (firstPrefix ^ n) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 61);
  }

  bool sameShape(const Shape& shape, const Member* members, std::size_t n) const {
    if (shape.prefixes.size() != n) return false;
    std::size_t tail = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Member& m = members[i];
      if (m.prefix != shape.prefixes[i] || m.length != shape.lengths[i]) return false;
      if (m.length > 8) {
        if (std::memcmp(out_.at(m.key + 8), shape.tails.data() + tail, m.length - 8) != 0) return false;
        tail += m.length - 8;
      }
    }
    return true;
  }

  void keepShape(Shape& shape, const Member* members, std::size_t n) {
    shape.prefixes.resize(n);
    shape.lengths.resize(n);
    shape.tails.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const Member& m = members[i];
      shape.prefixes[i] = m.prefix;
      shape.lengths[i] = m.length;
      if (m.length > 8) shape.tails.append(out_.at(m.key + 8), m.length - 8);
    }
    shape.order = order_;
    shape.inPlace = inPlace_;
  }

  // The output's bytes from `from` to `to`, every reordering that starts
  // after `from` and before `to` (and so ends there too) written in its
  // order. A reordering starts at its first member's key, after its lead: a
  // range that starts at one (a member's span) is not that reordering.
  void writeRange(ByteSink& out, std::size_t from, std::size_t to) {
    DepthGuard guard;
    auto byStart = [](std::size_t at, const Reordering& r) { return at < r.start; };
    auto r = std::upper_bound(reorders_.begin(), reorders_.end(), from, byStart);
    while (r != reorders_.end() && r->start < to) {
      out.write(out_.at(from), r->start - from);
      const Reordering here = *r;  // writeRange() leaves reorders_ as it is
      for (std::size_t k = 0; k < here.count; ++k) {
        const Span s = spans_[here.first + k];
        writeRange(out, s.begin, s.end);
      }
      from = here.end;
      r = std::upper_bound(r + 1, reorders_.end(), from, byStart);
    }
    out.write(out_.at(from), to - from);
  }

  HeldOutput out_;
  BasicBinaryBlockWriter<HeldOutput> w_;
  HeldArray<Member> members_;  // of the open objects, innermost last
  std::vector<KeyPosition> keys_;
  HeldArray<std::string_view> texts_;  // a large object's keys
  std::vector<EntryOrder> entries_;    // and their order as orderStringEntries() gives it
  std::vector<std::uint32_t> order_;  // the members of the object being ordered, in key order
  bool inPlace_ = false;              // whether order_ is the members' own order
  Shape shapes_[kShapes];
  GrowingMapping scratch_;
  std::vector<Reordering> reorders_;
  std::vector<Span> spans_;
  std::size_t moved_ = 0;
};

}  // namespace

void writeJsonAsCorvale(ByteSink& out, const JsonNode& root) { JsonEmitter(out).node(root); }

void writeJsonTextAsCorvale(ByteSink& out, ByteSource& in) {
  BinaryBuilder builder;
  jsonparse::parseDocument(in, builder);
  builder.write(out);
}
}  // namespace corvale
