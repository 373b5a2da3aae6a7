// The JSON tree: seven node kinds, objects in insertion order with each key
// once. Nodes are 16 bytes, so number-heavy documents stay small in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale {

enum class JsonKind : std::uint8_t {
  jkNull,
  jkBoolean,
  jkInteger,
  jkFloat,
  jkString,
  jkArray,
  jkObject,
};

struct JsonMember;

// Blocks for the nodes of trees that live as long as the arena, cut from
// large chunks and given back all at once when the arena goes: no per-block
// call or header. Nodes whose blocks come from an arena leave them to it.
class JsonArena {
 public:
  JsonArena() = default;
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  ~JsonArena();

  // n bytes, aligned for nodes; raises std::bad_alloc.
  void* allocate(std::size_t n) {
    n = (n + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(end_ - p_) < n) return allocateSlow(n);
    void* block = p_;
    p_ += n;
    return block;
  }

 private:
  void* allocateSlow(std::size_t n);

  std::vector<void*> chunks_;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

// One node; it owns its children. Move-only: a tree is built once and
// consumed or written, never duplicated by accident.
//
// Layout (16 bytes): byte 0 is a tag. Strings of up to kShortLength bytes sit
// inline (byte 1 their length, bytes 2..15 the bytes); longer strings are one
// heap block each, their length as a 64-bit word and then their bytes.
// Arrays and objects hold an exact-sized block and its count (bytes 4..7).
class JsonNode {
 public:
  static constexpr std::size_t kShortLength = 14;

  // Nodes are written whole (16 zero bytes, not just the tag) so that the
  // whole-node copy that usually follows can take the bytes straight from
  // the pending store instead of waiting for several partial ones.
  JsonNode() noexcept { std::memset(raw_, 0, sizeof raw_); }
  JsonNode(JsonNode&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    std::memset(other.raw_, 0, sizeof raw_);
  }
  JsonNode& operator=(JsonNode&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      std::memset(other.raw_, 0, sizeof raw_);
    }
    return *this;
  }
  JsonNode(const JsonNode&) = delete;
  JsonNode& operator=(const JsonNode&) = delete;
  ~JsonNode() { release(); }

  static JsonNode null() { return JsonNode(); }
  static JsonNode boolean(bool b);
  static JsonNode integer(std::int64_t i);
  static JsonNode number(double d);  // a float node
  // With an arena, a long string's block comes from it (nullptr: the heap).
  static JsonNode string(std::string_view bytes, JsonArena* arena = nullptr) {
    // Most strings of a document are short: made inline, with no call.
    if (bytes.size() > kShortLength) return longString(bytes, arena);
    JsonNode n;
    n.raw_[0] = kTagShortString;
    n.raw_[1] = static_cast<unsigned char>(bytes.size());
    copyShort(n.raw_ + 2, bytes.data(), bytes.size());
    return n;
  }
  static JsonNode string(std::string&& bytes);
  static JsonNode string(const char* bytes) { return string(std::string_view(bytes)); }
  // An array of n null elements, to be filled through items().
  static JsonNode array(std::size_t n, JsonArena* arena = nullptr);
  static JsonNode array(std::vector<JsonNode> elements);
  // An object of the members in order; the keys must be distinct string
  // nodes (JsonObjectBuilder resolves repeated keys).
  static JsonNode object(std::vector<JsonMember> members);
  // An object of n members whose keys and values are null, to be filled
  // through members(); by then the keys must be distinct string nodes.
  static JsonNode object(std::size_t n);
  // The array of the n nodes in `block`, which was obtained from std::malloc
  // or std::realloc and whose ownership passes to the node; lets a growing
  // buffer become an array without copying.
  static JsonNode adoptArray(JsonNode* block, std::size_t n);

  JsonKind kind() const {
    return raw_[0] == kTagShortString ? JsonKind::jkString : static_cast<JsonKind>(raw_[0]);
  }

