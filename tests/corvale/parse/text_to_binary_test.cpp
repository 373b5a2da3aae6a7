// The text syntax written straight into the binary syntax, against the built
// way (parseCorvale, then write): the same bytes for every document it takes,
// the same message for every document it rejects, nothing written for the
// documents it leaves to the built way, and only those left to it that need
// their value built.
#include "corvale/parse/text_to_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/text.hpp"
#include "support/hex.hpp"

namespace corvale {
namespace {

using test::bytesFromHex;
using test::hexOf;

// What one way made of a text: its bytes, or its failure's message.
struct Outcome {
  bool failed = false;
  std::string bytes;  // the encoding, or the message
  bool tookIt = true;  // the direct way wrote it, rather than leaving it
  bool wroteWhenLeaving = false;
};

Outcome built(std::string_view text) {
  Outcome o;
  try {
    StringSink sink;
    write(sink, parseCorvale(text));
    o.bytes = sink.str();
  } catch (const NestingStop& e) {
    o = {true, std::string("nesting: ") + e.what()};
  } catch (const CorvaleError& e) {
    o = {true, e.what()};
  }
  return o;
}

Outcome direct(std::string_view text) {
  Outcome o;
  try {
    StringSink sink;
    o.tookIt = encodeTextDirectly(sink, text);
    o.bytes = sink.str();
    if (!o.tookIt) o.wroteWhenLeaving = !o.bytes.empty();
  } catch (const NestingStop& e) {
    o = {true, std::string("nesting: ") + e.what()};
  } catch (const CorvaleError& e) {
    o = {true, e.what()};
  }
  return o;
}

std::string shown(std::string_view text) {
  return std::string(text.substr(0, 300)) + (text.size() > 300 ? "..." : "");
}

// The direct way agrees with the built one wherever it does not leave the
// text to it; returns whether it took the text.
bool expectSameAsBuilt(std::string_view text) {
  const Outcome b = built(text);
  const Outcome d = direct(text);
  EXPECT_FALSE(d.wroteWhenLeaving) << shown(text);
  if (!d.tookIt) return false;
  EXPECT_EQ(d.failed, b.failed) << shown(text) << "\n direct: " << hexOf(d.bytes) << "\n built: " << hexOf(b.bytes);
  if (d.failed || b.failed)
    EXPECT_EQ(d.bytes, b.bytes) << shown(text);
  else
    EXPECT_EQ(hexOf(d.bytes), hexOf(b.bytes)) << shown(text);
  return true;
}

// Sets and dictionaries take the built way until their members are put in
// order from their bytes.
constexpr bool kCollectionsDirect = true;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// --- which way each kind of document takes

// Annotations whose two values stay in text order take the direct way;
// those that leave an entry out of place (in a dictionary, under a mark, at
// the top) are left to the built way, and so is a compact form whose value
// holds a big integer below 2^63 where members are ordered (its bytes read
// back as a signed integer). Either way the bytes are the built way's.
TEST(TextToBinary, TakesWhatItCanAndLeavesTheRest) {
  const std::string bigFive = "#=#x\"A8 000000000000000000 05\"";
  const struct {
    const char* name;
    std::string text;
    bool direct;
  } cases[] = {
      {"annotation in a sequence", "[@a b]", true},
      {"annotation as a record's label", "<@x a>", true},
      {"annotations in a set", "#{@b a @d c}", kCollectionsDirect},
      {"annotations filling a pair each", "{@a b: @c d}", kCollectionsDirect},
      {"annotation shifting the pairs", "{a: @n 1}", false},
      {"annotation under a mark", "#!@a b", false},
      {"annotation at the top", "@a b", false},
      {"mark of a mark", "#!#! #!;c\n a", true},
      {"compact form", "[#=#[gQ==] #=#x\"B6 92 91 84\" #=#x\"86 91\"]", true},
      {"compact big integer in a sequence", "[" + bigFive + " 5]", true},
      {"compact big integer in a set", "#{" + bigFive + " 5}", false},
      {"compact big integer deep in a set member", "#{[1 [" + bigFive + "]] 5}", false},
      {"compact big integer as a dictionary key", "{" + bigFive + ": 1}", false},
      {"compact big integer as a dictionary value", "{1: " + bigFive + "}", kCollectionsDirect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expectSameAsBuilt(c.text), c.direct);
  }
}

// Texts that fail in the matcher or in an action fail the same way, with
// nothing written.
TEST(TextToBinary, RejectsWithTheBuiltWaysMessages) {
  const std::string texts[] = {
      "",
      "5 xyz",
      "[1 2",
      "[1 2 #{3 4} {a: [b c",
      "{a b}",
      "<>",
      "#!",
      "[@a]",
      "{a: @n}",
      "[9223372036854775808]",
      "#{1 2 -9223372036854775809}",
      "[#[AQ I=] 1]",
      "#=#x\"84\"",
      "[1 #=#x\"B5 91\"]",
      repeat("[", 255) + repeat("]", 255),
      repeat("#!", 510) + "a",
      repeat("#{", 340) + repeat("}", 340),
      "[|a| 1]",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(shown(t));
    EXPECT_TRUE(built(t).failed);
    // A set or dictionary before the failure may have sent it the built way.
    const bool took = expectSameAsBuilt(t);
    if (kCollectionsDirect || t.find('{') == std::string::npos) {
      EXPECT_TRUE(took);
    }
  }
}

// --- generated documents

// Documents of every form, nested, with the collections drawn from small
// pools so that members repeat, kinds mix, zeros of both signs and embedded
// twins meet, and keys repeat. Annotations and compact forms only where
// asked for.
class TextDocuments {
 public:
  TextDocuments(std::uint64_t seed, bool annotations, bool compacts)
      : rng_(seed), annotations_(annotations), compacts_(compacts) {}

