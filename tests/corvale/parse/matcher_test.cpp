// The hand-written matcher: acceptance, furthest failure, the actions and
// their order, the limits of its two stacks, and agreement with the
// table-driven reference engine on generated and mutated texts.
#include "corvale/parse/matcher.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "corvale/error.hpp"
#include "reference_peg.hpp"

namespace corvale {
namespace {

using testing::ReferencePeg;
using testing::ReferenceResult;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Records each action as the reference engine logs it, and keeps a shadow of
// the value stack as a list of start offsets, so that each compound's suffix
// (the entries above its mark) can be held against the entries that a scan
// by start offsets would select.
class LogActions {
 public:
  std::vector<std::string> log;
  std::vector<std::size_t> starts;
  // Entries that compound actions took, summed: the work of building them.
  std::size_t taken = 0;
  // The first compound whose suffix differs from the selection by starts.
  std::string mismatch;

  std::size_t height() const { return starts.size(); }

  void onRecord(std::size_t s, std::size_t mark) {
    // The label is the first entry from the bottom whose start is at or after s.
    std::size_t first = 0;
    while (first < starts.size() && starts[first] < s) ++first;
    compound("Record", s, mark, first);
  }
  void onSequence(std::size_t s, std::size_t mark) { compound("Sequence", s, mark, markAfter(s)); }
  void onSet(std::size_t s, std::size_t mark) { compound("Set", s, mark, markAfter(s)); }
  void onDictionary(std::size_t s, std::size_t mark) {
    // Pairs from the top while the key's start is at or after s.
    std::size_t top = starts.size();
    while (top >= 2 && starts[top - 2] >= s) top -= 2;
    std::size_t ours = starts.size() - (starts.size() - mark) / 2 * 2;
    if (top != ours) note("Dictionary", s);
    taken += starts.size() - ours;
    starts.resize(ours);
    starts.push_back(s);
    log.push_back("Dictionary@" + std::to_string(s));
  }
  void onEmbedded(std::size_t s) { replaceTop("Embedded", s); }
  void onCompact(std::size_t s) { replaceTop("Compact", s); }

  void onBoolean(std::size_t s, std::string_view t) { atom("Boolean", s, t); }
  void onFloat(std::size_t s, std::string_view t) { atom("Float", s, t); }
  void onDouble(std::size_t s, std::string_view t) { atom("Double", s, t); }
  void onSignedInteger(std::size_t s, std::string_view t) { atom("SignedInteger", s, t); }
  void onString(std::size_t s, std::string_view t) { atom("String", s, t); }
  void onRawBytes(std::size_t s, std::string_view t) { atom("RawBytes", s, t); }
  void onHexBytes(std::size_t s, std::string_view t) { atom("HexBytes", s, t); }
  void onBase64Bytes(std::size_t s, std::string_view t) { atom("Base64Bytes", s, t); }
  void onSymbol(std::size_t s, std::string_view t) { atom("Symbol", s, t); }

