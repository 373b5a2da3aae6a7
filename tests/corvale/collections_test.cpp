// The bulk set and dictionary builders, the orderings of encoded members,
// and the incl / setEntry primitives, against the one-at-a-time sorted
// insertion written out plainly here, over generated collections rich in the
// values that make the order misbehave: NaNs of both float kinds, both zeros,
// signed and big integers of one number (also deep inside compounds),
// embedded flags, duplicates and nesting; and over large collections of plain
// scalars in the shapes that each of the builders' sorts takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/internal/member_order.hpp"
#include "corvale/order.hpp"
#include "corvale/stream.hpp"
#include "support/value_builders.hpp"

namespace corvale {
namespace {

using namespace corvale::testing;

// Insert before the first member that v sorts before, else append.
std::vector<Corvale> literalSet(const std::vector<Corvale>& arrivals) {
  std::vector<Corvale> s;
  for (const Corvale& v : arrivals) {
    std::size_t i = 0;
    while (i < s.size() && !(v < s[i])) ++i;
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(i), v);
  }
  return s;
}

// Insert before the first key that `key` sorts before; an equal key met first
// gets the new value and keeps itself; else append.
std::vector<DictEntry> literalDictionary(const std::vector<DictEntry>& arrivals) {
  std::vector<DictEntry> d;
  for (const DictEntry& a : arrivals) {
    std::size_t i = 0;
    bool done = false;
    for (; i < d.size(); ++i) {
      if (a.key < d[i].key) {
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(i), a);
        done = true;
        break;
      }
      if (a.key == d[i].key) {
        d[i].value = a.value;
        done = true;
        break;
      }
    }
    if (!done) d.push_back(a);
  }
  return d;
}

struct Shape {
  bool nans;        // NaNs of both float kinds, several bit patterns
  bool nestedBigs;  // big integers in the signed range inside compounds
  int maxDepth;
  bool narrow;      // numbers only, from a tiny alphabet
  bool tuples;      // mostly short sequences and records of narrow numbers
};

