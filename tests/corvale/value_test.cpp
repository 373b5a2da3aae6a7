/*
 * Exercises how a value owns its contents: copying, moving, assigning and freeing across its
 * kinds. Most tests build a value with the short builders, change or move it, and compare the
 * result through identical with a separately built or untouched value, so damage to shared storage
 * would show up as a difference. oneOfEach supplies the values that the assignment test pairs with
 * each other. nestedSequences and depthOf work in loops, which lets the last two tests handle
 * depths at which a recursive helper could itself run out of stack.
 */
#include "corvale/value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "corvale/error.hpp"
#include "corvale/order.hpp"
#include "support/value_builders.hpp"

namespace corvale {
namespace {

using namespace corvale::testing;

// This state matters beyond construction, because a moved-from value is later expected to be
// identical to it.
TEST(Value, DefaultIsFalseNotEmbedded) {
  Corvale v;
  EXPECT_EQ(v.kind(), ckBoolean);
  EXPECT_FALSE(v.asBool());
  EXPECT_FALSE(v.embedded());
}

TEST(Value, CopiesAreDeep) {
  Corvale d = Corvale::dictionaryOfSorted();
  setEntry(d, Corvale::integer(1), Corvale::string("a"));
  Corvale copy = d;
  setEntry(copy, Corvale::integer(2), Corvale::string("b"));
  EXPECT_EQ(d.entries().size(), 1u);
  EXPECT_EQ(copy.entries().size(), 2u);
}

TEST(Value, SelfContainedAssignment) {
  Corvale s = Corvale::sequence({Corvale::sequence({Corvale::integer(7)})});
  // [[7]] must become [7]. Releasing the old payload before the source has been copied would
  // destroy the very sequence being assigned.
  s = s.elements()[0];  // the source lives inside the target
  ASSERT_EQ(s.kind(), ckSequence);
  ASSERT_EQ(s.elements().size(), 1u);
  EXPECT_EQ(s.elements()[0].asInt(), 7);
}

// A move whose source is a member of the target: the member is taken before
// the target lets go of it.
TEST(Value, MoveFromAMemberOfTheTarget) {
  const std::string longText(100, 'x');
  struct Case {
    const char* name;
    Corvale outer;
    // Built separately, because the move consumes the original and leaves nothing else to compare
    // with.
    Corvale member;  // what outer's first element (or first entry's value) is
  };
  std::vector<Case> cases;
  cases.push_back({"short string", Seq({Str("ab"), Int(1)}), Str("ab")});
  cases.push_back({"long string", Seq({Str(longText)}), Str(longText)});
  cases.push_back({"nested", Seq({Seq({Int(7), Str(longText)})}), Seq({Int(7), Str(longText)})});
  cases.push_back({"big", Emb(RawSet({BigDec("123456789012345678901234567890")})),
                   BigDec("123456789012345678901234567890")});
  cases.push_back({"dictionary value", RawDict({{Str("k"), Rec(Sym("r"), {Str(longText)})}}),
                   Rec(Sym("r"), {Str(longText)})});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This refers into outer's own storage, so it must not be used once the assignment below has
    // replaced that storage.
    Corvale& inner = c.outer.kind() == ckDictionary ? c.outer.entries()[0].value
                                                    : c.outer.elements()[0];
    c.outer = std::move(inner);
    EXPECT_TRUE(identical(c.outer, c.member)) << show(c.outer);
  }
  Corvale self = Seq({Str(longText)});
  Corvale& alias = self;
  // Source and target are one object here, so the text must survive rather than be reset to the
  // default as in a move between two objects.
  self = std::move(alias);
  EXPECT_TRUE(identical(self, Seq({Str(longText)})));
}

TEST(Value, RecordWithOnlyALabelHasNoFields) {
  Corvale r = Rec(Sym("point"));
  EXPECT_EQ(r.kind(), ckRecord);
  EXPECT_EQ(r.fieldCount(), 0u);
  // The label counts as an element, so a record without fields still has one.
  ASSERT_EQ(r.elements().size(), 1u);
  EXPECT_TRUE(identical(r.label(), Sym("point")));
  Corvale withFields = Rec(Sym("point"), {Int(1), Int(2)});
  EXPECT_EQ(withFields.fieldCount(), 2u);
  EXPECT_TRUE(identical(withFields.label(), Sym("point")));
  // Fields come before the label: index 0 holds the first field, 1, and not the symbol.
  EXPECT_TRUE(identical(withFields.elements()[0], Int(1)));
}

// Text payloads are counted bytes: nothing checks or normalises them.
TEST(Value, TextKindsHoldAnyBytes) {
  // The explicit length of 7 is needed because the bytes include NULs; without it the string would
  // end after the first two bytes.
  const std::string raw("\xff\xfe\0a\xc3(\0", 7);
  for (Corvale v : {Str(raw), Bytes(raw), Sym(raw), toSymbol(raw)}) {
    SCOPED_TRACE(int(v.kind()));
    EXPECT_EQ(v.text(), raw);
    Corvale copy = v;
    EXPECT_EQ(copy.text(), raw);
    Corvale moved = std::move(copy);
    EXPECT_EQ(moved.text(), raw);
  }
}

TEST(Value, ToSymbolCopiesTheNameUnflagged) {
  std::string name = "label";
  Corvale s = toSymbol(name);
  // A symbol that merely referred to name would now read Xabel.
  name[0] = 'X';
  EXPECT_EQ(s.kind(), ckSymbol);
  EXPECT_FALSE(s.embedded());
  EXPECT_EQ(s.text(), "label");
}

TEST(Value, TheEmbeddedFlagIsOneFlagNotADepth) {
  Corvale once = Int(7), twice = Int(7);
  once.setEmbedded(true);
  twice.setEmbedded(true);
  twice.setEmbedded(true);
  EXPECT_TRUE(twice.embedded());
  EXPECT_TRUE(identical(once, twice));
  EXPECT_TRUE(once == twice);
  // The flag takes part in equality, so an embedded 7 differs from a plain 7.
  EXPECT_FALSE(once == Int(7));
}

TEST(Value, SignedAndBigIntegerOfOneNumberAreTwoValues) {
  Corvale s = Int(5), b = Big(5);
  EXPECT_EQ(s.kind(), ckSignedInteger);
  EXPECT_EQ(b.kind(), ckBigInteger);
  EXPECT_FALSE(s == b);
  // Both orders are tried, since a comparison that dispatches on its left operand could be right
  // in only one of them.
  EXPECT_FALSE(b == s);
}

// One value of every storage, so that assignment between any two is tried.
std::vector<Corvale> oneOfEach() {
  return {Corvale(),
          Emb(Bool(true)),
          F32(nanF(0x12345)),
          F64(-0.0),
          Int(-3),
          BigDec("-123456789012345678901234567890"),
          Str(std::string(100, 's')),  // past any short-string buffer
          Bytes(""),
          Sym("s"),
          Rec(Sym("r"), {Seq({Int(1)}), Str("f")}),
          Emb(Seq({RawDict({{Str("k"), Big(1)}})})),
          RawSet({Int(1), Int(1)}),
          RawDict({{Sym("a"), Rec(Sym("b"))}}),
          Corvale::embeddedValue()};
}

// Assignment replaces kind, payload and flag together; a copy shares nothing.
TEST(Value, AssignmentReplacesKindPayloadAndFlag) {
  const std::vector<Corvale> values = oneOfEach();
  // The 14 values give 196 pairs. Where i equals j the target is still a separate copy, so this is
  // not self-assignment.
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < values.size(); ++j) {
      SCOPED_TRACE(show(values[i]) + " := " + show(values[j]));
      Corvale target = values[i];
      target = values[j];
      EXPECT_TRUE(identical(target, values[j]));
      Corvale moveTarget = values[i];
      // The values are const and serve every round, so each move takes from a fresh copy.
      Corvale source = values[j];
      moveTarget = std::move(source);
      EXPECT_TRUE(identical(moveTarget, values[j]));
      EXPECT_TRUE(identical(source, Corvale()));  // moved from: the default, owning nothing
      Corvale constructed(values[j]);
      EXPECT_TRUE(identical(constructed, values[j]));
      Corvale moveConstructed(std::move(constructed));
      EXPECT_TRUE(identical(moveConstructed, values[j]));
      EXPECT_TRUE(identical(constructed, Corvale()));
    }
  }
}