  // Payload access; each is valid only for its own kind.
  bool asBool() const { return raw_[8] != 0; }
  std::int64_t asInt() const { return load<std::int64_t>(8); }
  double asDouble() const { return load<double>(8); }
  std::string_view text() const {
    if (raw_[0] == kTagShortString)
      return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
    const char* block = load<const char*>(8);
    std::uint64_t n;
    std::memcpy(&n, block, sizeof n);
    return {block + sizeof n, static_cast<std::size_t>(n)};
  }
  // The string's bytes; the node is left null.
  std::string takeText();
  std::span<JsonNode> items() { return {load<JsonNode*>(8), count()}; }
  std::span<const JsonNode> items() const { return {load<JsonNode*>(8), count()}; }
  std::span<JsonMember> members();
  std::span<const JsonMember> members() const;
  // An object's member positions in the byte order of their keys, where the
  // builder that made it had that order at hand (objects of more than a few
  // dozen members); empty otherwise. Keys are held once, so the order is
  // strict.
  std::span<const std::uint32_t> keyOrder() const;
  // The number of elements or members.
  std::size_t size() const { return count(); }

  // Frees whatever the node holds and makes it null.
  void reset() noexcept {
    release();
    std::memset(raw_, 0, sizeof raw_);
  }

 private:
  friend class JsonObjectBuilder;

  // Tags 0..6 are the JsonKind ordinals; a string has two representations.
  static constexpr std::uint8_t kTagNull = 0;
  static constexpr std::uint8_t kTagShortString = 7;

  template <class T>
  T load(std::size_t at) const {
    T v;
    std::memcpy(&v, raw_ + at, sizeof v);
    return v;
  }
  template <class T>
  void store(std::size_t at, T v) {
    std::memcpy(raw_ + at, &v, sizeof v);
  }
  std::size_t count() const { return load<std::uint32_t>(4); }
  static JsonNode longString(std::string_view bytes, JsonArena* arena);
  // Byte 1 of a long string, an array or an object: its block belongs to an
  // arena, not to the node.
  static constexpr std::uint8_t kArenaBlock = 1;
  bool arenaBlock() const { return raw_[1] == kArenaBlock; }
  // Byte 2 of an object: its block holds keyOrder() after the members.
  static constexpr std::uint8_t kKeyOrdered = 1;
  // Up to kShortLength bytes as at most two overlapping fixed-size copies,
  // which compile to moves: cheaper than a library call for so few.
  static void copyShort(unsigned char* dst, const char* src, std::size_t n) {
    if (n >= 8) {
      std::memcpy(dst, src, 8);
      std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(dst, src, 4);
      std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 0) {
      dst[0] = static_cast<unsigned char>(src[0]);
      dst[n / 2] = static_cast<unsigned char>(src[n / 2]);
      dst[n - 1] = static_cast<unsigned char>(src[n - 1]);
    }
  }
  void setBlock(JsonKind k, void* block, std::size_t n);
  void release() noexcept {
    if (raw_[0] >= static_cast<std::uint8_t>(JsonKind::jkString) && raw_[0] != kTagShortString)
      releaseHeap();
  }
  void releaseHeap() noexcept;

  alignas(8) unsigned char raw_[16];
};

struct JsonMember {
  JsonNode key;  // always a string node
  JsonNode value;
};

inline std::span<JsonMember> JsonNode::members() { return {load<JsonMember*>(8), count()}; }
inline std::span<const JsonMember> JsonNode::members() const {
  return {load<const JsonMember*>(8), count()};
}
inline std::span<const std::uint32_t> JsonNode::keyOrder() const {
  if (raw_[2] != kKeyOrdered) return {};
  return {reinterpret_cast<const std::uint32_t*>(load<const JsonMember*>(8) + count()), count()};
}

// The members of the objects being read, innermost last, for the builder
// below. Members move by their bytes, so the buffer grows with realloc
// (large ones are remapped, not copied), and the outermost object of a
// document can take it over as its block instead of copying it.
class JsonMemberStack {
 public:
  JsonMemberStack() = default;
  JsonMemberStack(const JsonMemberStack&) = delete;
  JsonMemberStack& operator=(const JsonMemberStack&) = delete;
  ~JsonMemberStack() {
    shrink(0);
    std::free(data_);
  }

