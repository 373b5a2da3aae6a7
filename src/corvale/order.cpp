/*
 * Compares values recursively and keeps sets and dictionaries sorted by that comparison. Equality
 * and less-than switch on the kind and descend through elements and entries, and less-than calls
 * equality to learn whether the next position may decide. Single insertions walk the collection
 * with these operators, while the builders take an order of positions from orderMembers or
 * orderEntries and move the values into it. Both routes have to give the same collection, so a
 * change to an operator or to a tie rule here must be matched in that ordering.
 */
#include "corvale/order.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "corvale/internal/failure.hpp"
#include "corvale/internal/member_order.hpp"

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
    // Neither less nor equal also ends the walk: a signed 1 opposite a big 1 settles the answer as
    // false, whatever follows.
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
      // There is no shortcut for comparing a value with itself, since a sequence holding a NaN is
      // unequal even to itself.
      return elementsEqual(x.elements(), y.elements());
    }
    case ckDictionary: {
      DepthGuard guard;
      const auto& a = x.entries();
      const auto& b = y.entries();
      if (a.size() != b.size()) return false;
      // Entries are paired by position, which relies on both dictionaries being sorted.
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
    // compare puts the big integer on the left, so the sign test flips between the two branches.
    // Equal numbers give false both ways, although == calls them unequal.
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
      // Field counts, not element counts, bound the walk and settle a tie, the labels having been
      // compared already.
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
        // A pair's value decides before the next key is looked at: {a:1, c:0} sorts before {a:2,
        // b:0}.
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
  // The walk passes equal members, so a new 2 in {1, 2, 3} lands after the old one.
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
      // The insertion invalidates the loop's iterators, so the function must return at once.
      e.insert(it, DictEntry{Corvale(std::forward<K>(key)), Corvale(std::forward<V>(value))});
      return;
    }
    // A NaN key never matches here, so setting one twice leaves two entries.
    if (key == it->key) {
      it->value = std::forward<V>(value);
      return;
    }
  }
  e.push_back(DictEntry{Corvale(std::forward<K>(key)), Corvale(std::forward<V>(value))});
}

bool mayBreakOrderAt(const Corvale& v, bool nested) {
  switch (v.kind()) {
    // 1 and 2 are each unordered against a NaN, yet 1 sorts before 2.
    case ckFloat: return std::isnan(v.asFloat());
    case ckDouble: return std::isnan(v.asDouble());
    // Nested, [1, 2] and [1, 5] are both unordered against [big 1, 3], yet the first sorts before
    // the second. At the top level, equal integers of the two kinds compare alike with everything
    // else, so no harm arises.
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

void incl(Corvale& set, const Corvale& v) { inclImpl(set, v); }
void incl(Corvale& set, Corvale&& v) { inclImpl(set, std::move(v)); }

void setEntry(Corvale& dict, const Corvale& key, const Corvale& value) {
  setEntryImpl(dict, key, value);
}
// When an equal key is already present, only the value is moved from.
void setEntry(Corvale& dict, Corvale&& key, Corvale&& value) {
  setEntryImpl(dict, std::move(key), std::move(value));
}

bool mayBreakOrder(const Corvale& v) { return mayBreakOrderAt(v, false); }

// The members are ordered by their positions (member_order.cpp says how, and
// why that is what incl of each in turn gives); the values move once, into
// their places.
Corvale buildSet(std::vector<Corvale> members) {
  std::vector<std::uint32_t> order;
  if (!orderMembers(members, order)) return Corvale::setOfSorted(std::move(members));
  // Gathered into a new vector: the loads are independent of one another,
  // where following the permutation's cycles in place would wait on each,
  // and each is asked for well ahead, as a large set's members lie far
  // apart in memory.
  constexpr std::size_t kAhead = 16;
  std::vector<Corvale> out;
  out.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    // The bound keeps the look-ahead inside `order` for the last kAhead rounds.
    if (k + kAhead < order.size()) __builtin_prefetch(&members[order[k + kAhead]]);
    out.push_back(std::move(members[order[k]]));
  }
  return Corvale::setOfSorted(std::move(out));
}

Corvale buildDictionary(std::vector<DictEntry> entries) {
  std::vector<EntryOrder> order;
  // A false result means the entries can be used as they stand, so their vector is kept.
  if (!orderEntries(entries, order)) {
    // A vector grown by doubling may hold up to twice the entries' room for
    // the value's lifetime.
    if (entries.capacity() - entries.size() > entries.size() / 8) entries.shrink_to_fit();
    return Corvale::dictionaryOfSorted(std::move(entries));
  }
  std::vector<DictEntry> out;
  out.reserve(order.size());
  // Key and value may come from different entries: (a,1), (b,2), (a,3) gives a the key of entry 0
  // and the value of entry 2.
  for (const EntryOrder& e : order)
    out.push_back(DictEntry{std::move(entries[e.key].key), std::move(entries[e.value].value)});
  return Corvale::dictionaryOfSorted(std::move(out));
}

}  // namespace corvale