TEST(Value, ChangingACopyLeavesTheOriginal) {
  const Corvale original = Seq({Seq({Str("inner")}), RawSet({Int(1)})});
  Corvale copy = original;
  // The three edits reach a nested text, a set's members and an inner flag, so sharing at any of
  // these levels would alter the original.
  copy.elements()[0].elements()[0].text() = "changed";
  incl(copy.elements()[1], Int(2));
  copy.elements()[0].setEmbedded(true);
  EXPECT_TRUE(identical(original, Seq({Seq({Str("inner")}), RawSet({Int(1)})})));
}

Corvale nestedSequences(int depth) {
  Corvale v = Int(0);
  for (int i = 0; i < depth; ++i) {
    // The vector is filled by push_back because an initializer list has const elements and would
    // copy v, recursing through the levels built so far and meeting the nesting bound.
    std::vector<Corvale> e;
    e.push_back(std::move(v));
    v = Seq(std::move(e));
  }
  return v;
}

// Follows first elements only, so every sequence on the way must be non-empty. [[0]] gives 2, and
// a value that is no sequence gives 0.
int depthOf(const Corvale* v) {
  int depth = 0;
  while (v->kind() == ckSequence) {
    v = &v->elements()[0];
    ++depth;
  }
  return depth;
}

// Values built by moves are not bounded by the depth guard of the walks;
// freeing them must still not exhaust the stack.
TEST(Value, FreeingAVeryDeepValueDoesNotRecurseAllTheWay) {
  Corvale deep = nestedSequences(1000000);
  EXPECT_EQ(depthOf(&deep), 1000000);
  std::vector<DictEntry> e;
  // With a dictionary on top, freeing has to pass from an entry's value into the chain of
  // sequences.
  e.push_back(DictEntry{Str("k"), std::move(deep)});
  Corvale holder = Corvale::dictionaryOfSorted(std::move(e));
  holder = Int(1);  // frees the whole chain
  EXPECT_TRUE(identical(holder, Int(1)));
}

// A copy recurses once per level, so it stops at the nesting bound.
TEST(Value, CopyingStopsAtTheNestingBound) {
  Corvale shallow = nestedSequences(kMaxDepth - 10);
  Corvale copy = shallow;
  EXPECT_EQ(depthOf(&copy), kMaxDepth - 10);
  // Building this is allowed, as it only moves; the copy below is what must throw.
  Corvale deep = nestedSequences(kMaxDepth + 10);
  EXPECT_THROW({ Corvale tooDeep = deep; }, NestingStop);
}

}  // namespace
}  // namespace corvale