  // Whether the last document holds a set or a dictionary.
  bool collections() const { return collections_; }

  std::string document() {
    collections_ = false;
    std::string out;
    if (chance(10)) out += ";lead\n";
    value(out, 0);
    if (chance(5)) out += " \n\t,";
    return out;
  }

 private:
  bool chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  template <class T, std::size_t N>
  const T& pickOf(const T (&items)[N]) {
    return items[pick(N)];
  }

  void space(std::string& out) {
    static const char* const kSpaces[] = {" ", " ", " ", ",", "\n", "\t", ", ", " ;note\n "};
    out += pickOf(kSpaces);
  }

  void value(std::string& out, int depth) {
    if (annotations_ && chance(4)) {
      out += '@';
      scalar(out);
      space(out);
      value(out, depth + 1);
      return;
    }
    if (depth < 7 && chance(depth == 0 ? 90 : 30)) {
      compound(out, depth);
      return;
    }
    if (compacts_ && chance(5)) {
      compact(out);
      return;
    }
    scalar(out);
  }

  void compound(std::string& out, int depth) {
    const std::size_t n = chance(15) ? 0 : 1 + pick(chance(10) ? 40 : 6);
    switch (pick(6)) {
      case 0:
        out += '<';
        scalar(out);
        for (std::size_t i = 0; i < n; ++i) {
          space(out);
          value(out, depth + 1);
        }
        out += '>';
        break;
      case 1:
        out += '[';
        elements(out, n, depth);
        out += ']';
        break;
      case 2:
      case 3:
        collections_ = true;
        out += "#{";
        elements(out, n, depth);
        out += '}';
        break;
      case 4:
        collections_ = true;
        out += '{';
        for (std::size_t i = 0; i < n; ++i) {
          if (i) space(out);
          value(out, depth + 1);
          out += chance(50) ? ": " : ":";
          value(out, depth + 1);
        }
        out += '}';
        break;
      default:
        out += "#!";
        if (chance(20)) out += "#!";
        value(out, depth + 1);
        break;
    }
  }