class Generator {
 public:
  Generator(std::uint64_t seed, Shape shape) : rng_(seed), shape_(shape) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int oneIn) { return below(oneIn) == 0; }

  Corvale value(int depth = 0) {
    if (shape_.tuples) return tuple(depth);
    Corvale v = depth < shape_.maxDepth && chance(3) ? compound(depth) : scalar(depth > 0);
    if (chance(8)) v.setEmbedded(true);
    return v;
  }

  // A small alphabet per kind, so that equal and incomparable pairs are common.
  Corvale scalar(bool nested) {
    if (shape_.narrow) return narrowScalar(nested);
    switch (below(12)) {
      case 0: return Bool(chance(2));
      case 1: {
        const float fs[] = {0.0f, -0.0f, 1.0f, 2.0f, -1.0f, std::numeric_limits<float>::infinity()};
        if (shape_.nans && chance(3)) return F32(nanF(chance(2) ? 0x400000u : 0x1u, chance(2)));
        return F32(fs[below(6)]);
      }
      case 2: {
        const double ds[] = {0.0, -0.0, 1.0, 2.0, -1.0, -std::numeric_limits<double>::infinity()};
        if (shape_.nans && chance(3)) return F64(nanD(chance(2) ? 0x8000000000000ull : 0x5ull, chance(2)));
        return F64(ds[below(6)]);
      }
      case 3:
      case 4: {
        const std::int64_t is[] = {-1, 0, 1, 2, 5, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};
        return Int(is[below(7)]);
      }
      case 5:
      case 6: {
        // Outside the signed range a big integer never meets its equal.
        if (nested && !shape_.nestedBigs) {
          const char* far[] = {"18446744073709551616", "-9223372036854775809", "9223372036854775808"};
          return BigDec(far[below(3)]);
        }
        const std::int64_t bs[] = {-1, 0, 1, 2, 5, std::numeric_limits<std::int64_t>::min()};
        if (chance(5)) return BigDec("18446744073709551616");
        return Big(bs[below(6)]);
      }
      case 7: return Str(std::string(1, char('a' + below(2))).substr(0, below(2)));
      case 8: return Bytes(chance(2) ? "a" : "\x80");
      case 9: return Sym(chance(2) ? "a" : "b");
      case 10: return Corvale::embeddedValue();
      default: return Int(below(3));
    }
  }

  Corvale narrowScalar(bool nested) {
    switch (below(shape_.nans ? 6 : 4)) {
      case 0: return Int(5 + below(2));
      case 1:
        if (nested && !shape_.nestedBigs) return BigDec("18446744073709551616");
        return Big(5 + below(2));
      case 2: {
        const double ds[] = {0.0, -0.0, 1.0};
        return F64(ds[below(3)]);
      }
      case 3: return F32(chance(2) ? 1.0f : 2.0f);
      case 4: return F64(chance(2) ? nanD() : nanD(1, true));
      default: return F32(nanF());
    }
  }

  // [5 6], [b5 6], <'a b6 5>...: values that share a prefix and then meet
  // an incomparable pair, the smallest shapes that defeat a sort.
  Corvale tuple(int depth) {
    if (depth >= shape_.maxDepth || chance(4)) return narrowScalar(depth > 0);
    std::vector<Corvale> e;
    for (int n = 1 + below(2); n > 0; --n) e.push_back(tuple(depth + 1));
    if (chance(4)) return Rec(Sym("a"), std::move(e));
    return Seq(std::move(e));
  }

  // The same value with one scalar swapped for a close neighbour: a signed
  // integer for the big one of its number, a NaN or the other zero for a
  // float. Variants of one value agree on long prefixes and differ just
  // where the order is fragile.
  void mutate(Corvale& v, bool nested) {
    switch (v.kind()) {
      case ckRecord:
      case ckSequence:
      case ckSet:
        if (!v.elements().empty())
          mutate(v.elements()[static_cast<std::size_t>(below(int(v.elements().size())))], true);
        return;
      case ckDictionary: {
        if (v.entries().empty()) return;
        auto& e = v.entries()[static_cast<std::size_t>(below(int(v.entries().size())))];
        mutate(chance(2) ? e.key : e.value, true);
        return;
      }
      case ckSignedInteger:
        if (!nested || shape_.nestedBigs) {
          v = Big(v.asInt());
          return;
        }
        v = Int(v.asInt() < 100 ? v.asInt() + 1 : 0);
        return;
      case ckBigInteger:
        v = v.asBigInt().fitsInt64() ? Int(v.asBigInt().toInt64()) : Int(5);
        return;
      case ckDouble:
        v = shape_.nans && chance(2) ? F64(nanD()) : F64(-v.asDouble());
        return;
      case ckFloat:
        v = shape_.nans && chance(2) ? F32(nanF()) : F32(-v.asFloat());
        return;
      default: {
        bool flag = v.embedded();
        v = scalar(nested);
        v.setEmbedded(chance(4) ? !flag : flag);
      }
    }
  }

  Corvale compound(int depth) {
    int n = below(4);
    switch (below(4)) {
      case 0: {
        Corvale label = chance(4) ? value(depth + 1) : Sym(chance(2) ? "a" : "b");
        std::vector<Corvale> fields;
        for (int i = 0; i < n; ++i) fields.push_back(value(depth + 1));
        return Rec(std::move(label), std::move(fields));
      }
      case 1: {
        std::vector<Corvale> e;
        for (int i = 0; i < n; ++i) e.push_back(value(depth + 1));
        return Seq(std::move(e));
      }
      case 2: {
        std::vector<Corvale> e;
        for (int i = 0; i < n; ++i) e.push_back(value(depth + 1));
        return RawSet(literalSet(e));
      }
      default: {
        std::vector<DictEntry> e;
        for (int i = 0; i < n; ++i) e.push_back(DictEntry{value(depth + 1), value(depth + 1)});
        return Corvale::dictionaryOfSorted(literalDictionary(e));
      }
    }
  }

  // Arrivals drawn from a small pool, so that duplicates, equal-but-distinct
  // (0.0 and -0.0) and incomparable members meet often.
  std::vector<Corvale> arrivals() {
    std::vector<Corvale> pool;
    int poolSize = 1 + below(8);
    for (int i = 0; i < poolSize; ++i) {
      if (i > 0 && chance(2)) {
        Corvale variant = pool[static_cast<std::size_t>(below(i))];
        for (int m = 1 + below(2); m > 0; --m) mutate(variant, false);
        pool.push_back(std::move(variant));
      } else {
        pool.push_back(value());
      }
    }
    std::vector<Corvale> out;
    int n = below(33);
    for (int i = 0; i < n; ++i)
      out.push_back(chance(4) ? value() : pool[static_cast<std::size_t>(below(poolSize))]);
    return out;
  }

 private:
  std::mt19937_64 rng_;
  Shape shape_;
};

std::string showAll(const std::vector<Corvale>& vs) {
  std::string s;
  for (const auto& v : vs) s += (s.empty() ? "" : "  ") + show(v);
  return s;
}

std::string showAll(const std::vector<DictEntry>& es) {
  return show(Corvale::dictionaryOfSorted(es));
}

bool identicalMembers(const std::vector<Corvale>& a, const std::vector<Corvale>& b) {
  return identical(RawSet(a), RawSet(b));
}

bool identicalEntries(const std::vector<DictEntry>& a, const std::vector<DictEntry>& b) {
  return identical(Corvale::dictionaryOfSorted(a), Corvale::dictionaryOfSorted(b));
}

const struct {
  const char* name;
  Shape shape;
  std::uint64_t seed;
} kShapes[] = {
    {"flat, no NaN, big integers only at the top", {false, false, 0, false, false}, 11},
    {"nested, no NaN, big integers only at the top", {false, false, 3, false, false}, 12},
    {"flat with NaNs", {true, false, 0, false, false}, 13},
    {"nested with NaNs", {true, false, 3, false, false}, 14},
    {"nested big integers beside signed ones", {false, true, 3, false, false}, 15},
    {"everything", {true, true, 3, false, false}, 16},
    {"numbers only, no NaN, big integers only at the top", {false, false, 2, true, false}, 17},
    {"numbers only with NaNs", {true, false, 2, true, false}, 18},
    {"numbers only, nested big integers", {false, true, 2, true, false}, 19},
    {"numbers only, everything", {true, true, 3, true, false}, 20},
    {"tuples of integers", {false, true, 2, true, true}, 21},
    {"tuples with NaNs", {true, false, 2, true, true}, 22},
    {"tuples of anything numeric", {true, true, 3, true, true}, 23},
};

