// Equality and order of values, and the single sorted insertions incl and
// setEntry, on the cases where the order is easy to get wrong.
#include "corvale/order.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/value_builders.hpp"

namespace corvale {
namespace {

using namespace corvale::testing;

// Pins down a pair where neither value sorts first and yet the two are not equal. Code that reads
// "neither less" as "equal" would merge signed 5 and big 5. The neighbours 4 and 6 show that the
// two kinds are still compared by number.
TEST(Order, SignedAndBigIntegersCompareByNumberButNeverEqual) {
  Corvale s5 = Corvale::integer(5), b5 = Corvale::bigInteger(initBigInt(5));
  EXPECT_FALSE(s5 == b5);
  EXPECT_FALSE(s5 < b5);
  EXPECT_FALSE(b5 < s5);
  EXPECT_TRUE(Corvale::integer(4) < b5);
  EXPECT_TRUE(b5 < Corvale::integer(6));
}

// Keys go in already ascending, 0 to 9. The cases set this dictionary against an embedded value
// and a flagged boolean, so that a well-filled payload is seen not to outweigh the kind or the
// flag.
Corvale tenEntryDictionary() {
  std::vector<std::pair<Corvale, Corvale>> e;
  for (int i = 0; i < 10; ++i) e.emplace_back(Int(i), Int(i));
  return RawDict(std::move(e));
}

// How x and y relate: Less and Greater are x < y and y < x; Equal is ==;
// Unordered is neither sorting first and yet not equal.
enum class Rel { Less, Greater, Equal, Unordered };

// One pair with its expected relation, stated from the side of x: Greater means that y < x.
struct OrderCase {
  const char* name;
  Corvale x, y;
  Rel rel;
};

// Builds the table behind EqualityAndOrderOnTheFragileCases. Many pairs are chosen so that a wrong
// rule gives the opposite answer: the part that should decide points one way and a later or lesser
// part points the other.
std::vector<OrderCase> orderCases() {
  const double inf = std::numeric_limits<double>::infinity();
  const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  std::vector<OrderCase> c;
  // Takes the values by value and moves them into the table, so each case owns its pair.
  auto add = [&](const char* name, Corvale x, Corvale y, Rel rel) {
    c.push_back({name, std::move(x), std::move(y), rel});
  };
  // Kinds, in ordinal order, whatever the payloads.
  add("false before true", Bool(false), Bool(true), Rel::Less);
  // Minus infinity is the least number a float can hold, so only the kind can put the boolean
  // first.
  add("a boolean before every number", Bool(true), F32(-inf), Rel::Less);
  add("a boolean before a negative integer", Bool(true), Int(lo), Rel::Less);
  // The two float widths are separate kinds, and the kind decides before the number: 2.0 sorts
  // before 1.0 here. This differs from signed and big integers, which are compared by number
  // across their kinds.
  add("32-bit 2.0 before 64-bit 1.0", F32(2.0f), F64(1.0), Rel::Less);
  add("a 32-bit and a 64-bit 1.0 are not equal", F64(1.0), F32(1.0f), Rel::Greater);
  add("a float before an integer", F64(inf), Int(lo), Rel::Less);
  add("an integer before a string", Big(hi), Str(""), Rel::Less);
  add("a string before a byte string", Str("z"), Bytes("a"), Rel::Less);
  add("a byte string before a symbol", Bytes("z"), Sym("a"), Rel::Less);
  add("a string and a symbol of one name", Str("a"), Sym("a"), Rel::Less);
  add("a symbol before a record", Sym("z"), Rec(Sym("a")), Rel::Less);
  add("a record before a sequence", Rec(Sym("z"), {Int(9)}), Seq(), Rel::Less);
  add("a sequence before a set", Seq({Int(9)}), RawSet(), Rel::Less);
  add("a set before a dictionary", RawSet({Int(9)}), RawDict(), Rel::Less);
  add("a dictionary before the embedded kind", tenEntryDictionary(), Corvale::embeddedValue(),
      Rel::Less);
  add("the embedded kind equals itself", Corvale::embeddedValue(), Corvale::embeddedValue(),
      Rel::Equal);

  // The embedded flag decides before the kind.
  add("flagged false after a 10-entry dictionary", Emb(Bool(false)), tenEntryDictionary(),
      Rel::Greater);
  add("flagged and unflagged 1 are not equal", Int(1), Emb(Int(1)), Rel::Less);
  add("two flagged values compare by payload", Emb(Int(1)), Emb(Int(2)), Rel::Less);
  add("flagged values compare by kind", Emb(Sym("a")), Emb(Str("b")), Rel::Greater);
  add("two flagged equal values", Emb(Str("a")), Emb(Str("a")), Rel::Equal);
  // By number 0 would come before 9. The flag on the inner element has to be looked at during the
  // element comparison, not just on the outermost values.
  add("a flag on a nested value", Seq({Emb(Int(0))}), Seq({Int(9)}), Rel::Greater);

  // Floats compare as IEEE numbers.
  add("64-bit NaN and itself", F64(nanD()), F64(nanD()), Rel::Unordered);
  add("64-bit NaN and 1.0", F64(nanD()), F64(1.0), Rel::Unordered);
  add("32-bit NaN and infinity", F32(nanF()), F32(std::numeric_limits<float>::infinity()),
      Rel::Unordered);
  add("negative NaN and -infinity", F64(nanD(1, true)), F64(-inf), Rel::Unordered);
  // The two zeros differ in their sign bit, so comparing the stored bytes would wrongly tell them
  // apart.
  add("64-bit -0.0 and 0.0", F64(-0.0), F64(0.0), Rel::Equal);
  add("32-bit -0.0 and 0.0", F32(-0.0f), F32(0.0f), Rel::Equal);
  add("-infinity before -0.0", F64(-inf), F64(-0.0), Rel::Less);
  // Differing kinds settle this before any number is looked at, so even a NaN gets a definite
  // place here.
  add("NaN against a number of the other float kind", F32(nanF()), F64(1.0), Rel::Less);
  add("a NaN inside a sequence", Seq({F64(nanD())}), Seq({F64(nanD())}), Rel::Unordered);
  // At position 0 neither NaN < 1.0 nor 1.0 < NaN holds, and the two are not equal, so the
  // comparison ends there. Going on to position 1 would find 1 < 2 and wrongly report Less.
  add("a NaN decides a sequence before later elements", Seq({F64(nanD()), Int(1)}),
      Seq({F64(1.0), Int(2)}), Rel::Unordered);
  add("-0.0 inside a record", Rec(Sym("a"), {F64(-0.0)}), Rec(Sym("a"), {F64(0.0)}), Rel::Equal);

  // Integers: the two kinds sort together by number and never equal.
  add("signed 5 and big 5", Int(5), Big(5), Rel::Unordered);
  add("signed 4 before big 5", Int(4), Big(5), Rel::Less);
  add("big 5 before signed 6", Big(5), Int(6), Rel::Less);
  add("big -1 before signed 0", Big(-1), Int(0), Rel::Less);
  // The signed side is 2^63-1 and the big side 2^64. Cutting the big integer down to 64 bits would
  // leave 0 and turn the result round.
  add("top signed before 2^64", Int(hi), BigDec("18446744073709551616"), Rel::Less);
  // The big value is one below the least signed 64-bit integer, so it has to be compared without
  // narrowing it.
  add("lowest signed after -2^63-1", Int(lo), BigDec("-9223372036854775809"), Rel::Greater);
  add("lowest signed and big of one number", Int(lo), Big(lo), Rel::Unordered);
  add("signed integers across the range", Int(lo), Int(hi), Rel::Less);
  add("big integers of one number", BigDec("340282366920938463463374607431768211456"),
      BigDec("340282366920938463463374607431768211456"), Rel::Equal);
  // Among negative numbers the larger magnitude sorts first: -2^128 comes before -1.
  add("big integers with sign", BigDec("-340282366920938463463374607431768211456"), Big(-1),
      Rel::Less);
  add("signed 5 and big 5 nested", Seq({Int(5)}), Seq({Big(5)}), Rel::Unordered);
  add("an unordered prefix decides, whatever follows", Seq({Int(5), Int(0)}),
      Seq({Big(5), Int(1)}), Rel::Unordered);

  // Byte-wise strings, unsigned, zero bytes included.
  add("ab before abc", Str("ab"), Str("abc"), Rel::Less);
  add("abc before b", Str("abc"), Str("b"), Rel::Less);
  // As unsigned bytes these are 128 and 127. Where plain char is signed, 0x80 would read as -128
  // and sort first instead.
  add("bytes compare unsigned", Bytes("\x80"), Bytes("\x7f"), Rel::Greater);
  add("string bytes compare unsigned", Str("\xff"), Str("a"), Rel::Greater);
  // The length is passed explicitly because a std::string built from the bare literal would end at
  // the zero byte. The two-byte string has the one-byte string as its prefix and so sorts after
  // it.
  add("a zero byte counts", Str(std::string("a\0", 2)), Str("a"), Rel::Greater);
  // A comparison that stopped at the zero byte would see "a" on both sides and call them equal;
  // the third byte has to decide.
  add("after a zero byte", Sym(std::string("a\0b", 3)), Sym(std::string("a\0c", 3)), Rel::Less);
  add("empty before anything", Bytes(""), Bytes(std::string("\0", 1)), Rel::Less);

  // Records: the label first, then the fields, then the field count.
  add("fields 1 2 before 1 3", Rec(Sym("a"), {Int(1), Int(2)}), Rec(Sym("a"), {Int(1), Int(3)}),
      Rel::Less);
  add("label b after label a whatever the fields", Rec(Sym("b"), {Int(1)}),
      Rec(Sym("a"), {Int(2)}), Rel::Greater);
  add("no fields before one field", Rec(Sym("a")), Rec(Sym("a"), {Int(1)}), Rel::Less);
  // The label 9 is a number and the label "" a string, so the kinds of the labels decide. The
  // fields, 9 against 0, would say the opposite.
  add("labels are values of any kind", Rec(Int(9), {Int(9)}), Rec(Str(""), {Int(0)}), Rel::Less);
  add("unordered labels", Rec(Int(5), {Int(0)}), Rec(Big(5), {Int(1)}), Rel::Unordered);
  add("equal records", Rec(Sym("a"), {Int(1), Str("x")}), Rec(Sym("a"), {Int(1), Str("x")}),
      Rel::Equal);
  add("label equals a field of the other", Rec(Sym("a"), {Sym("b")}), Rec(Sym("b"), {Sym("a")}),
      Rel::Less);

  // Sequences and sets: position by position, then the length.
  add("[1 2] before [1 2 3]", Seq({Int(1), Int(2)}), Seq({Int(1), Int(2), Int(3)}), Rel::Less);
  // Position 0 decides, 2 against 1, before the lengths 1 and 3 are considered.
  add("[2] after [1 9 9]", Seq({Int(2)}), Seq({Int(1), Int(9), Int(9)}), Rel::Greater);
  add("empty sequences", Seq(), Seq(), Rel::Equal);
  add("sets like sequences", RawSet({Int(1), Int(3)}), RawSet({Int(1), Int(2), Int(9)}),
      Rel::Greater);
  // The inner [1] is a prefix of [1 0] and sorts first. That settles the outer comparison at
  // position 0, so the extra outer element 5 does not count.
  add("nested sequences", Seq({Seq({Int(1)}), Int(5)}), Seq({Seq({Int(1), Int(0)})}), Rel::Less);

  // Dictionaries: key, then value, entry by entry, then the entry count.
  add("a:1 b:1 before a:1 d:0", RawDict({{Sym("a"), Int(1)}, {Sym("b"), Int(1)}}),
      RawDict({{Sym("a"), Int(1)}, {Sym("d"), Int(0)}}), Rel::Less);
  // The keys decide, b after a, although the values 0 and 5 point the other way.
  add("b:0 after a:5", RawDict({{Sym("b"), Int(0)}}), RawDict({{Sym("a"), Int(5)}}), Rel::Greater);
  add("values decide after equal keys", RawDict({{Sym("a"), Int(1)}}),
      RawDict({{Sym("a"), Int(2)}}), Rel::Less);
  add("fewer entries first", RawDict({{Sym("a"), Int(1)}}),
      RawDict({{Sym("a"), Int(1)}, {Sym("b"), Int(0)}}), Rel::Less);
  add("equal dictionaries", RawDict({{Sym("a"), F64(-0.0)}}), RawDict({{Sym("a"), F64(0.0)}}),
      Rel::Equal);
  // Under the equal key a, signed 5 and big 5 are unordered, and that ends the comparison. The
  // entries for b, 0 against 1, must not turn it into Less.
  add("unordered values", RawDict({{Sym("a"), Int(5)}, {Sym("b"), Int(0)}}),
      RawDict({{Sym("a"), Big(5)}, {Sym("b"), Int(1)}}), Rel::Unordered);
  add("a NaN key", RawDict({{F64(nanD()), Int(1)}}), RawDict({{F64(nanD()), Int(1)}}),
      Rel::Unordered);
  return c;
}

// Checks all the operators for each pair, in both directions. For Unordered the first four
// expectations all demand false; for Less just x < y may hold, which also rules out both sides
// sorting first.
TEST(Order, EqualityAndOrderOnTheFragileCases) {
  for (const auto& c : orderCases()) {
    SCOPED_TRACE(std::string(c.name) + ": " + show(c.x) + " vs " + show(c.y));
    EXPECT_EQ(c.x < c.y, c.rel == Rel::Less);
    EXPECT_EQ(c.y < c.x, c.rel == Rel::Greater);
    EXPECT_EQ(c.x == c.y, c.rel == Rel::Equal);
    EXPECT_EQ(c.y == c.x, c.rel == Rel::Equal);
    // Nothing sorts before a copy of itself, NaN or not.
    EXPECT_FALSE(c.x < Corvale(c.x));
  }
}

// incl into an empty set, one member after another.
struct InclCase {
  const char* name;
  std::vector<Corvale> arrivals;
  std::vector<Corvale> members;
};

// The position is the first member that the new one is less than, or the end if there is none.
// With [6], [5 big, 6] and [4, 5 big, 6] already built, signed 5 is not less than 4 or big 5 but
// is less than 6, giving [4, 5 big, 5, 6]. After a leading NaN, 0.5 still has to pass the NaN to
// land before 1.0. Equal and unordered members therefore stay in arrival order, and duplicates
// remain.
TEST(Order, InclPlacesEachMemberBeforeTheFirstItSortsBefore) {
  const InclCase cases[] = {
      {"a duplicate is kept", {Int(1), Int(1)}, {Int(1), Int(1)}},
      {"a NaN stops nothing after it", {F64(1.0), F64(nanD()), F64(2.0)},
       {F64(1.0), F64(nanD()), F64(2.0)}},
      {"a smaller number passes the NaN", {F64(1.0), F64(nanD()), F64(2.0), F64(0.5)},
       {F64(0.5), F64(1.0), F64(nanD()), F64(2.0)}},
      {"a number after a leading NaN", {F64(nanD()), F64(1.0), F64(0.5)},
       {F64(nanD()), F64(0.5), F64(1.0)}},
      {"signed then big of one number", {Int(5), Big(5)}, {Int(5), Big(5)}},
      {"big then signed of one number", {Big(5), Int(5)}, {Big(5), Int(5)}},
      {"both between their neighbours", {Int(6), Big(5), Int(4), Int(5)},
       {Int(4), Big(5), Int(5), Int(6)}},
      {"both zeros keep their arrival order", {F64(0.0), F32(-0.0f), F64(-0.0), F32(0.0f)},
       {F32(-0.0f), F32(0.0f), F64(0.0), F64(-0.0)}},
      {"flagged members last", {Emb(Int(1)), RawDict(), Int(2)}, {Int(2), RawDict(), Emb(Int(1))}},
      {"kinds in ordinal order",
       {Corvale::embeddedValue(), Sym("a"), Bytes("a"), Str("a"), Seq(), Rec(Sym("a")), F64(1.0),
        F32(1.0f), Bool(true)},
       {Bool(true), F32(1.0f), F64(1.0), Str("a"), Bytes("a"), Sym("a"), Rec(Sym("a")), Seq(),
        Corvale::embeddedValue()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Corvale set = RawSet();
    for (const auto& v : c.arrivals) incl(set, v);
    // Plain == would not do here: a NaN is not equal to itself, and -0.0 would pass for 0.0,
    // hiding a wrong arrival order of the zeros.
    EXPECT_TRUE(identical(set, RawSet(c.members))) << show(set);
  }
}

// Looks at both sides of the insertion: the caller's value and the set's copy must each still hold
// the nested sequence with its flagged element. The sequence lands last because its kind sorts
// after integers.
TEST(Order, InclLeavesTheMemberItCopiedUnchanged) {
  Corvale set = RawSet({Int(1), Int(3)});
  const Corvale member = Seq({Str("x"), Emb(Int(2))});
  incl(set, member);
  EXPECT_TRUE(identical(member, Seq({Str("x"), Emb(Int(2))})));
  EXPECT_TRUE(identical(set, RawSet({Int(1), Int(3), Seq({Str("x"), Emb(Int(2))})})));
}

// setEntry into an empty dictionary, one pair after another.
struct EntryCase {
  const char* name;
  std::vector<std::pair<Corvale, Corvale>> arrivals;
  std::vector<std::pair<Corvale, Corvale>> entries;
};

// An equal key gets the new value but stays as first stored, so 0.0 followed by -0.0 leaves the
// key 0.0. Unordered keys must not end the search for an equal one: with [5 1] and [big 5, 0]
// stored, setting [big 5, 0] again is neither less than nor equal to the first key, yet has to
// replace the value of the second.
TEST(Order, SetEntryReplacesTheValueOfAnEqualKeyAndKeepsTheKey) {
  const EntryCase cases[] = {
      {"one key twice", {{Int(1), Str("a")}, {Int(1), Str("b")}}, {{Int(1), Str("b")}}},
      {"0.0 then -0.0", {{F64(0.0), Str("a")}, {F64(-0.0), Str("b")}}, {{F64(0.0), Str("b")}}},
      {"-0.0 then 0.0", {{F32(-0.0f), Str("a")}, {F32(0.0f), Str("b")}}, {{F32(-0.0f), Str("b")}}},
      {"signed and big of one number are two keys", {{Int(5), Str("a")}, {Big(5), Str("b")}},
       {{Int(5), Str("a")}, {Big(5), Str("b")}}},
      {"then the signed one again", {{Int(5), Str("a")}, {Big(5), Str("b")}, {Int(5), Str("c")}},
       {{Int(5), Str("c")}, {Big(5), Str("b")}}},
      {"NaN keys never match", {{F64(nanD()), Str("a")}, {F64(nanD()), Str("b")}},
       {{F64(nanD()), Str("a")}, {F64(nanD()), Str("b")}}},
      {"keys sorted", {{Sym("b"), Int(1)}, {Sym("a"), Int(2)}, {Sym("c"), Int(3)}},
       {{Sym("a"), Int(2)}, {Sym("b"), Int(1)}, {Sym("c"), Int(3)}}},
      {"the flag makes another key", {{Int(1), Int(1)}, {Emb(Int(1)), Int(2)}},
       {{Int(1), Int(1)}, {Emb(Int(1)), Int(2)}}},
      {"a compound key with -0.0 inside", {{Seq({F64(-0.0)}), Int(1)}, {Seq({F64(0.0)}), Int(2)}},
       {{Seq({F64(-0.0)}), Int(2)}}},
      {"an equal key behind an unordered one",
       {{Seq({Int(5), Int(1)}), Int(1)}, {Seq({Big(5), Int(0)}), Int(2)},
        {Seq({Int(5), Int(1)}), Int(3)}},
       {{Seq({Int(5), Int(1)}), Int(3)}, {Seq({Big(5), Int(0)}), Int(2)}}},
      {"the later of two unordered keys set again",
       {{Seq({Int(5), Int(1)}), Int(1)}, {Seq({Big(5), Int(0)}), Int(2)},
        {Seq({Big(5), Int(0)}), Int(3)}},
       {{Seq({Int(5), Int(1)}), Int(1)}, {Seq({Big(5), Int(0)}), Int(3)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Corvale dict = RawDict();
    // Arrival order matters: it decides which of two equal keys is kept, which value wins and
    // where unordered keys land.
    for (const auto& [k, v] : c.arrivals) setEntry(dict, k, v);
    EXPECT_TRUE(identical(dict, RawDict(c.entries))) << show(dict);
  }
}

// The builders take the members in arrival order, as the readers have them.
TEST(Order, BuildersMatchTheSingleInsertionsOnTheFragileCases) {
  // "Neither sorts first" is not transitive among these members: [5 0] and [5 1] are each
  // unordered with [big 5, 0], yet [5 0] < [5 1]. The same holds for 1.0 and 2.0 around the NaN.
  // This is no strict weak ordering, which std::sort requires, so a builder has to reproduce the
  // result of one-by-one insertion by other means for such input.
  std::vector<Corvale> members = {F64(1.0), F64(nanD()), F64(2.0), F64(0.5), Int(5), Big(5),
                                  Int(5), Seq({Int(5), Int(1)}), Seq({Big(5), Int(0)}),
                                  Seq({Int(5), Int(0)})};
  Corvale walked = RawSet();
  for (const auto& m : members) incl(walked, m);
  // Comparing with the walked set ties the two ways of building together; the literal set after it
  // guards against both being wrong alike.
  EXPECT_TRUE(identical(buildSet(members), walked)) << show(buildSet(members));
  EXPECT_TRUE(identical(walked, RawSet({F64(0.5), F64(1.0), F64(nanD()), F64(2.0), Int(5), Big(5),
                                        Int(5), Seq({Int(5), Int(0)}), Seq({Int(5), Int(1)}),
                                        Seq({Big(5), Int(0)})})))
      << show(walked);

  // Five pairs become three entries. The second zero replaces "a" with "b" under the key 0.0, and
  // the last signed 5 replaces "c" with "e" although big 5 arrived in between, while big 5 keeps
  // its own entry.
  std::vector<DictEntry> pairs = {{F64(0.0), Str("a")}, {F64(-0.0), Str("b")}, {Int(5), Str("c")},
                                  {Big(5), Str("d")}, {Int(5), Str("e")}};
  EXPECT_TRUE(identical(buildDictionary(pairs),
                        RawDict({{F64(0.0), Str("b")}, {Int(5), Str("e")}, {Big(5), Str("d")}})))
      << show(buildDictionary(pairs));
}

}  // namespace
}  // namespace corvale