  std::size_t size() const { return size_; }
  JsonMember* data() { return data_; }
  const JsonMember* data() const { return data_; }
  JsonMember& operator[](std::size_t i) { return data_[i]; }
  const JsonMember& operator[](std::size_t i) const { return data_[i]; }
  JsonMember& back() { return data_[size_ - 1]; }
  // Room for n members in all before the buffer next grows.
  void reserve(std::size_t n) {
    if (n > capacity_) regrow(n);
  }
  // A new member, its key and value null.
  JsonMember& emplace_back() {
    if (size_ == capacity_) regrow(capacity_ ? 2 * capacity_ : 64);
    return *new (data_ + size_++) JsonMember();
  }
  void pop_back() { data_[--size_].~JsonMember(); }
  // Destroys the members from n on.
  void shrink(std::size_t n) {
    while (size_ > n) pop_back();
  }
  // The buffer with its members (all of them, from 0), given up: it is the
  // caller's to free with std::free, and the stack is empty.
  JsonMember* release() {
    JsonMember* block = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return block;
  }

 private:
  void regrow(std::size_t capacity) {
    void* p = std::realloc(static_cast<void*>(data_), capacity * sizeof(JsonMember));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<JsonMember*>(p);
    capacity_ = capacity;
  }

  JsonMember* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Builds an object in insertion order, a repeated key replacing the earlier
// value at the first key's position, at a cost that no choice of keys can
// raise above O(log n) key comparisons per member: no key is hashed into an
// index. Small objects find a repeat by a scan of at most kScanLimit keys,
// which a filter of key bits skips for most new keys. Past that many,
// members are appended unchecked; whenever the unchecked ones are as many as
// the checked ones, they are sorted by key and merged into the checked ones'
// sorted order, where a repeat sits beside its first occurrence and its
// value moves there. While keys keep repeating, a new member is looked up in
// that order first. The object thus holds at most about twice as many
// members as it has distinct keys. The members live at the top of a caller's
// stack (from `base` on), so that nested objects share one growing buffer
// while reading.
class JsonObjectBuilder {
 public:
  JsonObjectBuilder(JsonMemberStack& stack, std::size_t base);
  ~JsonObjectBuilder();
  JsonObjectBuilder(const JsonObjectBuilder&) = delete;
  JsonObjectBuilder& operator=(const JsonObjectBuilder&) = delete;

  void set(JsonNode&& key, JsonNode&& value) {
    // Most keys of a record are new, and shown new by the filter alone.
    if (stack_.size() - base_ < kScanLimit) {
      std::uint64_t bit = filterBit(key);
      if (!(filter_ & bit)) {
        filter_ |= bit;
        push(std::move(key), std::move(value));
        return;
      }
    }
    setPastFilter(std::move(key), std::move(value));
  }
  // The object of the members from base on, which leave the stack.
  JsonNode finish(JsonArena* arena = nullptr);  // the block from the arena, if any

 private:
  // An outermost object of at least this many members takes the stack's
  // buffer as its block; below it a copy into an exact block is as cheap.
  static constexpr std::size_t kAdoptMinimum = 4096;
  // Up to this many members a scan of the keys is cheaper than sorting them:
  // typical records have a dozen or so. It also bounds the scan's cost per
  // member whatever the keys.
  static constexpr std::size_t kScanLimit = 32;

  // A member's place in the byte order of keys, which puts equal keys side
  // by side and is the order the binary form writes an object in. The first
  // fourteen bytes of a key, zero-padded, as two big-endian numbers, and its
  // length below them (kLong for a key longer than that, which sorts after
  // every shorter one alike in those bytes): a short key is all in its node,
  // and settled without touching the members; long keys alike in both are
  // told apart by the rest of their bytes. The position comes last, keeping
  // a key's occurrences in reading order.
  struct SortKey {
    std::uint64_t head;    // bytes 0 to 7
    std::uint64_t tail;    // bytes 8 to 13, then the length
    std::uint32_t member;  // position from base
  };
  static constexpr std::uint64_t kLong = 0xFFFF;
  static constexpr std::size_t kSortedBytes = 14;