constexpr int kRounds = 4000;  // per shape

TEST(Collections, BuildSetMatchesInsertionOneAtATime) {
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.name);
    Generator gen(c.seed, c.shape);
    int failures = 0;
    for (int round = 0; round < kRounds && failures < 3; ++round) {
      std::vector<Corvale> in = gen.arrivals();
      std::vector<Corvale> expected = literalSet(in);
      Corvale built = buildSet(in);
      ASSERT_EQ(built.kind(), ckSet);
      if (!identicalMembers(built.elements(), expected)) {
        ++failures;
        ADD_FAILURE() << "round " << round << "\n  arrivals: " << showAll(in)
                      << "\n  expected: " << showAll(expected)
                      << "\n  built:    " << showAll(built.elements());
      }
    }
  }
}

TEST(Collections, BuildDictionaryMatchesAssignmentOneAtATime) {
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.name);
    Generator gen(c.seed + 100, c.shape);
    int failures = 0;
    for (int round = 0; round < kRounds && failures < 3; ++round) {
      std::vector<Corvale> keys = gen.arrivals();
      std::vector<DictEntry> in;
      // Values tell which assignment survived.
      for (std::size_t i = 0; i < keys.size(); ++i)
        in.push_back(DictEntry{keys[i], Int(static_cast<std::int64_t>(i))});
      std::vector<DictEntry> expected = literalDictionary(in);
      Corvale built = buildDictionary(in);
      ASSERT_EQ(built.kind(), ckDictionary);
      if (!identicalEntries(built.entries(), expected)) {
        ++failures;
        ADD_FAILURE() << "round " << round << "\n  arrivals: " << showAll(in)
                      << "\n  expected: " << showAll(expected)
                      << "\n  built:    " << showAll(built.entries());
      }
    }
  }
}

// The primitives grow a collection one member at a time, copying or moving.
TEST(Collections, InclAndSetEntryMatchTheLiteralWalk) {
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.name);
    Generator gen(c.seed + 200, c.shape);
    int failures = 0;
    for (int round = 0; round < kRounds / 4 && failures < 3; ++round) {
      std::vector<Corvale> in = gen.arrivals();
      Corvale byCopy = RawSet(), byMove = RawSet();
      Corvale dictByCopy = RawDict(), dictByMove = RawDict();
      std::vector<DictEntry> pairs;
      for (std::size_t i = 0; i < in.size(); ++i) {
        Corvale value = Int(static_cast<std::int64_t>(i));
        pairs.push_back(DictEntry{in[i], value});
        incl(byCopy, in[i]);
        incl(byMove, Corvale(in[i]));
        setEntry(dictByCopy, in[i], value);
        setEntry(dictByMove, Corvale(in[i]), Corvale(value));
      }
      std::vector<Corvale> expected = literalSet(in);
      std::vector<DictEntry> expectedDict = literalDictionary(pairs);
      bool ok = identicalMembers(byCopy.elements(), expected) &&
                identicalMembers(byMove.elements(), expected) &&
                identicalEntries(dictByCopy.entries(), expectedDict) &&
                identicalEntries(dictByMove.entries(), expectedDict);
      if (!ok) {
        ++failures;
        ADD_FAILURE() << "round " << round << "\n  arrivals: " << showAll(in);
      }
    }
  }
}

// A builder's input may come in any size; long runs of one class and of
// incomparable members must still come out in the walk's order.
TEST(Collections, LargerCollectionsMatchTheLiteralWalk) {
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.name);
    Generator gen(c.seed + 300, c.shape);
    for (int round = 0; round < 20; ++round) {
      std::vector<Corvale> in;
      for (int i = 0; i < 15; ++i) {
        std::vector<Corvale> more = gen.arrivals();
        in.insert(in.end(), more.begin(), more.end());
      }
      std::vector<Corvale> expected = literalSet(in);
      Corvale built = buildSet(in);
      EXPECT_TRUE(identicalMembers(built.elements(), expected)) << "round " << round;
      std::vector<DictEntry> pairs;
      for (std::size_t i = 0; i < in.size(); ++i)
        pairs.push_back(DictEntry{in[i], Int(static_cast<std::int64_t>(i))});
      Corvale dict = buildDictionary(pairs);
      EXPECT_TRUE(identicalEntries(dict.entries(), literalDictionary(pairs))) << "round " << round;
    }
  }
}

// Input already in the collection's order is what binary written by this
// system holds. Sorted input, and input one step away from sorted (an
// adjacent swap, the last member first, a member repeated, equal-but-distinct
// neighbours), must come out as the walk leaves it.
std::vector<std::vector<Corvale>> nearlySorted(const std::vector<Corvale>& sorted) {
  std::vector<std::vector<Corvale>> out{sorted};
  if (sorted.size() < 2) return out;
  std::size_t mid = sorted.size() / 2;
  auto swapped = sorted;
  std::swap(swapped[mid - 1], swapped[mid]);
  out.push_back(swapped);
  auto rotated = sorted;
  std::rotate(rotated.begin(), rotated.end() - 1, rotated.end());
  out.push_back(rotated);
  auto repeated = sorted;
  repeated.insert(repeated.begin() + static_cast<std::ptrdiff_t>(mid), sorted[mid]);
  out.push_back(repeated);
  auto repeatedLast = sorted;
  repeatedLast.push_back(sorted.front());
  out.push_back(repeatedLast);
  return out;
}