 private:
  // Where the entries start that a count of starts after s would remove
  // from the top.
  std::size_t markAfter(std::size_t s) const {
    std::size_t n = 0;
    for (std::size_t st : starts) n += st > s ? 1 : 0;
    return starts.size() - n;
  }
  void compound(const char* name, std::size_t s, std::size_t mark, std::size_t byStarts) {
    if (mark != byStarts) note(name, s);
    taken += starts.size() - mark;
    starts.resize(mark);
    starts.push_back(s);
    log.push_back(std::string(name) + "@" + std::to_string(s));
  }
  void replaceTop(const char* name, std::size_t s) {
    if (starts.empty()) note(name, s);
    else starts.back() = s;
    log.push_back(std::string(name) + "@" + std::to_string(s));
  }
  void atom(const char* name, std::size_t s, std::string_view t) {
    starts.push_back(s);
    log.push_back(std::string(name) + "@" + std::to_string(s) + ":" + std::string(t));
  }
  void note(const char* name, std::size_t s) {
    if (mismatch.empty()) mismatch = std::string(name) + "@" + std::to_string(s);
  }
};

// One run of the hand matcher in the reference engine's terms.
struct Outcome {
  bool success = false;
  std::size_t matchMax = 0;
  std::string error;
  std::vector<std::string> log;
  std::string mismatch;
  std::size_t taken = 0;
};

template <bool kFurthestFailure = true>
Outcome runMatcherAt(std::string_view text, int returnLimit, int backtrackLimit) {
  LogActions actions;
  Matcher<LogActions, kFurthestFailure> matcher(text, actions, returnLimit, backtrackLimit);
  Outcome out;
  try {
    MatchResult r = matcher.match();
    out.success = r.success;
    out.matchMax = r.matchMax;
  } catch (const CorvaleError& e) {
    out.error = e.what();
  }
  out.log = std::move(actions.log);
  out.mismatch = std::move(actions.mismatch);
  out.taken = actions.taken;
  return out;
}

template <int kReturn = kMatchStackLimit, int kBacktrack = kMatchStackLimit>
Outcome runMatcher(std::string_view text) {
  return runMatcherAt(text, kReturn, kBacktrack);
}

const ReferencePeg& reference() {
  static const ReferencePeg peg;
  return peg;
}

ReferenceResult runReference(std::string_view text, int returnLimit = 1024, int backtrackLimit = 1024) {
  return const_cast<ReferencePeg&>(reference()).match(text, returnLimit, backtrackLimit);
}

// The hand matcher and the reference agree on everything they report. The
// match position after an overflow is meaningless and not compared.
template <int kReturn, int kBacktrack>
void expectAgreement(std::string_view text) {
  Outcome ours = runMatcher<kReturn, kBacktrack>(text);
  ReferenceResult ref = runReference(text, kReturn, kBacktrack);
  SCOPED_TRACE(::testing::Message() << "limits " << kReturn << "/" << kBacktrack << ", text \""
                                    << std::string(text) << "\"");
  ASSERT_EQ(ours.error, ref.error);
  ASSERT_EQ(ours.log, ref.log);
  if (!ref.error.empty()) return;
  ASSERT_EQ(ours.success, ref.success);
  ASSERT_EQ(ours.matchMax, ref.matchMax);
  if (ours.success) {
    ASSERT_EQ(ours.mismatch, "");
  }
  // Without its furthest failure the matcher runs alike in all else.
  Outcome quick = runMatcherAt<false>(text, kReturn, kBacktrack);
  ASSERT_EQ(quick.error, ours.error);
  ASSERT_EQ(quick.log, ours.log);
  ASSERT_EQ(quick.success, ours.success);
  ASSERT_EQ(quick.mismatch, ours.mismatch);
  ASSERT_EQ(quick.taken, ours.taken);
  ASSERT_EQ(quick.matchMax, 0u);
}

void expectAgreementAtAllLimits(std::string_view text) {
  expectAgreement<1024, 1024>(text);
  // Small limits put the overflow of each stack at shallow nesting, and a
  // return stack larger than the backtrack stack makes the latter overflow
  // first, which the real limits never do.
  expectAgreement<40, 1024>(text);
  expectAgreement<4096, 30>(text);
  expectAgreement<17, 19>(text);
}

// --- acceptance, furthest failure and actions on hand-picked texts

// The texts the grammar's examples name, and tricky ones around them:
// accepted or not, and the furthest failure when not.
const struct {
  const char* name;
  std::string text;
  bool success;
  std::size_t matchMax;  // for rejected texts
} kMatches[] = {
    {"integer in spaces", " 1 ", true, 0},
    {"integer after line feed and tab, then comma", "\n\t1,", true, 0},
    {"empty", "", false, 0},
    {"spaces only", "   ", false, 3},
    {"two values", "1 2", false, 3},
    {"integer then a letter", "5x", false, 2},
    {"integer, space, symbol", "5 xyz", false, 3},
    {"unclosed sequence", "[1 2", false, 4},
    {"1f is an integer and a stray f", "1f", false, 2},
    {"lone minus", "-", false, 1},
    {"minus before a letter", "[-a]", false, 2},
    {"hash alone", "#", false, 1},
    {"#x without quote", "#x", false, 2},
    {"#y", "#y", false, 1},
    // Where a value is due at an ASCII byte, the symbol's !AsciiByte matched
    // that byte, which puts the furthest failure one past it.
    {"empty record", "<>", false, 2},
    {"dictionary without colon", "{a b}", false, 3},
    {"comment then value", ";z\n1", true, 0},
    {"comment with nothing after", "1;z\n", false, 2},
    {"comment before the closing bracket", "[1 ;z\n]", false, 7},
    {"comment without line feed", ";z", false, 2},
    {"form feed before a value", "\f1", false, 1},
    {"form feed inside brackets", "[\f1]", false, 2},
    {"string ends at the last quote", "\"a\\\"", true, 0},
    {"text after such a string", "\"a\\\"b\"", false, 5},
    {"string starting with two backslashes", "\"\\\\a\"", false, 2},
    {"two backslashes inside a string", "\"a\\\\b\"", true, 0},
    {"control byte in a string", "\"\x01\"", false, 1},
    {"0x7F and 0xFF in a string", "\"\x7F\xFF\"", true, 0},
    {"unterminated string", "\"abc", false, 4},
    {"space in a raw byte string", "#\" \"", false, 2},
    {"0x14 in a raw byte string", "#\"\x14\"", true, 0},
    {"single backslash escape in raw bytes", "#\"\\n\"", false, 3},
    {"double backslash escape in raw bytes", "#\"\\\\n\"", true, 0},
    {"unterminated raw bytes", "#\"ab", false, 4},
    {"hex digits not in pairs", "#x\"0 1\"", false, 4},
    {"odd hex digits", "#x\"012\"", false, 6},
    {"unterminated hex bytes", "#x\"0102", false, 7},
    {"both base64 alphabets", "#[A-_]", true, 0},
    {"unterminated base64", "#[AQ", false, 4},
    {"symbol with two-byte character", "a\xC3\xA9", true, 0},
    {"symbol then 0xFF", "a\xFF", false, 2},
    {"surrogate encoded in three bytes", "\xED\xA0\x80", true, 0},
    {"overlong C0 80", "\xC0\x80", false, 0},
    {"lead byte without continuation", "a\xE2\x82", false, 3},
    {"stray continuation byte", "\x80", false, 0},
    {"byte-order mark before a value", "\xEF\xBB\xBF[1]", false, 4},
    {"symbol then NUL", std::string("abc\0", 4), false, 4},
    {"annotation in a sequence", "[@a b]", true, 0},
    {"true followed by a symbol", "[#true]", true, 0},
    {"number cut after the point", "[1.]", true, 0},
    {"number cut after e", "[1.5e]", true, 0},
    // A bar starts the quoted-symbol alternative, whose run of characters
    // also takes the closing bar, so it never completes: the furthest
    // failure is where the run stopped.
    {"quoted symbol runs to the end", "|abc|", false, 5},
    {"quoted symbol in a sequence", "[|a| 1]", false, 7},
    {"quoted symbol stops before an escape", "[|a\\n b]", false, 5},
    {"quoted symbol stops at a bad byte", "|ab\xFFzz", false, 3},
};

TEST(Matcher, AcceptsDocumentsAndReportsTheFurthestFailure) {
  for (const auto& c : kMatches) {
    SCOPED_TRACE(c.name);
    Outcome r = runMatcher(c.text);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.success, c.success);
    if (!c.success) {
      EXPECT_EQ(r.matchMax, c.matchMax);
    }
    expectAgreementAtAllLimits(c.text);
  }
}

// Each action gets its rule's start and the text the rule hands over, and
// the compound's own action runs after those of its elements.
const struct {
  const char* name;
  std::string text;
  std::vector<std::string> log;
} kActionLogs[] = {
    {"values need no separator", "[1a]", {"SignedInteger@1:1", "Symbol@2:a", "Sequence@0"}},
    {"minus starts a number", "[1-2]", {"SignedInteger@1:1", "SignedInteger@2:-2", "Sequence@0"}},
    {"leading zero ends a number", "[01]", {"SignedInteger@1:0", "SignedInteger@2:1", "Sequence@0"}},
    {"only lowercase e is an exponent", "[1E5]", {"SignedInteger@1:1", "Symbol@2:E5", "Sequence@0"}},
    {"float text without its f", " 1.5e-3f", {"Float@1:1.5e-3"}},
    {"double", "-0.0", {"Double@0:-0.0"}},
    {"exponent without fraction", "1e5", {"Double@0:1e5"}},
    {"plus is a symbol", "[+1]", {"Symbol@1:+1", "Sequence@0"}},
    {"booleans back to back", "[#t#f]", {"Boolean@1:#t", "Boolean@3:#f", "Sequence@0"}},
    {"string with both quotes", "\"a\\\"", {"String@0:\"a\\\""}},
    {"raw bytes after the hash", "#\"ab\"", {"RawBytes@0:\"ab\""}},
    {"hex pairs without leading space", "#x\" 01 02, \"", {"HexBytes@0:01 02, "}},
    {"base64 symbols without leading space", "#[ AQ I= ]", {"Base64Bytes@0:AQ I= "}},
    {"record: label then fields", "<a 1>", {"Symbol@1:a", "SignedInteger@3:1", "Record@0"}},
    {"dictionary", "{a:1}", {"Symbol@1:a", "SignedInteger@3:1", "Dictionary@0"}},
    {"set", "#{x}", {"Symbol@2:x", "Set@0"}},
    {"embedded twice", "#!#!a", {"Symbol@4:a", "Embedded@2", "Embedded@0"}},
    {"compact", "#= #x\"81\"", {"HexBytes@3:81", "Compact@0"}},
    {"annotation has no action", "[@a b]", {"Symbol@2:a", "Symbol@4:b", "Sequence@0"}},
    {"comment belongs to the value", "[;c\n1]", {"SignedInteger@4:1", "Sequence@0"}},
    // An action runs as soon as its rule matches, even in a text that is
    // rejected afterwards.
    {"actions before a rejection", "[1 2", {"SignedInteger@1:1", "SignedInteger@3:2"}},
};

TEST(Matcher, RunsEachActionWhenItsRuleMatches) {
  for (const auto& c : kActionLogs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runMatcher(c.text).log, c.log);
    EXPECT_EQ(runReference(c.text).log, c.log);
  }
}

