#include "corvale/json/json_tree.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "corvale/internal/member_order.hpp"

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

namespace {

// A growing array of trivially copyable items that grows with realloc:
// large ones are remapped, so the pages already touched are not touched
// again as it doubles. Items past the size are not initialised.
template <class T>
class Grown {
 public:
  Grown() = default;
  Grown(const Grown&) = delete;
  Grown& operator=(const Grown&) = delete;
  ~Grown() { std::free(data_); }

  std::size_t size() const { return size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  void resize(std::size_t n) {
    if (n > capacity_) regrow(std::max(n, 2 * capacity_));
    size_ = n;
  }
  void swap(Grown& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void regrow(std::size_t capacity) {
    void* p = std::realloc(static_cast<void*>(data_), capacity * sizeof(T));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

struct JsonObjectBuilder::Sorted {
  Grown<SortKey> keys;
  Grown<SortKey> scratch;  // a merge's other buffer
  Grown<std::uint32_t> remap;
  // A merge's new keys as they come, and their first eight bytes and
  // places as they are sorted.
  Grown<SortKey> fresh;
  Grown<std::uint64_t> heads;
  Grown<std::uint32_t> at;
  bool lookUp = false;
  std::size_t hits = 0;
};

JsonObjectBuilder::JsonObjectBuilder(JsonMemberStack& stack, std::size_t base) : stack_(stack), base_(base) {}
JsonObjectBuilder::~JsonObjectBuilder() = default;

void JsonObjectBuilder::setPastFilter(JsonNode&& key, JsonNode&& value) {
  const std::size_t n = stack_.size() - base_;
  if (n < kScanLimit) {
    for (std::size_t i = base_; i < stack_.size(); ++i) {
      if (sameKey(stack_[i].key, key)) {
        stack_[i].value = std::move(value);
        return;
      }
    }
  }
  push(std::move(key), std::move(value));
  if (sorted_ && sorted_->lookUp && foundChecked()) return;
  if (n + 1 >= mergeAt_) merge(true);
}

bool JsonObjectBuilder::foundChecked() {
  const Grown<SortKey>& keys = sorted_->keys;
  // The last member sorts after a checked one of the same key.
  const SortKey last = sortKey(static_cast<std::uint32_t>(stack_.size() - base_ - 1));
  auto at = std::lower_bound(keys.begin(), keys.end(), last,
                             [this](const SortKey& a, const SortKey& b) { return before(a, b); });
  if (at == keys.begin() || !sameGroup(at[-1], last)) return false;
  stack_[base_ + at[-1].member].value = std::move(stack_.back().value);
  stack_.pop_back();
  ++sorted_->hits;
  return true;
}

std::uint64_t JsonObjectBuilder::longKeyBit(const JsonNode& key) {
  // A long key has more than eight bytes: its first eight, its last eight
  // and its length choose the bit, at the same cost whatever its length.
  std::string_view text = key.text();
  std::uint64_t w0, w1;
  std::memcpy(&w0, text.data(), 8);
  std::memcpy(&w1, text.data() + text.size() - 8, 8);
  return mixBit(w0 ^ text.size(), w1);
}

namespace {

// The eight bytes at p as a big-endian number.
std::uint64_t bigEndian8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

}  // namespace

JsonObjectBuilder::SortKey JsonObjectBuilder::sortKey(std::uint32_t member) const {
  const JsonNode& key = stack_[base_ + member].key;
  // Fourteen bytes can be read either way: a short key's are in its node,
  // zero-padded, and a long key has more.
  static_assert(kSortedBytes == JsonNode::kShortLength);
  const bool isShort = key.raw_[0] == JsonNode::kTagShortString;
  const unsigned char* p = isShort ? key.raw_ + 2 : reinterpret_cast<const unsigned char*>(key.text().data());
  SortKey k;
  k.head = bigEndian8(p);
  k.tail = bigEndian8(p + 6) << 16 | (isShort ? key.raw_[1] : kLong);  // bytes 8 to 13 above the length
  k.member = member;
  return k;
}

// The bytes past the first fourteen of two long keys.
int JsonObjectBuilder::compareLongTails(const SortKey& a, const SortKey& b) const {
  const JsonMember* members = stack_.data() + base_;
  std::string_view x = members[a.member].key.text(), y = members[b.member].key.text();
  return x.substr(kSortedBytes).compare(y.substr(kSortedBytes));
}

bool JsonObjectBuilder::tieLess(const SortKey& a, const SortKey& b) const {
  if (isLong(a)) {
    int c = compareLongTails(a, b);
    if (c != 0) return c < 0;
  }
  return a.member < b.member;
}

bool JsonObjectBuilder::sameGroup(const SortKey& a, const SortKey& b) const {
  if (a.head != b.head || a.tail != b.tail) return false;
  return !isLong(a) || compareLongTails(a, b) == 0;
}

// The keys of the members from `checked` to n, sorted into sorted[checked,
// n). Positions break every tie, so the order is total and any sort serves:
// a radix sort on the first eight bytes, which tell most keys apart, then
// the runs alike in them by the rest.
void JsonObjectBuilder::sortNew(SortKey* sorted, std::size_t checked, std::size_t n) {
  const std::size_t m = n - checked;
  auto byKey = [this](const SortKey& a, const SortKey& b) { return before(a, b); };
  constexpr std::size_t kComparisonSortLimit = 256;
  if (m <= kComparisonSortLimit) {
    for (std::size_t i = checked; i < n; ++i) sorted[i] = sortKey(static_cast<std::uint32_t>(i));
    std::sort(sorted + checked, sorted + n, byKey);
    return;
  }
  Grown<SortKey>& keys = sorted_->fresh;
  Grown<std::uint64_t>& heads = sorted_->heads;
  Grown<std::uint32_t>& at = sorted_->at;
  keys.resize(m);
  heads.resize(m);
  at.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    keys[i] = sortKey(static_cast<std::uint32_t>(checked + i));
    heads[i] = keys[i].head;
    at[i] = static_cast<std::uint32_t>(i);
  }
  sortByKey(std::span(heads.data(), m), std::span(at.data(), m), false);
  SortKey* out = sorted + checked;
  for (std::size_t i = 0; i < m; ++i) out[i] = keys[at[i]];
  for (std::size_t i = 0; i < m;) {
    std::size_t j = i + 1;
    while (j < m && out[j].head == out[i].head) ++j;
    if (j - i > 1) std::sort(out + i, out + j, byKey);
    i = j;
  }
}

void JsonObjectBuilder::merge(bool keepOrder) {
  const std::size_t n = stack_.size() - base_;
  if (n > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  // An object's first merge has at most 2 kScanLimit members, most objects
  // that have one have no second, and the order is not needed after the
  // last: the first sorts on the stack. Everything that can fail comes
  // before the first member is touched.
  SortKey localKeys[2 * kScanLimit];
  std::uint32_t localRemap[2 * kScanLimit];
  SortKey* sorted;
  std::uint32_t* remap;
  std::size_t checked = 0;
  if (!sorted_ && n <= 2 * kScanLimit) {
    sorted = localKeys;
    remap = localRemap;
    if (keepOrder) {
      sorted_ = std::make_unique<Sorted>();
      sorted_->keys.resize(n);
      sorted_->keys.resize(0);
    }
  } else {
    if (!sorted_) sorted_ = std::make_unique<Sorted>();
    checked = sorted_->keys.size();
    sorted_->keys.resize(n);
    sorted_->remap.resize(n - checked);
    sorted = sorted_->keys.data();
    remap = sorted_->remap.data();
  }
  sortNew(sorted, checked, n);
  if (checked > 0) {
    // Merged into the other buffer, kept for the next merge.
    Grown<SortKey>& into = sorted_->scratch;
    into.resize(n);
    auto byKey = [this](const SortKey& a, const SortKey& b) { return before(a, b); };
    std::merge(sorted, sorted + checked, sorted + checked, sorted + n, into.data(), byKey);
    sorted_->keys.swap(into);
    sorted = sorted_->keys.data();
  }

  // A key's occurrences now sit side by side in reading order. A checked key
  // is held once and precedes every unchecked member, so only unchecked
  // members are dropped: the first occurrence takes the last one's value,
  // and the others are marked by a null key (a member's key is otherwise
  // always a string).
  JsonMember* members = stack_.data() + base_;
  std::size_t kept = 0;
  bool dropped = false;
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && sameGroup(sorted[i], sorted[j])) ++j;
    if (j - i > 1) {
      members[sorted[i].member].value = std::move(members[sorted[j - 1].member].value);
      for (std::size_t t = i + 1; t < j; ++t) members[sorted[t].member].key.reset();
      dropped = true;
    }
    sorted[kept++] = sorted[i];
    i = j;
  }

  if (dropped) {
    // Close the gaps in reading order and follow the moved members.
    std::size_t to = checked;
    for (std::size_t from = checked; from < n; ++from) {
      if (members[from].key.kind() == JsonKind::jkNull) {
        members[from].value.reset();
        continue;
      }
      remap[from - checked] = static_cast<std::uint32_t>(to);
      if (to != from) members[to] = std::move(members[from]);
      ++to;
    }
    stack_.shrink(base_ + to);
    for (std::size_t i = 0; i < kept; ++i)
      if (sorted[i].member >= checked) sorted[i].member = remap[sorted[i].member - checked];
  }
  if (sorted == localKeys) {
    if (!keepOrder) return;
    sorted_->keys.resize(kept);  // within the room made
    std::copy(sorted, sorted + kept, sorted_->keys.data());
  } else {
    sorted_->keys.resize(kept);
  }
  mergeAt_ = 2 * std::max(kept, kScanLimit);
  // Look up new members while at least half of those since the last merge
  // were repeats.
  const std::size_t repeats = n - (stack_.size() - base_) + sorted_->hits;
  const std::size_t seen = n - checked + sorted_->hits;
  sorted_->lookUp = 2 * repeats >= seen;
  sorted_->hits = 0;
}

JsonNode JsonObjectBuilder::finish(JsonArena* arena) {
  const std::size_t count = stack_.size() - base_;
  if (count > kScanLimit && (!sorted_ || sorted_->keys.size() < count)) merge(true);
  JsonNode node;
  std::size_t n = stack_.size() - base_;
  if (n > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  // The order the merges found goes with the object, after its members, for
  // its writer in key order.
  const bool ordered = n > kScanLimit && sorted_ && sorted_->keys.size() == n;
  const std::size_t bytes = n * sizeof(JsonMember) + (ordered ? n * sizeof(std::uint32_t) : 0);
  static_assert(alignof(JsonMember) >= alignof(std::uint32_t));
  JsonMember* block = nullptr;
  if (base_ == 0 && n >= kAdoptMinimum) {
    // The outermost object of a large document takes the stack's buffer
    // over, trimmed (or grown) to its members and order: never held twice.
    block = stack_.release();
    void* p = std::realloc(static_cast<void*>(block), bytes);
    if (!p) {
      // The members stay where they are, and the object with them.
      for (std::size_t i = 0; i < n; ++i) block[i].~JsonMember();
      std::free(block);
      throw std::bad_alloc();
    }
    block = static_cast<JsonMember*>(p);
  } else {
    if (n && arena) {
      block = static_cast<JsonMember*>(arena->allocate(bytes));
      node.raw_[1] = JsonNode::kArenaBlock;
    } else if (n) {
      block = static_cast<JsonMember*>(std::malloc(bytes));
      if (!block) throw std::bad_alloc();
    }
    // Moving a node is copying its bytes and nulling the source: one copy
    // of the whole run, then the sources nulled, so that they release
    // nothing.
    if (n) {
      std::memcpy(static_cast<void*>(block), stack_.data() + base_, n * sizeof(JsonMember));
      std::memset(static_cast<void*>(stack_.data() + base_), 0, n * sizeof(JsonMember));
    }
    stack_.shrink(base_);
  }
  if (ordered) {
    std::uint32_t* order = reinterpret_cast<std::uint32_t*>(block + n);
    for (std::size_t i = 0; i < n; ++i) order[i] = sorted_->keys[i].member;
    node.raw_[2] = JsonNode::kKeyOrdered;
  }
  node.setBlock(JsonKind::jkObject, block, n);
  filter_ = 0;
  if (sorted_) {
    sorted_.reset();
    mergeAt_ = 2 * kScanLimit;
  }
  return node;
}

}  // namespace corvale
