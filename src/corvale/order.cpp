#include "corvale/order.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <set>

#include "corvale/internal/failure.hpp"

namespace corvale {

namespace {

bool elementsEqual(const std::vector<Corvale>& a, const std::vector<Corvale>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// Lexicographic over positions: the first position where x sorts first, or
// where the two are unequal, decides; then the shorter sorts first.
bool elementsLess(const std::vector<Corvale>& a, std::size_t na, const std::vector<Corvale>& b,
                  std::size_t nb) {
  std::size_t n = std::min(na, nb);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] < b[i]) return true;
    if (!(a[i] == b[i])) return false;
  }
  return na < nb;
}

}  // namespace

bool operator==(const Corvale& x, const Corvale& y) {
  if (x.kind() != y.kind() || x.embedded() != y.embedded()) return false;
  switch (x.kind()) {
    case ckBoolean: return x.asBool() == y.asBool();
    case ckFloat: return x.asFloat() == y.asFloat();
    case ckDouble: return x.asDouble() == y.asDouble();
    case ckSignedInteger: return x.asInt() == y.asInt();
    case ckBigInteger: return x.asBigInt() == y.asBigInt();
    case ckString:
    case ckByteString:
    case ckSymbol: return x.text() == y.text();
    case ckRecord:
    case ckSequence:
    case ckSet: {
      DepthGuard guard;
      return elementsEqual(x.elements(), y.elements());
    }
    case ckDictionary: {
      DepthGuard guard;
      const auto& a = x.entries();
      const auto& b = y.entries();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i].key == b[i].key) || !(a[i].value == b[i].value)) return false;
      return true;
    }
    case ckEmbedded: return true;
  }
  return false;
}

bool operator<(const Corvale& x, const Corvale& y) {
  if (x.embedded() != y.embedded()) return y.embedded();
  if (x.kind() != y.kind()) {
    if (x.kind() == ckSignedInteger && y.kind() == ckBigInteger)
      return y.asBigInt().compare(x.asInt()) > 0;
    if (x.kind() == ckBigInteger && y.kind() == ckSignedInteger)
      return x.asBigInt().compare(y.asInt()) < 0;
    return x.kind() < y.kind();
  }
  switch (x.kind()) {
    case ckBoolean: return !x.asBool() && y.asBool();
    case ckFloat: return x.asFloat() < y.asFloat();
    case ckDouble: return x.asDouble() < y.asDouble();
    case ckSignedInteger: return x.asInt() < y.asInt();
    case ckBigInteger: return x.asBigInt() < y.asBigInt();
    case ckString:
    case ckByteString:
    case ckSymbol: return x.text() < y.text();  // char_traits<char> compares unsigned
    case ckRecord: {
      DepthGuard guard;
      const auto& a = x.elements();
      const auto& b = y.elements();
      if (a.empty() || b.empty()) return a.size() < b.size();  // no label: misuse only
      if (x.label() < y.label()) return true;
      if (!(x.label() == y.label())) return false;
      return elementsLess(a, x.fieldCount(), b, y.fieldCount());
    }
    case ckSequence:
    case ckSet: {
      DepthGuard guard;
      return elementsLess(x.elements(), x.elements().size(), y.elements(), y.elements().size());
    }
    case ckDictionary: {
      DepthGuard guard;
      const auto& a = x.entries();
      const auto& b = y.entries();
      std::size_t n = std::min(a.size(), b.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (a[i].key < b[i].key) return true;
        if (!(a[i].key == b[i].key)) return false;
        if (a[i].value < b[i].value) return true;
        if (!(a[i].value == b[i].value)) return false;
      }
      return a.size() < b.size();
    }
    case ckEmbedded: return false;
  }
  return false;
}