  void push(JsonNode&& key, JsonNode&& value) {
    JsonMember& m = stack_.emplace_back();
    m.key = std::move(key);
    m.value = std::move(value);
  }
  // Whether two string nodes hold the same bytes. A string's form follows
  // from its length and a short one is zero-padded, so short keys compare as
  // two words and never equal a long one.
  static bool sameKey(const JsonNode& a, const JsonNode& b) {
    if (a.raw_[0] == JsonNode::kTagShortString || b.raw_[0] == JsonNode::kTagShortString)
      return std::memcmp(a.raw_, b.raw_, sizeof a.raw_) == 0;
    return a.text() == b.text();
  }
  // One of 64 bits chosen by the key's bytes, for the filter below; keys
  // that share a bit only cost the bounded scan.
  static std::uint64_t filterBit(const JsonNode& key) {
    if (key.raw_[0] != JsonNode::kTagShortString) return longKeyBit(key);
    // The whole key and its length are in the node's two words.
    std::uint64_t w0, w1;
    std::memcpy(&w0, key.raw_, 8);
    std::memcpy(&w1, key.raw_ + 8, 8);
    return mixBit(w0, w1);
  }
  static std::uint64_t mixBit(std::uint64_t w0, std::uint64_t w1) {
    std::uint64_t h = (w0 * 0x9E3779B97F4A7C15ull) ^ (w1 * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 29;
    h *= 0xFF51AFD7ED558CCDull;
    return std::uint64_t{1} << (h >> 58);
  }
  static std::uint64_t longKeyBit(const JsonNode& key);
  // set() past the filter: a scan that may find the key, or past the scan
  // an unchecked member.
  void setPastFilter(JsonNode&& key, JsonNode&& value);
  SortKey sortKey(std::uint32_t member) const;
  int compareLongTails(const SortKey& a, const SortKey& b) const;
  bool before(const SortKey& a, const SortKey& b) const {
    if (a.head != b.head) return a.head < b.head;
    if (a.tail != b.tail) return a.tail < b.tail;
    return tieLess(a, b);
  }
  // The order of two members whose heads and tails are equal.
  bool tieLess(const SortKey& a, const SortKey& b) const;
  static bool isLong(const SortKey& k) { return (k.tail & kLong) == kLong; }
  // Whether the last member repeats a checked one, which then takes its
  // value while the last member goes.
  bool foundChecked();
  bool sameGroup(const SortKey& a, const SortKey& b) const;
  // Sorts the unchecked members in among the checked ones and resolves
  // every repeat; keepOrder: members may follow, which need the order.
  void merge(bool keepOrder);
  void sortNew(SortKey* sorted, std::size_t checked, std::size_t n);

  JsonMemberStack& stack_;
  std::size_t base_;
  // While the keys are scanned: the filter bits of the keys so far. A key
  // whose bit is clear is new without a scan, which is most keys of a record.
  std::uint64_t filter_ = 0;
  // Past the scan: the checked members, each key once, in the grouping
  // order (the members after them are unchecked), and a merge's new places
  // of the unchecked members. Apart, so that small objects do not carry it.
  // When the last merge found mostly repeats, each new member is first
  // looked up among the checked ones (lookUp), and found ones are counted
  // (hits) towards the next merge's verdict: where keys repeat, a search
  // costs less than the sort, and where they do not, it would be wasted.
  struct Sorted;  // with the buffers of the merges, kept from one to the next
  std::unique_ptr<Sorted> sorted_;
  std::size_t mergeAt_ = 2 * kScanLimit;  // the member count that calls for the next merge
};

}  // namespace corvale
