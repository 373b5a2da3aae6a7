#include "corvale/json/json_reader.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "corvale/json/internal/json_parser.hpp"

namespace corvale {

namespace {

// The elements of the arrays being read, innermost last. Nodes move by their
// bytes, so the buffer grows with realloc (large ones are remapped, not
// copied) and a top-level array takes the buffer over as its block.
class NodeStack {
 public:
  // Below this many nodes a copy into an exact block is as cheap.
  static constexpr std::size_t kAdoptMinimum = 4096;

  NodeStack() = default;
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;
  ~NodeStack() {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~JsonNode();
    std::free(data_);
  }

  std::size_t size() const { return size_; }
  void push(JsonNode&& node) {
    if (size_ == capacity_) grow();
    new (data_ + size_) JsonNode(std::move(node));
    ++size_;
  }
  // The array of the nodes from base on, which leave the stack.
  JsonNode popArray(std::size_t base, JsonArena* arena) {
    std::size_t n = size_ - base;
    if (base == 0 && n >= kAdoptMinimum) {
      // The whole buffer becomes the block, trimmed to its size: a huge
      // array is never held twice.
      void* block = std::realloc(static_cast<void*>(data_), n * sizeof(JsonNode));
      if (!block) block = data_;
      data_ = nullptr;
      size_ = capacity_ = 0;
      return JsonNode::adoptArray(static_cast<JsonNode*>(block), n);
    }
    JsonNode node = JsonNode::array(n, arena);
    auto items = node.items();
    // Moving a node is copying its bytes and nulling the source, so the
    // sources need no destruction once copied.
    if (n) std::memcpy(static_cast<void*>(items.data()), data_ + base, n * sizeof(JsonNode));
    size_ = base;
    return node;
  }

 private:
  void grow() {
    std::size_t capacity = capacity_ ? 2 * capacity_ : 256;
    void* p = std::realloc(static_cast<void*>(data_), capacity * sizeof(JsonNode));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<JsonNode*>(p);
    capacity_ = capacity;
  }

  JsonNode* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The tree from the parser's events: scalars become nodes, an array's
// elements wait on one stack shared by every open array, an object's members
// in its builder.
class TreeBuilder {
 public:
  using Value = JsonNode;
  using Key = JsonNode;
  using ArrayFrame = std::size_t;  // where the array's elements start
  using ObjectFrame = JsonObjectBuilder;

  explicit TreeBuilder(JsonArena* arena) : arena_(arena) {}

  [[gnu::always_inline]] JsonNode scalar(jsonparse::Token t, const jsonparse::ScalarToken& s) {
    switch (t) {
      case jsonparse::tString:
      case jsonparse::tNumberText: return JsonNode::string(s.text, arena_);
      case jsonparse::tInteger: return JsonNode::integer(s.integer);
      case jsonparse::tFloat: return JsonNode::number(s.number);
      case jsonparse::tNull: return JsonNode::null();
      default: return JsonNode::boolean(t == jsonparse::tTrue);
    }
  }

  std::size_t arrayBegin() { return nodes_.size(); }
  void item(std::size_t&, JsonNode&& node) { nodes_.push(std::move(node)); }
  JsonNode arrayEnd(std::size_t& base) { return nodes_.popArray(base, arena_); }

  JsonObjectBuilder objectBegin() { return JsonObjectBuilder(members_, members_.size()); }
  JsonNode key(JsonObjectBuilder&, std::string_view text) { return JsonNode::string(text, arena_); }
  void member(JsonObjectBuilder& object, JsonNode&& key, JsonNode&& value) {
    object.set(std::move(key), std::move(value));
  }
  JsonNode objectEnd(JsonObjectBuilder& object) { return object.finish(arena_); }

 private:
  JsonArena* arena_;  // where blocks come from, or nullptr for the heap
  NodeStack nodes_;
  JsonMemberStack members_;
};

}  // namespace

JsonNode readJsonDocument(ByteSource& in, JsonArena* arena) {
  TreeBuilder builder(arena);
  return jsonparse::parseDocument(in, builder);
}

}  // namespace corvale
