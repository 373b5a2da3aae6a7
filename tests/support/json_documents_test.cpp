// The generated documents keep holding what makes the comparisons on them
// worth running, counted on the trees the JSON reader makes of them.
#include "support/json_documents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "corvale/binary/scan.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/stream.hpp"

namespace corvale {
namespace {

// Measures the generated JSON documents and fails when they lose the variety that tests built on
// them need. One Census is shared by the whole set: the test parses each document and hands its
// tree to count, which recurses through arrays and objects, adding to the fields and returning the
// depth. What parsing discards, such as escape spelling and whitespace, is searched for in the raw
// text instead. The minimums are checked only after the last document, so they apply to the set as
// a whole.
struct Census {
  std::size_t floats17 = 0;       // floats whose shortest text needs 17 digits
  std::size_t bigIntegers = 0;    // beyond 2^53 either way
  std::size_t longStrings = 0;    // longer than the reader's 8192-byte buffer
  std::size_t fourByteChars = 0;  // code points above U+FFFF
  std::size_t bigObjects = 0;     // more than 16 members
  std::size_t largestObject = 0;
  std::size_t sharedPrefixKeys = 0;  // keys whose first eight bytes another key of theirs has
  std::size_t numericKeys = 0;
  std::size_t longestNumberArray = 0;
  std::size_t trues = 0, falses = 0, nulls = 0;
  std::map<std::string, std::size_t, std::less<>> keyUses;

  // Counts the node and what it holds; returns its depth (a scalar's is 0).
  int count(const JsonNode& n) {
    int depth = 0;
    switch (n.kind()) {
      case JsonKind::jkNull: ++nulls; break;
      case JsonKind::jkBoolean: ++(n.asBool() ? trues : falses); break;
      case JsonKind::jkInteger:
        // Strict on both sides: 9007199254740992 itself is not counted, 9007199254740993 is.
        if (n.asInt() > (std::int64_t{1} << 53) || n.asInt() < -(std::int64_t{1} << 53))
          ++bigIntegers;
        break;
      case JsonKind::jkFloat: {
        char buf[32];
        // With no precision given, to_chars writes the shortest text that reads back as the same
        // double, at most 24 characters, so 32 are enough. It adds no terminator, hence the length
        // taken from ptr.
        std::string_view text(buf, std::to_chars(buf, buf + sizeof buf, n.asDouble()).ptr);
        // Exponent digits must not count as significant: 1.5e+300 is cut to 1.5, giving 2. Without
        // an 'e', find returns npos and the whole text stays.
        text = text.substr(0, text.find('e'));
        if (significantDigits(text) == 17) ++floats17;
        break;
      }
      case JsonKind::jkString: countString(n.text()); break;
      case JsonKind::jkArray: {
        // Stays true for an empty array, which is harmless as its size of 0 cannot raise the
        // maximum.
        bool numbers = true;
        for (const JsonNode& item : n.items()) {
          numbers =
              numbers && (item.kind() == JsonKind::jkInteger || item.kind() == JsonKind::jkFloat);
          depth = std::max(depth, count(item));
        }
        if (numbers) longestNumberArray = std::max(longestNumberArray, n.size());
        return depth + 1;
      }
      case JsonKind::jkObject: {
        largestObject = std::max(largestObject, n.size());
        if (n.size() > 16) ++bigObjects;
        std::map<std::string_view, std::size_t> prefixes;
        for (const JsonMember& m : n.members()) {
          const std::string_view key = m.key.text();
          // Shorter keys are tallied whole here and skipped in the second pass.
          ++prefixes[key.substr(0, 8)];
          // The empty check is needed because find_first_not_of also returns npos for an empty
          // key.
          if (!key.empty() && key.find_first_not_of("0123456789") == std::string_view::npos)
            ++numericKeys;
          // The map's transparent comparator lets a string_view be looked up directly, so a
          // std::string is built only for a key's first use.
          auto it = keyUses.find(key);
          if (it == keyUses.end()) it = keyUses.emplace(std::string(key), 0).first;
          ++it->second;
          countString(key);
          depth = std::max(depth, count(m.value));
        }
        // A second pass, since the tallies are complete only once every key has been seen.
        // "longitude" and "longitudinal" both start with "longitud", so that tally is 2 and both
        // keys count.
        for (const JsonMember& m : n.members())
          if (m.key.text().size() >= 8 && prefixes[m.key.text().substr(0, 8)] > 1)
            ++sharedPrefixKeys;
        return depth + 1;
      }
    }
    return 0;
  }