  void elements(std::string& out, std::size_t n, int depth) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i) space(out);
      value(out, depth + 1);
    }
  }

  // Few enough that collections meet the same values again.
  void scalar(std::string& out) {
    static const char* const kScalars[] = {
        "0", "1", "-1", "12", "13", "-3", "-4", "127", "128", "-128", "-129", "1000", "-0", "007",
        "9223372036854775807", "-9223372036854775808", "4294967296",
        "0.0", "-0.0", "1.5", "-1.5", "1e5", "2.5e-3", "0.1", "1e400", "-1e400", "1e-400", "123456.789",
        "0.0f", "-0.0f", "1.5f", "1e39f", "0.1f", "-2.5e1f",
        "#t", "#f",
        "\"\"", "\"a\"", "\"ab\"", "\"abc\"", "\"b\"", "\"a\\x41b\"", "\"q\\\"", "\"x\\ny\"", "\"\xC3\xA9\"",
        "\"a\\\\b\"", "\"long text that is longer than sixteen bytes\"", "\"long text that is shorter\"",
        "\"a\\x00\"", "\"a\\x00b\"",
        "#\"\"", "#\"ab\"", "#\"\\\"x\"", "#\"\\x41\"", "#x\"01 02\"", "#x\"\"", "#x\"ff\"", "#[AQI=]", "#[]",
        "#[A-_]", "#[gQ==]",
        "a", "b", "ab", "abc-1", "+1", ".5", "nan", "inf", "\xC3\xA9t\xC3\xA9", "true", "long-symbol-name-one",
        "long-symbol-name-two",
        "#!a", "#!1", "#!0.0",
    };
    out += pickOf(kScalars);
  }

  // Values the text has no literal for: NaNs, infinities of a float, big
  // integers on both sides of 2^63, members out of order, embedded values.
  void compact(std::string& out) {
    static const char* const kCompacts[] = {
        "83 7FF8000000000000", "83 FFF8000000000001", "82 7FC00000", "A8 000000000000000000 05",
        "A8 008000000000000000", "AF 7F FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "B0 11 00 80 000000000000000000000000000000",
        "B6 93 91 92 91 84", "B7 B3 01 62 91 B3 01 61 92 B3 01 62 93 84", "86 91", "86 86 B5 84", "A1 00 05",
        "B5 83 7FF8000000000000 90 84",
    };
    out += "#=#x\"";
    out += pickOf(kCompacts);
    out += '"';
  }

  std::mt19937_64 rng_;
  bool annotations_;
  bool compacts_;
  bool collections_ = false;
};

// Bytes flipped, cut, repeated and spliced: mostly rejected texts, and
// texts that fail part way through a compound.
std::string mutated(std::string text, std::mt19937_64& rng) {
  static const char kBytes[] = "[]{}<>#!@;:,\" \n\\x=f0.e-";
  const int edits = 1 + static_cast<int>(rng() % 3);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at = rng() % text.size();
    switch (rng() % 4) {
      case 0: text[at] = kBytes[rng() % (sizeof kBytes - 1)]; break;
      case 1: text.erase(at, 1 + rng() % 4); break;
      case 2: text.insert(at, 1, kBytes[rng() % (sizeof kBytes - 1)]); break;
      default: text = text.substr(0, at); break;
    }
  }
  return text;
}

TEST(TextToBinary, GeneratedDocumentsGiveTheBuiltBytes) {
  std::size_t taken = 0;
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    TextDocuments docs(seed, false, false);
    const std::string text = docs.document();
    SCOPED_TRACE(seed);
    // Without annotations and compact forms nothing needs the built value.
    const bool took = expectSameAsBuilt(text);
    if (!built(text).failed) {
      EXPECT_EQ(took, kCollectionsDirect || !docs.collections()) << shown(text);
      ++taken;
    }
  }
  // Most generated documents are accepted (the rest hold an integer out of
  // range), so the bytes were compared, not only messages.
  EXPECT_GT(taken, 2000u);
}

TEST(TextToBinary, GeneratedDocumentsWithAnnotationsAndCompactForms) {
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    TextDocuments docs(seed, true, true);
    SCOPED_TRACE(seed);
    expectSameAsBuilt(docs.document());
  }
}

TEST(TextToBinary, MutatedDocumentsFailOrSucceedAlike) {
  std::mt19937_64 rng(99);
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    TextDocuments docs(seed, seed % 2 == 0, seed % 3 == 0);
    const std::string text = mutated(docs.document(), rng);
    SCOPED_TRACE(seed);
    expectSameAsBuilt(text);
  }
}

// --- collections and nesting at their extremes