namespace {

template <class V>
void inclImpl(Corvale& set, V&& v) {
  auto& m = set.elements();
  auto it = m.begin();
  while (it != m.end() && !(v < *it)) ++it;
  m.insert(it, std::forward<V>(v));
}

template <class K, class V>
void setEntryImpl(Corvale& dict, K&& key, V&& value) {
  auto& e = dict.entries();
  for (auto it = e.begin(); it != e.end(); ++it) {
    if (key < it->key) {
      e.insert(it, DictEntry{Corvale(std::forward<K>(key)), Corvale(std::forward<V>(value))});
      return;
    }
    if (key == it->key) {
      it->value = std::forward<V>(value);
      return;
    }
  }
  e.push_back(DictEntry{Corvale(std::forward<K>(key)), Corvale(std::forward<V>(value))});
}

bool mayBreakOrderAt(const Corvale& v, bool nested) {
  switch (v.kind()) {
    case ckFloat: return std::isnan(v.asFloat());
    case ckDouble: return std::isnan(v.asDouble());
    case ckBigInteger: return nested && v.asBigInt().fitsInt64();
    case ckRecord:
    case ckSequence:
    case ckSet: {
      DepthGuard guard;
      for (const auto& e : v.elements())
        if (mayBreakOrderAt(e, true)) return true;
      return false;
    }
    case ckDictionary: {
      DepthGuard guard;
      for (const auto& e : v.entries())
        if (mayBreakOrderAt(e.key, true) || mayBreakOrderAt(e.value, true)) return true;
      return false;
    }
    default: return false;
  }
}

}  // namespace

// The builders below place members exactly where the one-at-a-time insertions
// would, without walking the collection for every member.
//
// Where the order is a strict weak ordering on the members (nothing that
// mayBreakOrder flags), inserting each member after every member it does not
// sort before is a stable sort.
//
// Otherwise the members are read as strings of tokens: a compound is an
// opening token, its components (a record's label, then its fields; a
// dictionary's keys and values alternating) and a closing token. Comparing two
// values is comparing their token strings from the front: a closing token
// sorts before any other (the shorter sorts first); other tokens sort by the
// embedded flag and kind (the two integer kinds together) and then by payload,
// and the first token pair that is not equal decides. A pair can also be
// undecided: a NaN against any number of its kind, or a signed and a big
// integer of one number; then neither value sorts before the other.
//
// Take the members that agree on their first d tokens. By token d they fall
// into groups in a strict order (members of a lower group sort before members
// of a higher one, whatever follows), each group made of classes of equal
// tokens that are undecided against one another (only the signed and the big
// integer of one number), and loose members (a NaN) undecided against every
// member of their embedded-flag-and-kind block. Insertion keeps each block
// together, and the members of each group together apart from loose ones
// between them. A member therefore lands just before the first member of its
// own class that it sorts before (found by the same analysis at token d+1);
// failing that, just before the current head of the next group of its block
// that has members; failing that, before the head of the next block that has
// members; failing that, after everything. A loose member skips the first two
// steps. Computing that successor for every member, bottom up over the tokens,
// and replaying "insert before the successor" on a linked list gives the
// order of the literal walk in O(t log n) for t tokens.
//
// For dictionaries, a key that agrees with an earlier one on every token is
// equal to it: the walk reaches that entry before any successor, so the key is
// not inserted and only the value is replaced.