void expectBuildersMatchTheWalk(const std::vector<Corvale>& in, const std::string& what) {
  std::vector<Corvale> expected = literalSet(in);
  EXPECT_TRUE(identicalMembers(buildSet(in).elements(), expected))
      << what << "\n  arrivals: " << showAll(in) << "\n  expected: " << showAll(expected);
  std::vector<DictEntry> pairs;
  for (std::size_t i = 0; i < in.size(); ++i)
    pairs.push_back(DictEntry{in[i], Int(static_cast<std::int64_t>(i))});
  std::vector<DictEntry> expectedDict = literalDictionary(pairs);
  EXPECT_TRUE(identicalEntries(buildDictionary(pairs).entries(), expectedDict))
      << what << "\n  arrivals: " << showAll(pairs) << "\n  expected: " << showAll(expectedDict);
}

TEST(Collections, SortedAndNearlySortedInputMatchesTheLiteralWalk) {
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.name);
    Generator gen(c.seed + 400, c.shape);
    for (int round = 0; round < kRounds / 8; ++round) {
      std::vector<Corvale> sorted = literalSet(gen.arrivals());
      std::vector<std::vector<Corvale>> inputs = nearlySorted(sorted);
      for (std::size_t k = 0; k < inputs.size(); ++k)
        expectBuildersMatchTheWalk(inputs[k], "round " + std::to_string(round) + " variant " +
                                                  std::to_string(k));
    }
  }
}

// Neighbours in order where neither sorts before the other, or where only a
// deeper look tells the order apart: none of them may be taken as sorted.
TEST(Collections, InputThatOnlyLooksSorted) {
  const struct {
    const char* name;
    std::vector<Corvale> in;
  } cases[] = {
      {"equal integers", {Int(1), Int(1), Int(2)}},
      {"zero then negative zero", {F64(0.0), F64(-0.0), F64(1.0)}},
      {"negative zero then zero", {F32(-0.0f), F32(0.0f)}},
      {"signed and big integer of one number", {Int(5), Big(5), Int(6)}},
      {"big then signed of one number", {Big(5), Int(5)}},
      {"NaN between ordered numbers", {F64(1.0), F64(nanD()), F64(2.0)}},
      {"NaN last", {F64(1.0), F64(2.0), F64(nanD())}},
      {"nested big beside nested signed", {Seq({Int(3)}), Seq({Big(3)}), Seq({Int(4)})}},
      {"embedded after plain", {Int(9), Emb(Int(1)), Emb(Int(2))}},
      {"descending pair at the end", {Str("a"), Str("b"), Str("d"), Str("c")}},
      {"equal records", {Rec(Sym("p"), {Int(1)}), Rec(Sym("p"), {Int(1)}), Rec(Sym("q"))}},
  };
  for (const auto& c : cases) expectBuildersMatchTheWalk(c.in, c.name);
}

Corvale nested(int depth, Corvale leaf) {
  for (int i = 0; i < depth; ++i) {
    std::vector<Corvale> e;
    e.push_back(std::move(leaf));
    leaf = i % 2 ? Seq(std::move(e)) : Rec(Sym("r"), std::move(e));
  }
  return leaf;
}

// The builders descend one level of call per level of nesting, like the
// comparisons: members just under the nesting bound are placed, members past
// it end in the nesting stop rather than a crash.
TEST(Collections, BuildersHandleMembersNestedUpToTheBound) {
  const int depth = kMaxDepth - 10;
  for (bool nan : {false, true}) {
    SCOPED_TRACE(nan ? "with a NaN at the bottom" : "integers at the bottom");
    std::vector<Corvale> in;
    for (int i = 0; i < 6; ++i)
      in.push_back(nested(depth, nan && i % 2 ? F64(nanD()) : Int(i % 3 == 0 ? 1 : 0)));
    std::vector<Corvale> expected = literalSet(in);
    EXPECT_TRUE(identicalMembers(buildSet(in).elements(), expected));
    std::vector<DictEntry> pairs;
    for (std::size_t i = 0; i < in.size(); ++i)
      pairs.push_back(DictEntry{in[i], Int(static_cast<std::int64_t>(i))});
    EXPECT_TRUE(identicalEntries(buildDictionary(pairs).entries(), literalDictionary(pairs)));

    std::vector<Corvale> tooDeep;
    for (int i = 0; i < 2; ++i) tooDeep.push_back(nested(kMaxDepth + 10, nan ? F64(nanD()) : Int(i)));
    EXPECT_THROW(buildSet(std::move(tooDeep)), NestingStop);
  }
}

// ------------------------------------------------------------- encodings