// A number cut at every position, and a string, byte string or symbol cut
// at every position: each prefix is accepted, or rejected at the same
// furthest failure as the reference engine.
TEST(Matcher, PrefixesOfTokensAgreeWithTheReference) {
  const std::string tokens[] = {
      "-12.50e+07f", "0.5e-3", "-0e5f",      "\"ab\\\\c\\\"",    "#\"a\\\"\\x4F\\\\u00e9\"",
      "#x\" 0a, FF \"", "#[ AQ== ]", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", "|a\\u0041\\|b|",
      "<a #!{k: #{1}} [@x y]>", "#=#[gQ==]", "[;c\n1 ;d\n2]",
  };
  for (const std::string& t : tokens)
    for (std::size_t n = 0; n <= t.size(); ++n) {
      std::string cut = t.substr(0, n);
      expectAgreementAtAllLimits(cut);
      expectAgreementAtAllLimits("[" + cut + "]");
      expectAgreementAtAllLimits("<a " + cut + " b>");
    }
}

// The run of a string's characters is found sixteen bytes at a time with
// the text writer's escape test; the two byte sets must be one, and a run
// that stops anywhere in or beyond a block must stop where a byte-wise run
// does, with the same furthest failure.
TEST(Matcher, StringCharactersAreTheBytesTheWriterLeavesUnescaped) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(grammar::inClass(static_cast<std::uint8_t>(b), grammar::kStringChar),
              !detail::needsEscape(static_cast<unsigned char>(b)));
  }
}