namespace {

enum class TokenType : std::uint8_t { Close, Open, Scalar };

struct Token {
  const Corvale* v;
  TokenType type;
};

void tokenize(const Corvale& v, std::vector<Token>& out) {
  if (!v.isCompound()) {
    out.push_back({&v, TokenType::Scalar});
    return;
  }
  DepthGuard guard;
  out.push_back({&v, TokenType::Open});
  if (v.kind() == ckDictionary) {
    for (const auto& e : v.entries()) {
      tokenize(e.key, out);
      tokenize(e.value, out);
    }
  } else if (v.kind() == ckRecord && !v.elements().empty()) {
    tokenize(v.label(), out);
    for (std::size_t i = 0; i < v.fieldCount(); ++i) tokenize(v.elements()[i], out);
  } else {
    for (const auto& e : v.elements()) tokenize(e, out);
  }
  out.push_back({&v, TokenType::Close});
}

// Tokens of different blocks are ordered by block alone.
unsigned blockOf(const Token& t) {
  if (t.type == TokenType::Close) return 0;
  unsigned kind = t.v->kind() == ckBigInteger ? unsigned(ckSignedInteger) : unsigned(t.v->kind());
  return 1 + (t.v->embedded() ? 13 : 0) + kind;
}

bool isLoose(const Token& t) {
  if (t.type != TokenType::Scalar) return false;
  if (t.v->kind() == ckFloat) return std::isnan(t.v->asFloat());
  if (t.v->kind() == ckDouble) return std::isnan(t.v->asDouble());
  return false;
}

template <class T>
int sign(T a, T b) {
  return (b < a) - (a < b);
}

// Payload order of two tokens of one block, neither loose; 0 for one group.
int comparePayload(const Token& a, const Token& b) {
  if (a.type != TokenType::Scalar) return 0;
  const Corvale& x = *a.v;
  const Corvale& y = *b.v;
  switch (x.kind()) {
    case ckBoolean: return sign(x.asBool(), y.asBool());
    case ckFloat: return sign(x.asFloat(), y.asFloat());
    case ckDouble: return sign(x.asDouble(), y.asDouble());
    case ckSignedInteger:
      if (y.kind() == ckSignedInteger) return sign(x.asInt(), y.asInt());
      return -y.asBigInt().compare(x.asInt());
    case ckBigInteger:
      if (y.kind() == ckSignedInteger) return x.asBigInt().compare(y.asInt());
      return x.asBigInt().compare(y.asBigInt());
    case ckString:
    case ckByteString:
    case ckSymbol: return sign(x.text().compare(y.text()), 0);
    default: return 0;  // ckEmbedded: all equal
  }
}

// Within a group: the signed and the big integer of one number are two classes.
int classOf(const Token& t) {
  return t.type == TokenType::Scalar && t.v->kind() == ckBigInteger ? 1 : 0;
}

constexpr std::size_t kNone = SIZE_MAX;

class ExactPlacement {
 public:
  // keys: the members (or dictionary keys) in arrival order. With mergeEqual a
  // key equal to an earlier one is not placed but merged into that one.
  ExactPlacement(const std::vector<const Corvale*>& keys, bool mergeEqual)
      : n_(keys.size()), mergeEqual_(mergeEqual), succ_(n_, kNone), keeper_(n_) {
    std::iota(keeper_.begin(), keeper_.end(), std::size_t(0));
    start_.reserve(n_ + 1);
    for (const Corvale* k : keys) {
      start_.push_back(tokens_.size());
      tokenize(*k, tokens_);
    }
    start_.push_back(tokens_.size());
    if (n_ > 1) solve();
  }

  // For each key, the earlier key whose entry it updates, or itself.
  const std::vector<std::size_t>& keepers() const { return keeper_; }

  // The placed keys, in collection order.
  std::vector<std::size_t> order() const {
    // A circular list through a sentinel; "before the sentinel" is the end.
    const std::size_t end = n_;
    std::vector<std::size_t> next(n_ + 1, end), prev(n_ + 1, end);
    for (std::size_t v = 0; v < n_; ++v) {
      if (keeper_[v] != v) continue;
      std::size_t s = succ_[v] == kNone ? end : succ_[v];
      prev[v] = prev[s];
      next[v] = s;
      next[prev[s]] = v;
      prev[s] = v;
    }
    std::vector<std::size_t> out;
    for (std::size_t v = next[end]; v != end; v = next[v]) out.push_back(v);
    return out;
  }

 private:
  struct Frame {
    std::vector<std::size_t> items;  // keys agreeing on tokens below depth, arrival order
    std::size_t depth = 0;
    bool split = false;
    // Parallel to items: block and group at token `depth` (kNone for loose).
    std::vector<std::size_t> block, group;
    std::vector<std::size_t> groupBlock;
    std::size_t blocks = 0;
    std::vector<std::vector<std::size_t>> classes;  // of two or more keys
    std::size_t nextClass = 0;
  };