// The binary form, but big integers always in a form that reads back as a
// big integer (the writer writes those below 2^63 as signed ones), negative
// ones as their magnitude, and the kind no reader builds as a symbol: what
// matters is only that the bytes read back to the value they are compared
// as.
void encodeInto(std::string& out, const Corvale& v) {
  if (v.embedded()) out += '\x86';
  switch (v.kind()) {
    case ckEmbedded: out += "\xB3\x01" "e"; return;
    case ckBigInteger: {
      std::vector<unsigned char> magnitude = v.asBigInt().magnitudeBytes();
      out += '\xB0';
      out += static_cast<char>(magnitude.size());  // fewer than 128 bytes here
      out.append(magnitude.begin(), magnitude.end());
      return;
    }
    case ckRecord:
    case ckSequence:
    case ckSet: {
      out += v.kind() == ckRecord ? '\xB4' : v.kind() == ckSequence ? '\xB5' : '\xB6';
      if (v.kind() == ckRecord) encodeInto(out, v.label());
      const std::size_t n = v.kind() == ckRecord ? v.fieldCount() : v.elements().size();
      for (std::size_t i = 0; i < n; ++i) encodeInto(out, v.elements()[i]);
      out += '\x84';
      return;
    }
    case ckDictionary:
      out += '\xB7';
      for (const DictEntry& e : v.entries()) {
        encodeInto(out, e.key);
        encodeInto(out, e.value);
      }
      out += '\x84';
      return;
    default: {
      Corvale plain = v;
      plain.setEmbedded(false);
      StringSink sink;
      write(sink, plain);
      out += sink.str();
    }
  }
}

// Members as the ordering of encodings takes them: each read back and
// encoded again, so that the sets and dictionaries inside hold their members
// in order, as written bytes do; `decoded` gets the values they stand for.
struct Encoded {
  std::string bytes;                 // the members one after another
  std::vector<std::uint32_t> at;     // each member's offset
  std::vector<Corvale> decoded;
};

Encoded encodeMembers(const std::vector<Corvale>& members, std::string lead = {}) {
  Encoded e;
  e.bytes = lead;
  for (const Corvale& m : members) {
    std::string once;
    encodeInto(once, m);
    e.decoded.push_back(decodeCorvale(once));
    e.at.push_back(static_cast<std::uint32_t>(e.bytes.size()));
    encodeInto(e.bytes, e.decoded.back());
  }
  return e;
}

// The members in the order given as offsets.
std::vector<Corvale> byOffsets(const Encoded& e, const std::vector<std::uint32_t>& order) {
  std::vector<Corvale> out;
  for (std::uint32_t offset : order) {
    const auto k = std::find(e.at.begin(), e.at.end(), offset);
    EXPECT_NE(k, e.at.end()) << offset;
    if (k == e.at.end()) return {};
    out.push_back(e.decoded[static_cast<std::size_t>(k - e.at.begin())]);
  }
  return out;
}

// The members encoded, ordered through both entry points (a list of offsets,
// and the encoded set walked from its lead byte), against the literal walk;
// the same for them as a dictionary's keys. Empty when all agree.
std::string encodedOrderingsDisagree(const std::vector<Corvale>& members) {
  const Encoded e = encodeMembers(members);
  const std::vector<Corvale> expected = literalSet(e.decoded);
  std::vector<std::uint32_t> order;
  if (!orderEncodedMembers(e.bytes, e.at, order)) order = e.at;
  if (!identicalMembers(byOffsets(e, order), expected)) return "members by offsets";
  Encoded set = encodeMembers(members, "\xB6");
  set.bytes += '\x84';
  if (!orderEncodedSet(set.bytes, set.at.size(), order)) order = set.at;
  if (!identicalMembers(byOffsets(set, order), expected)) return "set walked from its lead";

  std::vector<DictEntry> pairs;
  for (std::size_t i = 0; i < e.decoded.size(); ++i)
    pairs.push_back(DictEntry{e.decoded[i], Int(static_cast<std::int64_t>(i))});
  const std::vector<DictEntry> expectedDict = literalDictionary(pairs);
  // The entries, their values told by the arrival the offset names.
  auto entriesOf = [](const Encoded& enc, const std::vector<EntryOrder>& entries, bool given) {
    std::vector<DictEntry> out;
    for (std::size_t i = 0; i < (given ? entries.size() : enc.at.size()); ++i) {
      const std::uint32_t key = given ? entries[i].key : enc.at[i];
      const std::uint32_t value = given ? entries[i].value : enc.at[i];
      const auto k = std::find(enc.at.begin(), enc.at.end(), key);
      const auto v = std::find(enc.at.begin(), enc.at.end(), value);
      if (k == enc.at.end() || v == enc.at.end()) return std::vector<DictEntry>();
      out.push_back(DictEntry{enc.decoded[static_cast<std::size_t>(k - enc.at.begin())],
                              Int(v - enc.at.begin())});
    }
    return out;
  };
  std::vector<EntryOrder> entries;
  bool given = orderEncodedEntries(e.bytes, e.at, entries);
  if (!identicalEntries(entriesOf(e, entries, given), expectedDict)) return "keys by offsets";
  // As a dictionary: each key followed by its value, of every form a walk
  // over the keys has to pass over (the values are told apart by offset).
  Encoded dict;
  dict.bytes = "\xB7";
  for (std::size_t i = 0; i < e.decoded.size(); ++i) {
    dict.at.push_back(static_cast<std::uint32_t>(dict.bytes.size()));
    dict.decoded.push_back(e.decoded[i]);
    encodeInto(dict.bytes, e.decoded[i]);
    const auto v = static_cast<std::int64_t>(i);
    const Corvale values[] = {Int(v), Int(v << 40), Str(std::string(i % 20, 'v')), F64(0.5), F32(1.5f),
                              Bool(true), Big(v), BigDec("18446744073709551616"), Bytes("b"), Sym("s"),
                              Seq({Int(v), Str("x")}), Emb(Int(v))};
    encodeInto(dict.bytes, values[i % std::size(values)]);
  }
  dict.bytes += '\x84';
  given = orderEncodedDictionary(dict.bytes, dict.at.size(), entries);
  if (!identicalEntries(entriesOf(dict, entries, given), expectedDict)) return "dictionary walked from its lead";
  return {};
}