  void countString(std::string_view s) {
    // Bytes, not characters.
    if (s.size() > 8192) ++longStrings;
    // In valid UTF-8 only the lead byte of a four-byte sequence reaches 0xF0, so each such
    // character counts once. The cast matters where char is signed.
    fourByteChars += static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; }));
  }

  // Digits from the first nonzero one to the last nonzero one.
  static std::ptrdiff_t significantDigits(std::string_view mantissa) {
    std::string digits;
    for (char c : mantissa)
      if (c >= '0' && c <= '9') digits += c;
    // For "0.00120" the digits are 000120; the first nonzero is at index 3 and the last at 4,
    // giving 2.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    return static_cast<std::ptrdiff_t>(digits.find_last_not_of('0') - first + 1);
  }
};

TEST(GeneratedJsonDocuments, HoldWhatTheComparisonsRelyOn) {
  const std::vector<test::JsonDocument> docs = test::realWorldJsonDocuments();
  Census all;
  std::size_t backslashes = 0, surrogateEscapes = 0, nonAsciiBytes = 0, overWriterBlock = 0;
  int deepest = 0, deepestBelowTheScanDepth = 0;
  bool tabsAndCrLf = false, spaces = false;
  for (const auto& doc : docs) {
    SCOPED_TRACE(doc.name);
    const std::string_view text = doc.text;
    backslashes += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\'));
    // These prefixes cover the high surrogates D800 to DBFF in lowercase hex; low halves are not
    // matched, so a pair counts once.
    for (std::string_view lead : {"\\ud8", "\\ud9", "\\uda", "\\udb"})
      for (std::size_t at = text.find(lead); at != std::string_view::npos;
           at = text.find(lead, at + 1))
        ++surrogateEscapes;
    nonAsciiBytes += static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    if (text.size() > (std::size_t{1} << 17)) ++overWriterBlock;
    tabsAndCrLf = tabsAndCrLf || text.find("\r\n\t\t") != std::string_view::npos;
    spaces = spaces || text.find("\n        ") != std::string_view::npos;
    StringSource source(text);
    const int depth = all.count(readJsonDocument(source));
    deepest = std::max(deepest, depth);
    // Kept apart so that one extremely deep document cannot hide a lack of ordinary nesting in the
    // others.
    if (depth < kScanDepth) deepestBelowTheScanDepth = std::max(deepestBelowTheScanDepth, depth);
  }
  std::size_t mostUsedKey = 0;
  for (const auto& [key, uses] : all.keyUses) mostUsedKey = std::max(mostUsedKey, uses);

  // Floors rather than exact counts, so documents may gain content freely. EXPECT carries on after
  // a failure, so one run reports every shortfall.
  EXPECT_GE(all.floats17, 3000u);
  EXPECT_GE(all.bigIntegers, 300u);
  EXPECT_GE(all.longStrings, 3u);
  EXPECT_GE(all.fourByteChars, 5000u);
  EXPECT_GE(surrogateEscapes, 5000u);
  EXPECT_GE(backslashes, 30000u);
  EXPECT_GE(nonAsciiBytes, 100000u);
  EXPECT_GE(all.largestObject, 500u);
  EXPECT_GE(all.bigObjects, 300u);
  EXPECT_GE(all.sharedPrefixKeys, 1500u);
  EXPECT_GE(all.numericKeys, 300u);
  EXPECT_GE(mostUsedKey, 3000u);
  EXPECT_GE(all.longestNumberArray, 10000u);
  EXPECT_GE(all.trues, 500u);
  EXPECT_GE(all.falses, 500u);
  EXPECT_GE(all.nulls, 500u);
  EXPECT_GT(deepest, kScanDepth);
  EXPECT_GE(deepestBelowTheScanDepth, 12);
  EXPECT_GE(overWriterBlock, 5u);
  EXPECT_TRUE(tabsAndCrLf);
  EXPECT_TRUE(spaces);
}

}  // namespace
}  // namespace corvale