TEST(Matcher, StringRunsStopWhereTheReferenceDoesAcrossBlocks) {
  const std::string stoppers[] = {"\"", "\\", "\\\"", std::string(1, '\x1F'), std::string(1, '\0'),
                                  "\n", ""};
  for (std::size_t k = 0; k <= 40; ++k)
    for (const std::string& stop : stoppers) {
      const std::string body(k, 'x');
      const std::string texts[] = {"\"" + body + stop, "\"" + body + stop + "\"", "[\"" + body + stop + "\xC3\xA9\"]",
                                   "\"\\" + body + stop + body + "\""};
      for (const std::string& t : texts) expectAgreement<kMatchStackLimit, kMatchStackLimit>(t);
    }
}

// --- the limits of the two stacks

std::string nested(std::string_view open, std::string_view inner, std::string_view close, int levels) {
  return repeat(open, levels) + std::string(inner) + repeat(close, levels);
}

const std::string kReturnOverflow = "return stack overflow, depth>1024";
const std::string kBacktrackOverflow = "backtrace stack overflow, depth>1024";

// The deepest documents that still match, and one level more.
const struct {
  const char* name;
  std::string deepest;
  std::string tooDeep;
} kDepths[] = {
    {"sequences", nested("[", "", "]", 254), nested("[", "", "]", 255)},
    {"dictionaries as values", nested("{a:", "{}", "}", 253), nested("{a:", "{}", "}", 254)},
    {"dictionaries as keys", nested("{", "{}", ":1}", 253), nested("{", "{}", ":1}", 254)},
    {"records", nested("<a ", "", ">", 339), nested("<a ", "", ">", 340)},
    {"sets", nested("#{", "", "}", 339), nested("#{", "", "}", 340)},
    {"embeddings", repeat("#!", 509) + "a", repeat("#!", 510) + "a"},
    // The document's own Value holds a return entry, the start rule none: a
    // record around 508 embeddings still fits.
    {"embeddings in a record", "<" + repeat("#!", 508) + "a>", "<" + repeat("#!", 509) + "a>"},
    {"annotated sequences", nested("[@a ", "[]", "]", 203), nested("[@a ", "[]", "]", 204)},
};