// Orderings of encodings, on the generator's collections: the bytes of each
// member, and nothing built, give the walk's order.
TEST(Collections, EncodedMembersOrderAsTheLiteralWalk) {
  for (const auto& c : kShapes) {
    SCOPED_TRACE(c.name);
    Generator gen(c.seed + 500, c.shape);
    int failures = 0;
    for (int round = 0; round < kRounds / 4 && failures < 3; ++round) {
      const std::vector<Corvale> in = gen.arrivals();
      const std::string disagree = encodedOrderingsDisagree(in);
      if (!disagree.empty()) {
        ++failures;
        ADD_FAILURE() << "round " << round << ": " << disagree << "\n  arrivals: " << showAll(in);
      }
    }
  }
}

// Two encoded values stand as operator< and == on the values they read back
// as, over every pair of a pool at the edges of the order.
TEST(Collections, EncodedComparisonAnswersAsTheOrder) {
  std::vector<Corvale> pool = {
      Bool(false), Bool(true), Int(-3), Int(0), Int(5), Int(std::numeric_limits<std::int64_t>::min()),
      Int(std::numeric_limits<std::int64_t>::max()), Big(5), Big(0), BigDec("9223372036854775808"),
      BigDec("18446744073709551616"), BigDec("18446744073709551617"), F32(-0.0f), F32(0.0f), F32(1.5f),
      F32(nanF()), F64(-0.0), F64(0.0), F64(1.5), F64(nanD()), F64(-std::numeric_limits<double>::infinity()),
      Str(""), Str("a"), Str("a\xff"), Str(std::string("a\0", 2)), Str("abcdefghijklmnopq"),
      Str("abcdefghijklmnopr"), Bytes("a"), Bytes("\x80"), Sym("a"), Seq(), Seq({Int(1)}), Seq({Big(1)}),
      Seq({Int(1), F64(nanD())}), Seq({Int(1), Int(2)}), Rec(Sym("r")), Rec(Sym("r"), {Int(1)}),
      Rec(Seq({Int(1)})), RawSet({Int(1), Int(2)}), RawSet({Int(1)}),
      Corvale::dictionaryOfSorted({DictEntry{Str("a"), Int(1)}}),
      Corvale::dictionaryOfSorted({DictEntry{Str("a"), Int(2)}}),
  };
  const std::size_t n = pool.size();
  for (std::size_t i = 0; i < n; i += 2) pool.push_back(Emb(pool[i]));
  const Encoded e = encodeMembers(pool);
  for (std::size_t i = 0; i < e.decoded.size(); ++i) {
    for (std::size_t j = 0; j < e.decoded.size(); ++j) {
      const Corvale& x = e.decoded[i];
      const Corvale& y = e.decoded[j];
      const Standing want = x < y ? Standing::less : y < x ? Standing::greater : x == y ? Standing::equal
                                                                                      : Standing::unordered;
      EXPECT_EQ(compareEncoded(e.bytes, e.at[i], e.at[j]), want) << show(x) << " against " << show(y);
    }
    EXPECT_EQ(encodedEnd(e.bytes, e.at[i]), i + 1 < e.at.size() ? e.at[i + 1] : e.bytes.size()) << show(e.decoded[i]);
  }
}

// --------------------------------------------------- large plain collections