// Members of every kind, embedded ones among them, in no order.
std::string pickKind(int i) {
  const char* const kForms[] = {"%d", "%d.5", "%d.5f", "\"s%d\"", "sym%d", "#x\"0%d\"", "[%d x]", "<l %d>", "#!#f"};
  char text[32];
  std::snprintf(text, sizeof text, kForms[i % 9], i % 7);
  return text;
}

std::string joined(const std::vector<std::string>& items, const char* open, const char* close) {
  std::string out = open;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += items[i];
  }
  return out + close;
}

// Large sets and dictionaries in the arrival orders that sorting finds
// hardest, and members that are equal, or equal without being the same
// bytes, many times over; NaNs, which sort neither before nor after any
// number, among shuffled doubles; and a signed and a big integer of one
// number, which only a compact form can say and whose bytes are alike.
TEST(TextToBinary, HostileCollections) {
  std::mt19937_64 rng(7);
  std::vector<std::string> ascending, descending, shuffled, kinds, twins, zeros, keys, fewNaNs, halfNaNs, intKinds,
      nested;
  const std::string nan = "#=#x\"83 7FF8000000000000\"";
  for (int i = 0; i < 5000; ++i) {
    ascending.push_back(std::to_string(i - 2500));
    kinds.push_back(pickKind(i));
    twins.push_back(i % 2 ? "#!" + std::to_string(i % 7) : std::to_string(i % 7));
    zeros.push_back(i % 3 == 0 ? "0.0" : i % 3 == 1 ? "-0.0" : (i % 2 ? "0" : "-0.0f"));
    keys.push_back("\"key_" + std::to_string(i) + "\"");
    const std::string x = std::to_string(static_cast<int>(rng() % 2000000) - 1000000) + ".5";
    fewNaNs.push_back(rng() % 100 == 0 ? nan : x);
    halfNaNs.push_back(rng() % 2 ? nan : x);
    intKinds.push_back(i % 2 ? "1000000007" : "#=#x\"A8 00000000003B9ACA07\"");
    char member[64];
    std::snprintf(member, sizeof member, "[%d #{%d %d} {%d: x, 0: y}]", i % 5, i % 3, i % 4, i % 2);
    nested.push_back(member);
  }
  descending.assign(ascending.rbegin(), ascending.rend());
  shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  std::shuffle(keys.begin(), keys.end(), rng);
  std::shuffle(nested.begin(), nested.end(), rng);
  std::vector<std::string> equal(3000, "[1 {a: b}]");
  const struct {
    const char* name;
    const std::vector<std::string>& members;
    bool direct;
  } cases[] = {
      {"ascending", ascending, true},
      {"descending", descending, true},
      {"shuffled", shuffled, true},
      {"kinds", kinds, true},
      {"twins", twins, true},
      {"zeros", zeros, true},
      {"shuffled keys", keys, true},
      {"1% NaN", fewNaNs, true},
      {"50% NaN", halfNaNs, true},
      {"members holding collections", nested, true},
      {"equal", equal, true},
      // Bytes alike: the built way tells the two apart.
      {"signed and big of one number", intKinds, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expectSameAsBuilt(joined(c.members, "#{", "}")), c.direct);
    // Each member twice as a key, with a value telling the two apart: of
    // equal keys the first in the text keeps its value.
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i < c.members.size(); ++i) pairs.push_back(c.members[i] + ": " + std::to_string(i));
    for (std::size_t i = 0; i < c.members.size(); i += 3)
      pairs.push_back(c.members[i] + ": [" + std::to_string(i) + "]");
    std::shuffle(pairs.begin() + static_cast<std::ptrdiff_t>(c.members.size()), pairs.end(), rng);
    EXPECT_EQ(expectSameAsBuilt(joined(pairs, "{", "}")), c.direct);
    // Those pairs in a dictionary inside a set and a sequence.
    const std::string inner = joined(pairs, "{", "}");
    std::string outer = "#{[";
    outer.append(inner).append("] ").append(inner).append(" 1}");
    EXPECT_EQ(expectSameAsBuilt(outer), c.direct);
  }
}