TEST(Matcher, NestingStopsAtTheReturnStackLimit) {
  for (const auto& c : kDepths) {
    SCOPED_TRACE(c.name);
    Outcome ok = runMatcher(c.deepest);
    EXPECT_EQ(ok.error, "");
    EXPECT_TRUE(ok.success);
    Outcome over = runMatcher(c.tooDeep);
    EXPECT_EQ(over.error, kReturnOverflow);
    expectAgreement<1024, 1024>(c.deepest);
    expectAgreement<1024, 1024>(c.tooDeep);
  }
}

TEST(Matcher, CommentsTakeNoStackEntries) {
  const std::string comment = ";note\n";
  // A comment before each level, and a long run of them before the innermost.
  std::string text = repeat(comment + "[", 254) + repeat(comment, 5000) + "1" + repeat("]", 254);
  Outcome r = runMatcher(text);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(runMatcher(repeat(comment, 100000) + "1").log, std::vector<std::string>{"SignedInteger@600000:1"});
  EXPECT_EQ(runMatcher(repeat(comment + "[", 255) + repeat("]", 255)).error, kReturnOverflow);
}

TEST(Matcher, BacktrackStackHasItsOwnLimitAndMessage) {
  // With room on the return stack, nesting meets the backtrack stack's
  // limit, whose message names it. The document's Value holds no backtrack
  // entry, so one level more fits than on the return stack.
  Outcome deepest = runMatcher<8192, 1024>(nested("[", "", "]", 255));
  EXPECT_EQ(deepest.error, "");
  EXPECT_TRUE(deepest.success);
  Outcome r = runMatcher<8192, 1024>(nested("[", "", "]", 256));
  EXPECT_EQ(r.error, kBacktrackOverflow);
  Outcome records = runMatcher<8192, 1024>(nested("<a ", "", ">", 340));
  EXPECT_TRUE(records.success);
  records = runMatcher<8192, 1024>(nested("<a ", "", ">", 341));
  EXPECT_EQ(records.error, kBacktrackOverflow);
  EXPECT_EQ(runReference(nested("[", "", "]", 256), 8192, 1024).error, kBacktrackOverflow);
}