// Members of one or a few kinds in their thousands: what the builders sort by
// keys (narrow and wide radix sorts, NaNs placed by rule, texts by their
// first bytes and then by all, signed and big integers of one number), each
// shape one way those sorts could go wrong.
std::vector<Corvale> largeShape(int shape, std::mt19937_64& rng, std::size_t n) {
  std::vector<Corvale> out;
  auto below = [&rng](std::uint64_t k) { return rng() % k; };
  const double nan = nanD();
  for (std::size_t i = 0; i < n; ++i) {
    switch (shape) {
      case 0: out.push_back(Int(static_cast<std::int64_t>(below(n / 3)) - 20)); break;  // narrow, repeats
      case 1: out.push_back(Int(static_cast<std::int64_t>(rng()))); break;             // the whole range
      case 2: out.push_back(Int(static_cast<std::int64_t>(n - i))); break;             // descending
      case 3: out.push_back(F64(below(100) == 0 ? nan : static_cast<double>(rng() % 2000000) - 1e6)); break;
      case 4: out.push_back(F64(below(2) ? nanD(1 + below(5), below(2)) : std::ldexp(double(rng() >> 11), -40))); break;
      case 5: {
        // NaNs before any number, both zeros, infinities, repeated values.
        const float fs[] = {0.0f, -0.0f, 1.0f, -1.0f, std::numeric_limits<float>::infinity(), 2.5f};
        out.push_back(i < 5 || below(4) == 0 ? F32(nanF()) : F32(fs[below(6)]));
        break;
      }
      case 6: {
        // One number in both kinds, beside others of both, and beyond the
        // signed range.
        const std::int64_t v = static_cast<std::int64_t>(below(8));
        switch (below(4)) {
          case 0: out.push_back(Int(v)); break;
          case 1: out.push_back(Big(v)); break;
          case 2: out.push_back(Int(std::numeric_limits<std::int64_t>::max() - v)); break;
          default: out.push_back(below(8) ? Big(std::numeric_limits<std::int64_t>::max() - v)
                                          : BigDec(below(2) ? "18446744073709551616" : "9223372036854775808"));
        }
        break;
      }
      case 7: {
        // Texts alike in their first eight or sixteen bytes, prefixes of one
        // another, zero bytes and bytes above 0x7F.
        static const char* const kStarts[] = {"", "key_", "abcdefgh", "abcdefghijklmnop", "\xff\xfe"};
        std::string t = kStarts[below(5)];
        for (std::uint64_t k = below(12); k > 0; --k) t += "a\0\x80z"[below(4)];
        out.push_back(below(8) ? Str(t) : Sym(t));
        break;
      }
      case 8: {
        // Many blocks at once: kinds and embedded twins mixed in arrival.
        Corvale v;
        switch (below(6)) {
          case 0: v = Int(static_cast<std::int64_t>(below(50))); break;
          case 1: v = F64(below(10) ? double(below(50)) : nan); break;
          case 2: v = Str(std::string(1 + below(3), char('a' + below(3)))); break;
          case 3: v = Bool(below(2)); break;
          case 4: v = Seq({Int(static_cast<std::int64_t>(below(5)))}); break;
          default: v = Sym("s" + std::to_string(below(9)));
        }
        if (below(5) == 0) v.setEmbedded(true);
        out.push_back(std::move(v));
        break;
      }
      default: out.push_back(Bool(below(2))); break;
    }
  }
  return out;
}

// Keys given as texts where they lie (a JSON object's): the entries by
// position that the literal walk makes, and at a size past the literal
// walk's reach, those the encodings' ordering gives. Texts tie in their
// first eight and sixteen bytes, are prefixes of one another, hold zeros and
// bytes above 0x7F, and repeat.
TEST(Collections, StringKeysOrderAsTheirEncodings) {
  std::mt19937_64 rng(77);
  auto below = [&rng](std::uint64_t k) { return rng() % k; };
  auto text = [&] {
    static const char* const kStarts[] = {"", "key_", "abcdefgh", "abcdefghijklmnop", "\xff\xfe"};
    std::string t = kStarts[below(5)];
    for (std::uint64_t k = below(12); k > 0; --k) t += "a\0\x80z"[below(4)];
    return t;
  };
  for (std::size_t n : {std::size_t(2), std::size_t(40), std::size_t(300), std::size_t(2500), std::size_t(40000)}) {
    SCOPED_TRACE(n);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < n; ++i) texts.push_back(n > 2500 && below(2) ? text() + std::to_string(i) : text());
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    std::vector<EntryOrder> entries;
    const bool given = orderStringEntries(views, entries);
    std::vector<EntryOrder> byPosition;  // the same entries, positions for offsets
    if (n <= 2500) {
      std::vector<DictEntry> pairs;
      for (std::size_t i = 0; i < n; ++i) pairs.push_back(DictEntry{Str(texts[i]), Int(static_cast<std::int64_t>(i))});
      for (const DictEntry& e : literalDictionary(pairs)) {
        const auto value = static_cast<std::uint32_t>(e.value.asInt());
        const auto key = static_cast<std::uint32_t>(std::find(texts.begin(), texts.end(), e.key.text()) - texts.begin());
        byPosition.push_back({key, value});
      }
    } else {
      std::vector<Corvale> keys;
      for (const std::string& t : texts) keys.push_back(Str(t));
      const Encoded e = encodeMembers(keys);
      std::vector<EntryOrder> encoded;
      if (orderEncodedEntries(e.bytes, e.at, encoded)) {
        auto position = [&e](std::uint32_t offset) {
          return static_cast<std::uint32_t>(std::lower_bound(e.at.begin(), e.at.end(), offset) - e.at.begin());
        };
        for (const EntryOrder& o : encoded) byPosition.push_back({position(o.key), position(o.value)});
      }
    }
    if (!given) {
      ASSERT_TRUE(entries.empty());
      for (std::uint32_t i = 0; i < n; ++i) entries.push_back({i, i});
    }
    if (byPosition.empty())
      for (std::uint32_t i = 0; i < n; ++i) byPosition.push_back({i, i});
    ASSERT_EQ(entries.size(), byPosition.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
      ASSERT_EQ(entries[k].key, byPosition[k].key) << k;
      ASSERT_EQ(entries[k].value, byPosition[k].value) << k;
    }
  }
}