  // A token's place in the sort, with the payload of the common scalar kinds
  // copied in: the sort then reads the values it compares from one array.
  struct SortKey {
    const Token* token;
    std::size_t pos;  // in the frame's items
    unsigned block;
    bool loose;
    int cls;
    enum : std::uint8_t { kLookUp, kNumber, kInteger } held;
    double number;        // a float of either width, not NaN
    std::int64_t integer; // a boolean, or an integer of either kind in the signed range

    static SortKey of(const Token& tk, std::size_t pos) {
      SortKey k{&tk, pos, blockOf(tk), isLoose(tk), classOf(tk), kLookUp, 0.0, 0};
      if (tk.type != TokenType::Scalar || k.loose) return k;
      switch (tk.v->kind()) {
        case ckBoolean:
          k.held = kInteger;
          k.integer = tk.v->asBool();
          break;
        case ckFloat:
          k.held = kNumber;
          k.number = tk.v->asFloat();  // exact, and in the same order
          break;
        case ckDouble:
          k.held = kNumber;
          k.number = tk.v->asDouble();
          break;
        case ckSignedInteger:
          k.held = kInteger;
          k.integer = tk.v->asInt();
          break;
        case ckBigInteger:  // compared by number with the signed ones; cls tells them apart
          if (tk.v->asBigInt().fitsInt64()) {
            k.held = kInteger;
            k.integer = tk.v->asBigInt().toInt64();
          }
          break;
        default: break;
      }
      return k;
    }

    // comparePayload of two keys of one block, neither loose.
    static int payloadOrder(const SortKey& x, const SortKey& y) {
      if (x.held == y.held) {
        if (x.held == kNumber) return sign(x.number, y.number);
        if (x.held == kInteger) return sign(x.integer, y.integer);
      }
      return comparePayload(*x.token, *y.token);
    }
  };

  const Token& token(std::size_t key, std::size_t depth) const {
    return tokens_[start_[key] + depth];
  }
  std::size_t length(std::size_t key) const { return start_[key + 1] - start_[key]; }

  // Iterative: token strings can be far longer than the stack is deep.
  void solve() {
    std::vector<Frame> stack(1);
    stack[0].items.resize(n_);
    std::iota(stack[0].items.begin(), stack[0].items.end(), std::size_t(0));
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (!f.split && !split(f)) {
        stack.pop_back();
        continue;
      }
      if (f.nextClass < f.classes.size()) {
        Frame child;
        child.items = std::move(f.classes[f.nextClass++]);
        child.depth = f.depth + 1;
        stack.push_back(std::move(child));
        continue;
      }
      link(f);
      stack.pop_back();
    }
  }

  // Sorts the frame's keys by their token at the frame's depth into blocks,
  // groups and classes. Advances past tokens on which all keys agree; returns
  // false when the keys agree on every token (they are all equal).
  bool split(Frame& f) {
    for (;;) {
      if (length(f.items[0]) == f.depth) {
        // One token string that ends here is a whole value, and so are the
        // others, which agree with it so far.
        if (mergeEqual_)
          for (std::size_t k = 1; k < f.items.size(); ++k) keeper_[f.items[k]] = f.items[0];
        return false;
      }
      if (allAgree(f)) {
        ++f.depth;
        continue;
      }
      // Sorting small records instead of indices keeps the block, class and
      // looseness of each token at hand; only payloads are looked up.
      std::vector<SortKey> keys(f.items.size());
      for (std::size_t p = 0; p < keys.size(); ++p) {
        const Token& tk = token(f.items[p], f.depth);
        keys[p] = SortKey::of(tk, p);
      }
      std::sort(keys.begin(), keys.end(), [](const SortKey& x, const SortKey& y) {
        if (x.block != y.block) return x.block < y.block;
        if (x.loose != y.loose) return y.loose;
        if (!x.loose) {
          if (int c = SortKey::payloadOrder(x, y)) return c < 0;
          if (x.cls != y.cls) return x.cls < y.cls;
        }
        return x.pos < y.pos;  // arrival order within a class
      });
      f.block.assign(f.items.size(), 0);
      f.group.assign(f.items.size(), kNone);
      f.groupBlock.clear();
      f.classes.clear();
      f.blocks = 0;
      const SortKey* prev = nullptr;
      for (const SortKey& k : keys) {
        bool newBlock = !prev || prev->block != k.block;
        if (newBlock) ++f.blocks;
        f.block[k.pos] = f.blocks - 1;
        if (!k.loose) {  // a loose key is a class of its own
          bool newGroup = newBlock || prev->loose || SortKey::payloadOrder(*prev, k) != 0;
          if (newGroup) f.groupBlock.push_back(f.blocks - 1);
          f.group[k.pos] = f.groupBlock.size() - 1;
          if (newGroup || prev->cls != k.cls) f.classes.emplace_back();
          f.classes.back().push_back(f.items[k.pos]);
        }
        prev = &k;
      }
      std::erase_if(f.classes, [](const auto& c) { return c.size() < 2; });
      f.split = true;
      return true;
    }
  }