// Sets of up to six members in every order of their arrival, from pools
// where the order is told by the shortcut (integers of every width and sign,
// texts of each kind that share prefixes, equal members) and where it is
// not (floats, marked members, big integers, compounds), alone and as
// members and keys of other collections.
TEST(TextToBinary, SmallSetsInEveryOrder) {
  const std::vector<std::vector<std::string>> pools = {
      {"-4", "12", "0", "-300", "1000000", "-9223372036854775808"},
      {"\"a\"", "\"ab\"", "a", "ab", "#\"a\"", "\"\""},
      {"1", "1", "\"x\"", "1", "\"x\""},
      {"7", "\"s\"", "3", "sym", "#\"b\"", "-1"},
      {"2", "1.5", "-1", "0.5f"},
      {"2", "#!1", "1", "#!#t"},
      {"5", "18446744073709551616", "-18446744073709551617", "4"},
      {"3", "[2]", "1", "{a: 1}"},
  };
  for (const auto& pool : pools) {
    std::vector<std::string> members = pool;
    std::sort(members.begin(), members.end());
    do {
      const std::string set = joined(members, "#{", "}");
      SCOPED_TRACE(set);
      EXPECT_TRUE(expectSameAsBuilt(set));
      EXPECT_TRUE(expectSameAsBuilt("[" + set + " #{" + set + " 0}]"));
      EXPECT_TRUE(expectSameAsBuilt("{" + set + ": 1, #{}: 2}"));
    } while (std::next_permutation(members.begin(), members.end()));
  }
  // More members than the few taken by insertion, in falling order.
  std::vector<std::string> nine;
  for (int i = 9; i > 0; --i) nine.push_back(std::to_string(i * 1000 - 5000));
  EXPECT_TRUE(expectSameAsBuilt(joined(nine, "#{", "}")));
  nine.pop_back();
  EXPECT_TRUE(expectSameAsBuilt(joined(nine, "#{", "}")));
}

// The deepest nesting the matcher takes of each compound, with sets and
// dictionaries at every level, and one level more.
TEST(TextToBinary, NestingUpToTheMatchersLimits) {
  const std::string texts[] = {
      repeat("[", 254) + repeat("]", 254),
      repeat("{a:", 253) + "{}" + repeat("}", 253),
      repeat("{", 253) + "{}" + repeat(":1}", 253),
      repeat("<a ", 339) + repeat(">", 339),
      repeat("#{", 339) + repeat("}", 339),
      repeat("#{2 ", 339) + "1" + repeat("}", 339),
      repeat("#!", 509) + "a",
      repeat("<", 1) + repeat("#!", 508) + "a>",
      repeat("#{#!", 250) + repeat("}", 250),
      repeat("[@a ", 203) + "[]" + repeat("]", 203),
      repeat("[", 255) + repeat("]", 255),
      repeat("#!", 510) + "a",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(shown(t));
    const bool collections = t.find('{') != std::string::npos;
    EXPECT_EQ(expectSameAsBuilt(t), kCollectionsDirect || !collections || direct(t).failed);
  }
}

// Known encodings: members in their order (not memcmp's, which puts -4
// after 12), the first of equal keys keeping its value and the last its key,
// one mark for marks in a row, escapes resolved, a compact form's value
// written as the writer writes it.
TEST(TextToBinary, EncodingsOfKnownTexts) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"<point 1 2>", "B4 B3 05 70 6F 69 6E 74 91 92 84"},
      {"#{3 1 2 1}", "B6 91 91 92 93 84"},
      {"{b: 1, a: 2, b: 3}", "B7 B3 01 61 92 B3 01 62 91 84"},
      {"{0.0: a, -0.0: b}", "B7 83 8000000000000000 B3 01 61 84"},
      {"#{-4 12}", "B6 A0 FC 9C 84"},
      {"#!#!1", "86 91"},
      {"#{#!1 1}", "B6 91 86 91 84"},
      {"\"a\\x41b\"", "B1 03 61 41 62"},
      {"#=#x\"B6 93 91 84\"", "B6 91 93 84"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hexOf(built(c.text).bytes), hexOf(bytesFromHex(c.bytes)));
    const Outcome d = direct(c.text);
    if (!kCollectionsDirect && c.text.find('{') != std::string::npos) continue;
    EXPECT_TRUE(d.tookIt);
    EXPECT_EQ(hexOf(d.bytes), hexOf(bytesFromHex(c.bytes)));
  }
}

}  // namespace
}  // namespace corvale