// The radix sort under the orderings is stable and sorts at every size it
// treats its own way (by insertion, straight to their places, through the
// staged runs, parted on the high bits): keys of a narrow span with many
// repeats, and keys across all 64 bits, shuffled, rising, falling with and
// without ties (a falling run is turned round rather than sorted), and
// alike in their low bits, against a stable comparison sort.
TEST(Collections, KeySortIsStableAtEverySize) {
  std::mt19937_64 rng(5);
  for (bool wide : {false, true}) {
    for (std::size_t n : {std::size_t(33), std::size_t(1000), std::size_t(16383), std::size_t(16384),
                          std::size_t(70000)}) {
      for (int order = 0; order < 6; ++order) {
        // Shuffled; falling with ties; strictly falling; strictly falling but
        // for one tie at the end; rising; spread over high bits, alike in the
        // low ones.
        SCOPED_TRACE(std::to_string(n) + (wide ? " wide" : " narrow") + " order " + std::to_string(order));
        std::vector<std::uint64_t> keys(n);
        std::vector<std::uint32_t> ids(n);
        for (std::size_t i = 0; i < n; ++i) {
          keys[i] = wide ? (rng() % 8 == 0 ? keys[rng() % (i + 1)] : rng()) : 1000 + rng() % (n / 4 + 1);
          ids[i] = static_cast<std::uint32_t>(rng());  // not rising: stability is the sort's own
        }
        if (order == 1) {
          std::sort(keys.begin(), keys.end(), std::greater<>());  // falling, with ties
        } else if (order == 2) {
          for (std::size_t i = 0; i < n; ++i) keys[i] = (wide ? std::uint64_t{1} << 40 : 0) + 3 * (n - i);
        } else if (order == 3) {
          for (std::size_t i = 0; i < n; ++i) keys[i] = (wide ? std::uint64_t{1} << 40 : 0) + 3 * (n - i);
          keys[n - 1] = keys[n - 2];  // strictly falling but for the last pair
        } else if (order == 4) {
          std::sort(keys.begin(), keys.end());  // rising, with ties
        } else if (order == 5) {
          // Few values far apart, all ending in the same low bits (as doubles
          // holding integers end in zeros): sorted without those bits.
          for (std::uint64_t& k : keys) k = (k % (n / 2 + 1)) << (wide ? 37 : 20) | 0x5A5;
        }
        std::vector<std::pair<std::uint64_t, std::uint32_t>> expected;
        for (std::size_t i = 0; i < n; ++i) expected.emplace_back(keys[i], ids[i]);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        sortByKey(keys, ids);
        for (std::size_t i = 0; i < n; ++i) {
          ASSERT_EQ(keys[i], expected[i].first) << i;
          ASSERT_EQ(ids[i], expected[i].second) << i;
        }
      }
    }
  }
}

TEST(Collections, LargePlainCollectionsMatchTheLiteralWalk) {
  const char* const kNames[] = {"integers of a narrow range, repeated", "integers across the whole range",
                                "descending integers", "doubles with 1% NaN", "doubles with 50% NaN of several bits",
                                "floats with NaNs first, both zeros, infinities", "signed and big integers of one number",
                                "texts alike in their first bytes", "kinds and embedded twins mixed", "booleans"};
  for (int shape = 0; shape < 10; ++shape) {
    SCOPED_TRACE(kNames[shape]);
    std::mt19937_64 rng(900 + static_cast<std::uint64_t>(shape));
    for (std::size_t n : {std::size_t(40), std::size_t(300), std::size_t(2500)}) {
      SCOPED_TRACE(n);
      const std::vector<Corvale> in = largeShape(shape, rng, n);
      std::vector<Corvale> expected = literalSet(in);
      // Reversed: turned round only where no two members tie (or stand
      // unordered, as NaNs do).
      const std::vector<Corvale> reversed(expected.rbegin(), expected.rend());
      EXPECT_TRUE(identicalMembers(buildSet(reversed).elements(), literalSet(reversed)));
      EXPECT_EQ(encodedOrderingsDisagree(reversed), "");
      EXPECT_TRUE(identicalMembers(buildSet(in).elements(), expected));
      std::vector<DictEntry> pairs;
      for (std::size_t i = 0; i < in.size(); ++i)
        pairs.push_back(DictEntry{in[i], Int(static_cast<std::int64_t>(i))});
      EXPECT_TRUE(identicalEntries(buildDictionary(pairs).entries(), literalDictionary(pairs)));
      EXPECT_EQ(encodedOrderingsDisagree(in), "");
      // In order already, and in order but for the last: what binary written
      // by this system holds, and the nearest miss.
      EXPECT_TRUE(identicalMembers(buildSet(expected).elements(), expected));
      std::rotate(expected.begin(), expected.end() - 1, expected.end());
      EXPECT_TRUE(identicalMembers(buildSet(expected).elements(), literalSet(expected)));
      EXPECT_EQ(encodedOrderingsDisagree(expected), "");
    }
  }
}

}  // namespace
}  // namespace corvale