  // True when every key's token at the frame's depth is in one class with
  // the first key's: the keys go on agreeing, and nothing needs sorting.
  bool allAgree(const Frame& f) const {
    const Token& first = token(f.items[0], f.depth);
    if (isLoose(first)) return false;
    unsigned block = blockOf(first);
    int cls = classOf(first);
    for (std::size_t k = 1; k < f.items.size(); ++k) {
      const Token& tk = token(f.items[k], f.depth);
      if (blockOf(tk) != block || isLoose(tk) || classOf(tk) != cls ||
          comparePayload(first, tk) != 0)
        return false;
    }
    return true;
  }

  // Replays the frame's keys in arrival order and records, for each, the key
  // it lands just before among the frame's keys (kNone: after all of them).
  void link(const Frame& f) {
    std::vector<std::size_t> blockHead(f.blocks, kNone), groupHead(f.groupBlock.size(), kNone);
    std::set<std::size_t> liveBlocks, liveGroups;
    for (std::size_t k = 0; k < f.items.size(); ++k) {
      std::size_t v = f.items[k];
      if (keeper_[v] != v) continue;
      std::size_t b = f.block[k], g = f.group[k];
      std::size_t s = kNone;
      if (g != kNone) {
        s = succ_[v];  // within its class
        if (s == kNone) {
          auto it = liveGroups.upper_bound(g);
          if (it != liveGroups.end() && f.groupBlock[*it] == b) s = groupHead[*it];
        }
      }
      if (s == kNone) {
        auto it = liveBlocks.upper_bound(b);
        if (it != liveBlocks.end()) s = blockHead[*it];
      }
      succ_[v] = s;
      if (blockHead[b] == kNone) {
        blockHead[b] = v;
        liveBlocks.insert(b);
      } else if (blockHead[b] == s) {
        blockHead[b] = v;
      }
      if (g != kNone) {
        if (groupHead[g] == kNone) {
          groupHead[g] = v;
          liveGroups.insert(g);
        } else if (groupHead[g] == s) {
          groupHead[g] = v;
        }
      }
    }
  }

  std::size_t n_;
  bool mergeEqual_;
  std::vector<Token> tokens_;
  std::vector<std::size_t> start_;
  std::vector<std::size_t> succ_;
  std::vector<std::size_t> keeper_;
};

}  // namespace

void incl(Corvale& set, const Corvale& v) { inclImpl(set, v); }
void incl(Corvale& set, Corvale&& v) { inclImpl(set, std::move(v)); }

void setEntry(Corvale& dict, const Corvale& key, const Corvale& value) {
  setEntryImpl(dict, key, value);
}
void setEntry(Corvale& dict, Corvale&& key, Corvale&& value) {
  setEntryImpl(dict, std::move(key), std::move(value));
}