// Every limit of either stack from 1 upwards, with the other stack out of
// the way, puts the overflow at each push in turn; equal and neighbouring
// limits decide which stack overflows first. Wherever the matcher takes a
// shortcut past alternatives, the entries those alternatives would have
// pushed must still overflow where and as the reference's do.
template <int... kLimits>
void expectAgreementAtEachSmallLimit(std::string_view text, std::integer_sequence<int, kLimits...>) {
  (expectAgreement<kLimits + 1, 4096>(text), ...);
  (expectAgreement<4096, kLimits + 1>(text), ...);
  (expectAgreement<kLimits + 1, kLimits + 1>(text), ...);
  (expectAgreement<kLimits + 2, kLimits + 1>(text), ...);
  (expectAgreement<kLimits + 1, kLimits + 2>(text), ...);
}

TEST(Matcher, OverflowsWhereTheReferenceDoesAtEverySmallLimit) {
  const std::string texts[] = {
      "[1 -2.5e3 0.5f [#t \"s\" #x\"01\"] {a:1.5f} <r 0> #{x} #!y @a 3 ;c\n4]",
      "{1:[2.5 -3e-2] \"k\":#[AQ==] #t:<a #f>}",
      "<p [0.25 1e5 -0 7] #{-1.5 2} #=#x\"81\">",
      "[[[1.5] [2.5e1]] [[-3] [x]]]",
      "[|q| 1]",
      "#!#!@a [1 2.5]",
      "[1 2.5",
      "{a:1 b}",
      "[@a ;c\n[b] {k:@x ;d\n<y>} #{@1 ]} <@#t ;e\n>",
      "{[1]:#{2} #{3}:[4] #t:#x\"\" -:+ |z}",
  };
  for (const std::string& t : texts) {
    expectAgreementAtEachSmallLimit(t, std::make_integer_sequence<int, 40>{});
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Elements of every kind of first byte, with and without whitespace before
// them, in each compound and cut at every byte: where an element goes
// straight to Atom or Collection, the entries, failed tests and actions are
// Value's own, at every small limit.
TEST(Matcher, ElementsAgreeWithTheReferenceAtEverySmallLimit) {
  const std::string elements[] = {
      "-1.5e3f", "7", "\"s\"", "sym", "#t", "#[AQ==]", "#x\"01\"", "#\"a\"", "#y", "#{1}",
      "#!a", "#=#x\"81\"", "[1 [2]]", "{a: {b: 1}}", "<l  2>", "@a b", ";c\n3", "]", "",
      // Strings and symbols are matched in one pass where their entries fit:
      // backslashes where the grammar takes them and where it does not,
      // symbols that start with punctuation or end in a byte from 0x80 up.
      "\"a\\\\b\\\"", "\"\\\"", "\"\\\\x\"", "\"\x01\"", "+x-1.", "ab\xC3\xA9", "a\xFF",
      // So are booleans and base64 byte strings after "#", records after
      // "<", and bytes that begin no atom fail there at once.
      "#f", "#[ A Q= ]", "#[A\x01]", "<a #t>", "<>", ">", ":", "}", "\x7F",
  };
  for (const std::string& e : elements) {
    for (std::size_t n = 0; n <= e.size(); ++n) {
      const std::string cut = e.substr(0, n);
      // A dictionary's colon is taken at once right after its key, and the
      // whitespace after the colon with the value's own: with and without
      // whitespace on either side of it.
      for (const std::string& t : {"[" + cut + " 1]", "<a  " + cut + ">", "{k:" + cut + "}", "{" + cut + ":1}",
                                   "{k : " + cut + "}", "{k:\n " + cut + " }", "{" + cut + " :1}",
                                   "{" + cut + ": 1 }", "#{ " + cut + "}"}) {
        expectAgreementAtEachSmallLimit(t, std::make_integer_sequence<int, 24>{});
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// --- compound actions take their own suffix of the stack

TEST(Matcher, CompoundActionsTakeOnlyTheirOwnEntries) {
  // [[0] [1] ... [n-1]]: every inner sequence takes its one element and the
  // outer one its n members, so the work is 2n entries, not the n*n of a
  // scan from the bottom for each action.
  const int n = 20000;
  std::string text = "[";
  for (int i = 0; i < n; ++i) {
    text += '[';
    text += std::to_string(i);
    text += "] ";
  }
  text += "]";
  Outcome r = runMatcher(text);
  ASSERT_TRUE(r.success);
  EXPECT_EQ(r.taken, static_cast<std::size_t>(2 * n));
  EXPECT_EQ(r.mismatch, "");

  // An embedded value takes the start of its "#!", which lies before the
  // annotation entry beneath it: starts on the stack are not sorted, and the
  // suffix still selects what a scan by starts would.
  for (std::string t : {"[#!@a b c]", "<#!@a b c>", "{#!@a b: c}", "#{[#!@a b] #!#!@c d}"}) {
    SCOPED_TRACE(t);
    Outcome o = runMatcher(t);
    EXPECT_TRUE(o.success);
    EXPECT_EQ(o.mismatch, "");
  }
}

// --- agreement with the reference on generated and mutated texts

// Random documents from the grammar, with all the forms of whitespace,
// comments and annotations, nesting kept shallow.
class TextGenerator {
 public:
  explicit TextGenerator(std::uint32_t seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    value(out, 0);
    space(out);
    return out;
  }

  // Sequences of numbers nested a few levels, as coordinate and mesh files
  // hold them, numbers of every shape the number rules can meet (and some
  // that stop short), separated by whitespace or by nothing.
  std::string numberDocument() {
    std::string out;
    numbers(out, 0);
    space(out);
    return out;
  }

  // The text with a few random edits: bytes deleted, inserted, replaced,
  // duplicated or the tail cut.
  std::string mutate(std::string text) {
    int edits = 1 + pick(3);
    for (int i = 0; i < edits; ++i) {
      std::size_t at = text.empty() ? 0 : static_cast<std::size_t>(pick(static_cast<int>(text.size())));
      switch (pick(5)) {
        case 0:
          if (!text.empty()) text.erase(at, 1);
          break;
        case 1: text.insert(at, 1, interestingByte()); break;
        case 2:
          if (!text.empty()) text[at] = interestingByte();
          break;
        case 3:
          if (!text.empty()) text.insert(at, text.substr(at, 1 + static_cast<std::size_t>(pick(6))));
          break;
        default: text.resize(at); break;
      }
    }
    return text;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  char interestingByte() {
    static const char kBytes[] = "[]{}<>#!=@;:\"\\|xfte.-+0159aZ_ ,\n\t\r\f";
    if (pick(8) == 0) return static_cast<char>(pick(256));
    return kBytes[pick(sizeof kBytes - 1)];
  }

  void space(std::string& out) {
    static const char* kSpaces[] = {"", "", "", " ", ",", "\n", "\t", "\r", " , "};
    out += kSpaces[pick(9)];
  }

  void value(std::string& out, int depth) {
    space(out);
    int r = pick(depth > 4 ? 12 : 20);
    if (r == 0 && depth < 6) {
      out += "@";
      value(out, depth + 1);
      value(out, depth + 1);
      return;
    }
    if (r == 1) {
      out += ";";
      out += pick(2) ? "note" : "";
      out += "\n";
      value(out, depth);
      return;
    }
    if (r < 12) {
      atom(out);
      return;
    }
    switch (r) {
      case 12:
      case 13: elements(out, "[", "]", depth); return;
      case 14: elements(out, "#{", "}", depth); return;
      case 15:
        out += "<";
        value(out, depth + 1);
        elements(out, "", ">", depth);
        return;
      case 16:
        out += "{";
        space(out);
        for (int i = pick(3); i > 0; --i) {
          value(out, depth + 1);
          space(out);
          out += ":";
          space(out);
          value(out, depth + 1);
          space(out);
        }
        out += "}";
        return;
      case 17:
        out += "#!";
        value(out, depth + 1);
        return;
      case 18:
        out += "#=";
        space(out);
        out += pick(2) ? "#x\"81\"" : "#[tQFhhA==]";
        return;
      default: atom(out); return;
    }
  }

  void numbers(std::string& out, int depth) {
    out += "[";
    for (int i = pick(6); i > 0; --i) {
      space(out);
      if (depth < 3 && pick(3) == 0) numbers(out, depth + 1);
      else number(out);
    }
    space(out);
    out += "]";
  }

  void digits(std::string& out, int most) {
    for (int i = pick(most + 1); i > 0; --i) out += static_cast<char>('0' + pick(10));
  }

  // "-"? integer ( "." digits )? ( "e" sign? digits )? "f"?, each part
  // possibly empty or cut, then maybe a byte that could carry on a token.
  void number(std::string& out) {
    if (pick(3) == 0) out += '-';
    if (pick(4) == 0) {
      out += '0';
    } else {
      out += static_cast<char>('1' + pick(9));
      digits(out, 3);
    }
    if (pick(3) != 0) {
      out += '.';
      digits(out, pick(5) == 0 ? 0 : 17);
    }
    if (pick(3) == 0) {
      out += 'e';
      static const char* kSigns[] = {"", "", "+", "-", "E", "--"};
      out += kSigns[pick(6)];
      digits(out, 3);
    }
    if (pick(6) == 0) out += 'f';
    static const char* kAfter[] = {"", "", "", "", "", "f", "e", ".", "x", "-", "0"};
    out += kAfter[pick(11)];
  }

  void elements(std::string& out, const char* open, const char* close, int depth) {
    out += open;
    space(out);
    for (int i = pick(4); i > 0; --i) {
      value(out, depth + 1);
      space(out);
    }
    out += close;
  }

  void atom(std::string& out) {
    static const char* kAtoms[] = {
        "#t", "#f", "0", "-0", "42", "-7", "1.5", "-0.25e3", "1e-5f", "2.5f", "3e+2", "1.", "1e", "01",
        "\"\"", "\"abc\"", "\"a\\\"", "\"\\x41\\n\"", "\"\xC3\xA9\"", "#\"raw\"", "#\"\\\"\\x41\\\\n\"",
        "#x\"\"", "#x\" 0a ff \"", "#[]", "#[AQI=]", "#[ A-_ ]", "a", "Sym-1", "+", ".5", "...", "=",
        "\xE2\x82\xAC", ("a\xC3\xA9" "b"), "nan", "inff", "#true", "|q|", "x1y2",
    };
    out += kAtoms[pick(sizeof kAtoms / sizeof kAtoms[0])];
  }

  std::mt19937 rng_;
};

TEST(Matcher, AgreesWithTheReferenceOnGeneratedTexts) {
  TextGenerator gen(20260101);
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string doc = gen.document();
    Outcome ours = runMatcher(doc);
    accepted += ours.success ? 1 : 0;
    expectAgreementAtAllLimits(doc);
    for (int m = 0; m < 3; ++m) expectAgreementAtAllLimits(gen.mutate(doc));
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The generator is meant to produce mostly documents: a change that made it
  // produce only rejections would hollow out the comparison.
  EXPECT_GT(accepted, 1000);
}

TEST(Matcher, AgreesWithTheReferenceOnNumberHeavyTexts) {
  TextGenerator gen(4);
  int accepted = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string doc = gen.numberDocument();
    Outcome ours = runMatcher(doc);
    accepted += ours.success ? 1 : 0;
    expectAgreementAtAllLimits(doc);
    for (int m = 0; m < 3; ++m) expectAgreementAtAllLimits(gen.mutate(doc));
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Cut numbers reject their document; most must still be accepted.
  EXPECT_GT(accepted, 500);
}

TEST(Matcher, AgreesWithTheReferenceOnRandomBytes) {
  std::mt19937 rng(7);
  const std::string alphabet = "[]{}<>#!=@;:\"\\|xfte.-+0a ,\n\x80\xC3\xA9\xFF";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    int n = std::uniform_int_distribution<int>(0, 14)(rng);
    for (int k = 0; k < n; ++k)
      text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    expectAgreement<1024, 1024>(text);
    expectAgreement<17, 19>(text);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace corvale
