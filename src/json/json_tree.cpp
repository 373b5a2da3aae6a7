#include "json/json_tree.hpp"

#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace corvale {

namespace {

template <class T>
T* allocBlock(std::size_t n) {
  // Counts are 32 bits wide to keep nodes at 16 bytes; a block that large
  // (64 GiB of nodes) could not be had anyway.
  if (n > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  // malloc, not new: array blocks may come from a realloc'ed buffer.
  void* p = std::malloc(n * sizeof(T));
  if (!p) throw std::bad_alloc();
  return static_cast<T*>(p);
}

std::size_t hashBytes(std::string_view s) {
  // Word-at-a-time multiplicative mixing: keys are short and this runs once
  // per member of every large object.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  const char* p = s.data();
  std::size_t n = s.size();
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

}  // namespace

JsonNode JsonNode::boolean(bool b) {
  JsonNode n;
  n.raw_[0] = static_cast<std::uint8_t>(JsonKind::jkBoolean);
  n.raw_[8] = b ? 1 : 0;
  return n;
}

JsonNode JsonNode::integer(std::int64_t i) {
  JsonNode n;
  n.raw_[0] = static_cast<std::uint8_t>(JsonKind::jkInteger);
  n.store(8, i);
  return n;
}

JsonNode JsonNode::number(double d) {
  JsonNode n;
  n.raw_[0] = static_cast<std::uint8_t>(JsonKind::jkFloat);
  n.store(8, d);
  return n;
}

JsonArena::~JsonArena() {
  for (void* chunk : chunks_) std::free(chunk);
}

void* JsonArena::allocateSlow(std::size_t n) {
  // Chunks of 1 MiB: few enough calls, little left unused at the end. A block
  // of more than a quarter chunk gets one of its own, so that the rest of
  // the current chunk is not wasted.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  chunks_.reserve(chunks_.size() + 1);
  if (n > kChunk / 4) {
    void* block = std::malloc(n);
    if (!block) throw std::bad_alloc();
    chunks_.push_back(block);
    return block;
  }
  void* chunk = std::malloc(kChunk);
  if (!chunk) throw std::bad_alloc();
  chunks_.push_back(chunk);
  p_ = static_cast<char*>(chunk) + n;
  end_ = static_cast<char*>(chunk) + kChunk;
  return chunk;
}

JsonNode JsonNode::longString(std::string_view bytes, JsonArena* arena) {
  JsonNode n;
  std::uint64_t size = bytes.size();
  char* block;
  if (arena) {
    block = static_cast<char*>(arena->allocate(sizeof size + bytes.size()));
    n.raw_[1] = kArenaBlock;
  } else {
    block = static_cast<char*>(std::malloc(sizeof size + bytes.size()));
    if (!block) throw std::bad_alloc();
  }
  std::memcpy(block, &size, sizeof size);
  std::memcpy(block + sizeof size, bytes.data(), bytes.size());
  n.store(8, block);
  n.raw_[0] = static_cast<std::uint8_t>(JsonKind::jkString);
  return n;
}

JsonNode JsonNode::string(std::string&& bytes) { return string(std::string_view(bytes)); }

std::string JsonNode::takeText() {
  std::string out(text());
  release();
  raw_[0] = kTagNull;
  return out;
}

void JsonNode::setBlock(JsonKind k, void* block, std::size_t n) {
  store(4, static_cast<std::uint32_t>(n));
  store(8, block);
  raw_[0] = static_cast<std::uint8_t>(k);
}

JsonNode JsonNode::array(std::size_t n, JsonArena* arena) {
  JsonNode node;
  JsonNode* block = nullptr;
  if (n && arena) {
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    block = static_cast<JsonNode*>(arena->allocate(n * sizeof(JsonNode)));
    node.raw_[1] = kArenaBlock;
  } else if (n) {
    block = allocBlock<JsonNode>(n);
  }
  for (std::size_t i = 0; i < n; ++i) new (block + i) JsonNode();
  node.setBlock(JsonKind::jkArray, block, n);
  return node;
}

JsonNode JsonNode::array(std::vector<JsonNode> elements) {
  JsonNode node = array(elements.size());
  auto slots = node.items();
  for (std::size_t i = 0; i < elements.size(); ++i) slots[i] = std::move(elements[i]);
  return node;
}

JsonNode JsonNode::object(std::vector<JsonMember> members) {
  JsonNode node;
  std::size_t n = members.size();
  JsonMember* block = n ? allocBlock<JsonMember>(n) : nullptr;
  for (std::size_t i = 0; i < n; ++i) new (block + i) JsonMember(std::move(members[i]));
  node.setBlock(JsonKind::jkObject, block, n);
  return node;
}

JsonNode JsonNode::object(std::size_t n) {
  JsonNode node;
  JsonMember* block = n ? allocBlock<JsonMember>(n) : nullptr;
  for (std::size_t i = 0; i < n; ++i) new (block + i) JsonMember();
  node.setBlock(JsonKind::jkObject, block, n);
  return node;
}

JsonNode JsonNode::adoptArray(JsonNode* block, std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  JsonNode node;
  node.setBlock(JsonKind::jkArray, n ? block : nullptr, n);
  if (!n) std::free(block);
  return node;
}

void JsonNode::releaseHeap() noexcept {
  switch (static_cast<JsonKind>(raw_[0])) {
    case JsonKind::jkString:
      if (!arenaBlock()) std::free(load<void*>(8));
      break;
    case JsonKind::jkArray: {
      JsonNode* block = load<JsonNode*>(8);
      for (std::size_t i = 0, n = count(); i < n; ++i) block[i].~JsonNode();
      if (!arenaBlock()) std::free(block);
      break;
    }
    case JsonKind::jkObject: {
      JsonMember* block = load<JsonMember*>(8);
      for (std::size_t i = 0, n = count(); i < n; ++i) block[i].~JsonMember();
      if (!arenaBlock()) std::free(block);
      break;
    }
    default:
      break;
  }
}

JsonNode& JsonObjectBuilder::slot(JsonNode&& key) {
  JsonNode* existing = find(key);
  if (existing) return *existing;
  append(std::move(key), JsonNode());
  return stack_.back().value;
}

void JsonObjectBuilder::setFound(JsonNode&& key, JsonNode&& value) {
  JsonNode* existing = find(key);
  if (existing) {
    *existing = std::move(value);
  } else {
    append(std::move(key), std::move(value));
  }
}

std::uint64_t JsonObjectBuilder::longKeyBit(const JsonNode& key) {
  return std::uint64_t{1} << (hashBytes(key.text()) >> 58);
}

JsonNode* JsonObjectBuilder::find(const JsonNode& key) {
  std::size_t n = stack_.size() - base_;
  if (index_.empty()) {
    std::uint64_t bit = filterBit(key);
    if (filter_ & bit) {
      for (std::size_t i = base_; i < stack_.size(); ++i)
        if (sameKey(stack_[i].key, key)) return &stack_[i].value;
    }
    filter_ |= bit;  // the key is about to be appended
    if (n + 1 > kScanLimit) rebuildIndex(64);
  } else {
    std::size_t mask = index_.size() - 1;
    for (std::size_t at = hashBytes(key.text()) & mask;; at = (at + 1) & mask) {
      std::uint32_t m = index_[at];
      if (m == 0) break;
      JsonMember& member = stack_[base_ + m - 1];
      if (sameKey(member.key, key)) return &member.value;
    }
    // Keep the table at most half full so that probes stay short.
    if (2 * (n + 1) > index_.size()) rebuildIndex(2 * index_.size());
  }
  return nullptr;
}

void JsonObjectBuilder::append(JsonNode&& key, JsonNode&& value) {
  std::size_t n = stack_.size() - base_;
  stack_.push_back({std::move(key), std::move(value)});
  if (!index_.empty())
    insertIndex(static_cast<std::uint32_t>(n + 1), hashBytes(stack_.back().key.text()));
}

void JsonObjectBuilder::rebuildIndex(std::size_t capacity) {
  index_.assign(capacity, 0);
  for (std::size_t i = base_; i < stack_.size(); ++i)
    insertIndex(static_cast<std::uint32_t>(i - base_ + 1), hashBytes(stack_[i].key.text()));
}

void JsonObjectBuilder::insertIndex(std::uint32_t member, std::size_t hash) {
  std::size_t mask = index_.size() - 1;
  std::size_t at = hash & mask;
  while (index_[at] != 0) at = (at + 1) & mask;
  index_[at] = member;
}

JsonNode JsonObjectBuilder::finish(JsonArena* arena) {
  JsonNode node;
  std::size_t n = stack_.size() - base_;
  JsonMember* block = nullptr;
  if (n && arena) {
    if (n > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    block = static_cast<JsonMember*>(arena->allocate(n * sizeof(JsonMember)));
    node.raw_[1] = JsonNode::kArenaBlock;
  } else if (n) {
    block = allocBlock<JsonMember>(n);
  }
  // Moving a node is copying its bytes and nulling the source: one copy of
  // the whole run, then the sources nulled, so that they release nothing.
  if (n) {
    std::memcpy(static_cast<void*>(block), stack_.data() + base_, n * sizeof(JsonMember));
    std::memset(static_cast<void*>(stack_.data() + base_), 0, n * sizeof(JsonMember));
  }
  stack_.resize(base_);
  node.setBlock(JsonKind::jkObject, block, n);
  if (!index_.empty()) {
    index_.clear();
    index_.shrink_to_fit();
  }
  filter_ = 0;
  return node;
}

}  // namespace corvale