bool mayBreakOrder(const Corvale& v) { return mayBreakOrderAt(v, false); }

namespace {
// Under a strict weak ordering, members none of which sorts before the one
// ahead of it are what the stable sort would leave as they are; if each also
// sorts before the next, no two of them are in one class, and a dictionary
// has nothing to merge. A reader of binary this system wrote meets only such
// input, so a check of n-1 comparisons saves the sort, its buffer and the copy.
template <class T, class Key>
bool strictlyIncreasing(const std::vector<T>& items, Key key) {
  for (std::size_t i = 1; i < items.size(); ++i)
    if (!(key(items[i - 1]) < key(items[i]))) return false;
  return true;
}

bool nonDecreasing(const std::vector<Corvale>& items) {
  for (std::size_t i = 1; i < items.size(); ++i)
    if (items[i] < items[i - 1]) return false;
  return true;
}
}  // namespace

Corvale buildSet(std::vector<Corvale> members) {
  bool exact = std::any_of(members.begin(), members.end(),
                           [](const Corvale& m) { return mayBreakOrder(m); });
  if (!exact) {
    if (nonDecreasing(members)) return Corvale::setOfSorted(std::move(members));
    std::stable_sort(members.begin(), members.end(),
                     [](const Corvale& a, const Corvale& b) { return a < b; });
    return Corvale::setOfSorted(std::move(members));
  }
  std::vector<const Corvale*> keys;
  keys.reserve(members.size());
  for (const auto& m : members) keys.push_back(&m);
  std::vector<std::size_t> order = ExactPlacement(keys, false).order();
  std::vector<Corvale> out;
  out.reserve(order.size());
  for (std::size_t i : order) out.push_back(std::move(members[i]));
  return Corvale::setOfSorted(std::move(out));
}

// With a strict weak ordering the literal walk keeps, within each class of
// keys that neither sorts before the other, the distinct keys (under ==) in
// the order they first came, each with the last value given for it. A stable
// sort brings each class together in arrival order; merging it is then linear.
Corvale buildDictionary(std::vector<DictEntry> entries) {
  bool exact = std::any_of(entries.begin(), entries.end(),
                           [](const DictEntry& e) { return mayBreakOrder(e.key); });
  if (exact) {
    std::vector<const Corvale*> keys;
    keys.reserve(entries.size());
    for (const auto& e : entries) keys.push_back(&e.key);
    ExactPlacement placement(keys, true);
    const std::vector<std::size_t>& keeper = placement.keepers();
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (keeper[i] != i) entries[keeper[i]].value = std::move(entries[i].value);
    std::vector<std::size_t> order = placement.order();
    std::vector<DictEntry> out;
    out.reserve(order.size());
    for (std::size_t i : order) out.push_back(std::move(entries[i]));
    return Corvale::dictionaryOfSorted(std::move(out));
  }
  if (strictlyIncreasing(entries, [](const DictEntry& e) -> const Corvale& { return e.key; })) {
    // The merge below would have left exactly the entries' room; a vector
    // grown by doubling may hold up to twice that for the value's lifetime.
    if (entries.capacity() - entries.size() > entries.size() / 8) entries.shrink_to_fit();
    return Corvale::dictionaryOfSorted(std::move(entries));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DictEntry& a, const DictEntry& b) { return a.key < b.key; });
  std::vector<DictEntry> out;
  out.reserve(entries.size());
  std::size_t classStart = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || out.back().key < entries[i].key) {
      classStart = out.size();
      out.push_back(std::move(entries[i]));
      continue;
    }
    // Same class as the previous key: replace an equal key's value, or keep
    // the key as a new distinct member of the class (a signed and a big
    // integer of one number).
    bool replaced = false;
    for (std::size_t k = classStart; k < out.size(); ++k) {
      if (out[k].key == entries[i].key) {
        out[k].value = std::move(entries[i].value);
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(std::move(entries[i]));
  }
  return Corvale::dictionaryOfSorted(std::move(out));
}

}  // namespace corvale
