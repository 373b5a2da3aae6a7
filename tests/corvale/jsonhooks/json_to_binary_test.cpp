// The encodings written straight from a JSON tree and straight from the JSON
// text against the value route (toCorvale, then the binary writer): the same
// bytes for the public corpora, the fuzz seeds and generated documents, plus
// the forms where a direct route has code of its own (key order, long
// strings, objects reordered in place or by a list of spans, failures).
#include "corvale/jsonhooks/json_to_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/stream.hpp"
#include "support/hex.hpp"
#include "support/json_documents.hpp"

namespace corvale {
namespace {

JsonNode readJson(std::string_view doc) {
  StringSource source(doc);
  return readJsonDocument(source);
}

std::string direct(const JsonNode& tree) {
  StringSink sink;
  writeJsonAsCorvale(sink, tree);
  return sink.str();
}

std::string viaValue(JsonNode&& tree) {
  StringSink sink;
  write(sink, toCorvale(std::move(tree)));
  return sink.str();
}

// The encoding straight from the text, read in pieces of `chunk` bytes, or
// "!" and the failure's message; a failure leaves the sink empty.
std::string fromText(std::string_view doc, std::size_t chunk = SIZE_MAX) {
  StringSource source(doc, chunk);
  StringSink sink;
  try {
    writeJsonTextAsCorvale(sink, source);
  } catch (const NestingStop&) {
    EXPECT_EQ(sink.str(), "");
    return "!nesting";
  } catch (const CorvaleError& e) {
    EXPECT_EQ(sink.str(), "");
    return std::string("!") + e.what();
  }
  return sink.str();
}

// The tree reader's outcome in fromText's terms.
std::string treeOutcome(std::string_view doc) {
  try {
    return direct(readJson(doc));
  } catch (const NestingStop&) {
    return "!nesting";
  } catch (const CorvaleError& e) {
    return std::string("!") + e.what();
  }
}

// All three routes on one document (the text read whole and in pieces);
// false when it does not read, in which case the text route fails alike.
bool sameBothWays(std::string_view doc, std::string* bytes = nullptr) {
  JsonNode tree;
  try {
    tree = readJson(doc);
  } catch (const NestingStop&) {
    EXPECT_EQ(fromText(doc), "!nesting");
    return false;
  } catch (const CorvaleError& e) {
    EXPECT_EQ(fromText(doc), std::string("!") + e.what());
    return false;
  }
  std::string once = direct(tree);
  EXPECT_EQ(test::hexOf(once), test::hexOf(viaValue(std::move(tree))));
  EXPECT_EQ(test::hexOf(fromText(doc)), test::hexOf(once));
  EXPECT_EQ(test::hexOf(fromText(doc, 7)), test::hexOf(once));
  if (bytes) *bytes = once;
  return true;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a folder through both routes; the number that read.
std::size_t compareFolder(const std::filesystem::path& dir) {
  std::size_t read = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    if (sameBothWays(slurp(entry.path()))) ++read;
  }
  return read;
}

// Bytes spelled out where the direct route decides the form itself: the
// symbols, integer widths, doubles and the byte order of keys, a key's first
// eight bytes shared or not, bytes of 0x80 and above after ASCII.
TEST(JsonToBinary, WritesTheseBytes) {
  const struct {
    const char* doc;
    const char* hex;
  } kCases[] = {
      {"true", "B3 04 74 72 75 65"},
      {"[null,false]", "B5 B3 04 6E 75 6C 6C B3 05 66 61 6C 73 65 84"},
      {R"({"b":1,"a":2})", "B7 B1 01 61 92 B1 01 62 91 84"},
      {"[12,13,-3,-4,255]", "B5 9C A0 0D 9D A0 FC A1 00 FF 84"},
      {"[9223372036854775807,-9223372036854775808]",
       "B5 A7 7F FF FF FF FF FF FF FF A7 80 00 00 00 00 00 00 00 84"},
      {"9223372036854775808", "B1 13 39 32 32 33 33 37 32 30 33 36 38 35 34 37 37 35 38 30 38"},
      {"[1.0,-0.0]", "B5 83 3F F0 00 00 00 00 00 00 83 80 00 00 00 00 00 00 00 84"},
      {"[{},[]]", "B5 B7 84 B5 84 84"},
      // Equal first eight bytes: the ninth decides, a proper prefix first.
      {R"({"abcdefghb":0,"abcdefgh":1,"abcdefgha":2})",
       "B7 B1 08 61 62 63 64 65 66 67 68 91 B1 09 61 62 63 64 65 66 67 68 61 92"
       " B1 09 61 62 63 64 65 66 67 68 62 90 84"},
      // A key with a zero byte sorts after its prefix, which pads with zeros.
      {"{\"a\\u0000\":0,\"a\":1}", "B7 B1 01 61 91 B1 02 61 00 90 84"},
      {"{\"\xC3\xA9\":0,\"z\":1}", "B7 B1 01 7A 91 B1 02 C3 A9 90 84"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.doc);
    std::string bytes;
    ASSERT_TRUE(sameBothWays(c.doc, &bytes));
    EXPECT_EQ(test::hexOf(bytes), test::hexOf(test::bytesFromHex(c.hex)));
  }
}

TEST(JsonToBinary, MatchesTheValueRouteOnThePublicCorpora) {
  // About half of the suite's files are accepted by this reader.
  EXPECT_GT(compareFolder(std::filesystem::path(CORVALE_TEST_DATA) / "jsontestsuite/test_parsing"),
            150u);
  EXPECT_GT(compareFolder(std::filesystem::path(CORVALE_SOURCE_DIR) / "fuzz/corpus/json_reader"),
            10u);
}

// Documents shaped like real-world ones, large and varied: every one reads.
TEST(JsonToBinary, MatchesTheValueRouteOnRealWorldShapedDocuments) {
  for (const test::JsonDocument& doc : test::realWorldJsonDocuments()) {
    SCOPED_TRACE(doc.name);
    EXPECT_TRUE(sameBothWays(doc.text));
  }
}

// Random documents: nested arrays and objects of up to forty members (past
// the point where sorting changes method), repeated keys, keys sharing long
// prefixes, integers at the form boundaries and beyond 64 bits, floats at the
// range edges, strings long enough to bypass the block.
std::string generate(std::mt19937_64& rng, int depth) {
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  static const char* const kScalars[] = {
      "0", "-3", "-4", "12", "13", "127", "128", "-129", "32767", "-32768", "2147483648",
      "9223372036854775807", "-9223372036854775808", "9223372036854775808",
      "-123456789012345678901234567890", "1e308", "1e309", "-1e309", "5e-324", "2e-324",
      "0e99999", "-0.0", "0.1", ".5", "-", "1e", "true", "false", "null", "\"\"",
      "\"caf\\u00e9 \\ud83d\\ude00\"",
  };
  static const char* const kKeys[] = {"a", "b", "", "abcdefgh", "abcdefghi", "abcdefgha",
                                      "key", "key2", "\\u0000", "\xC3\xA9", "zz"};
  std::size_t shape = depth > 5 ? 0 : pick(6);
  if (shape == 0 || shape == 1) {
    if (pick(200) == 0) return "\"" + std::string(5000 + pick(20000), 'x') + "\"";
    return kScalars[pick(std::size(kScalars))];
  }
  std::size_t n = pick(depth < 2 && pick(4) == 0 ? 41 : 5);
  std::string out = shape <= 3 ? "{" : "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    if (shape <= 3) {
      std::string key = kKeys[pick(std::size(kKeys))];
      if (pick(2)) key += std::to_string(pick(30));
      out += "\"" + key + "\":";
    }
    out += generate(rng, depth + 1);
  }
  return out + (shape <= 3 ? "}" : "]");
}

TEST(JsonToBinary, MatchesTheValueRouteOnGeneratedDocuments) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 400; ++i) {
    std::string doc = generate(rng, 0);
    SCOPED_TRACE(doc.size() < 300 ? doc : doc.substr(0, 300));
    ASSERT_TRUE(sameBothWays(doc));
  }
}

TEST(JsonToBinary, MatchesTheValueRouteNearTheNestingBound) {
  std::string doc = std::string(1990, '[') + R"({"k":[1,{"j":null}]})" + std::string(1990, ']');
  ASSERT_TRUE(sameBothWays(doc));
}

// Objects whose members come out of key order: moved in place while small,
// listed as spans in key order when large, when they hold a listed one, and
// once the bytes moved reach their bound (deep objects each of whose keys
// come last to first: every level moves everything nested in it). Repeated
// keys drop members, and lists inside dropped members are never written.
TEST(JsonToBinary, ReordersObjectsOfEverySizeAndDepth) {
  auto member = [](const std::string& key, const std::string& value) {
    std::string out = "\"";
    out.append(key).append("\":").append(value);
    return out;
  };
  auto reversed = [&](int n, const std::string& value) {
    std::string out = "{";
    for (int i = n - 1; i >= 0; --i) out += member("k" + std::to_string(i), value) + ",";
    out.back() = '}';
    return out;
  };
  const std::string filler(200, 'f');
  const std::string large = reversed(3000, "\"" + filler + "\"");  // far past a quarter MiB
  std::string deep = "1";
  for (int i = 0; i < 1500; ++i) {
    std::string level = "{";
    level.append(member("b", deep)).append(",").append(member("a", std::to_string(i))).append("}");
    deep = std::move(level);
  }
  std::string deepWide = "[";
  for (int i = 0; i < 40; ++i) deepWide += (i ? "," : "") + deep;
  deepWide += "]";
  const struct {
    const char* name;
    std::string doc;
  } kCases[] = {
      {"small, reversed", reversed(10, "[1,{\"y\":2,\"x\":3}]")},
      {"large, reversed", large},
      {"large in small in large", "{\"z\":" + large + ",\"a\":{\"q\":" + large + ",\"p\":1}}"},
      {"small with a large one inside", "{\"b\":" + large + ",\"a\":1}"},
      {"large in an array in a small one", "{\"b\":[0," + large + "],\"a\":1}"},
      {"deep, each level reversed", deep},
      {"many deep ones", deepWide},
      {"repeats in a large one", "{" + member("r", large) + "," + large.substr(1, large.size() - 2) + "," +
                                     member("r", "2") + "," + member("k7", "[]") + "}"},
      {"a listed one dropped as a repeat", "{\"b\":" + large + ",\"a\":1,\"b\":" + reversed(3, "0") + "}"},
      {"keys in order, large", "{\"a\":" + large + ",\"b\":" + large + "}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sameBothWays(c.doc));
  }
}

// Objects of three to five short keys whose shapes repeat, as an
// animation's frames do, take a remembered order too: shapes a NUL apart
// (alike in prefix, not in length), an order apart, with repeated keys,
// already in order, and of one size and first key taking turns in one place;
// each must come out as if sorted afresh.
TEST(JsonToBinary, OrdersSmallObjectsOfShortKeysByTheirShape) {
  const std::vector<std::string> kShapes = {
      R"({"rot":[0,1],"time":0.5,"scl":[1],"pos":[0]})",
      R"({"rot":1,"time":2,"scl":3})",
      R"({"rot":1,"time":2,"scl\u0000":3})",
      R"({"a":1,"a\u0000":2,"b":3})",
      R"({"a\u0000":1,"a":2,"b":3})",
      R"({"time":2,"rot":1,"scl":3})",
      R"({"rot":1,"rot":2,"a":3,"rot":4})",
      R"({"rot":{"y":1,"x":2,"w":3},"b":2,"a":3,"c":4,"e":5})",
      R"({"a":1,"b":2,"c":3,"d":4})",
      R"({"b":1,"a":2,"b":3})",
  };
  std::mt19937 rng(5);
  for (const bool turns : {false, true}) {
    SCOPED_TRACE(turns ? "shapes taking turns at random" : "each shape repeated in a run");
    std::string doc = "[";
    for (int i = 0; i < 400; ++i) {
      const std::size_t k = turns ? rng() % kShapes.size() : static_cast<std::size_t>(i / 37) % kShapes.size();
      doc += (i ? "," : "") + kShapes[k];
    }
    doc += "]";
    ASSERT_TRUE(sameBothWays(doc));
  }
}

// Objects of so many members that their keys are ordered by the dictionaries'
// radix sort: shuffled keys that tie in their first eight and sixteen bytes,
// bytes of 0x80 and above and NULs, repeats (the last value kept, the first
// place), keys already in order, and such objects placed after other bytes
// and inside one another; short members (moved in place) and long ones
// (written as a list of their spans).
TEST(JsonToBinary, OrdersObjectsOfManyKeysFromTheirEncodings) {
  const int n = static_cast<int>(kJsonKeysRadixOrdered) + 1000;
  std::mt19937_64 rng(11);
  auto keyOf = [](int i) {
    switch (i % 5) {
      case 0: return "k" + std::to_string(i);
      case 1: return "same_eight_" + std::to_string(i);        // ties in eight bytes
      case 2: return "same sixteen bytes" + std::to_string(i);  // and in sixteen
      case 3: return "\u00e9t\u00e9" + std::to_string(i);    // 0x80 and above
      default: return "nul\u0000" + std::to_string(i);
    }
  };
  auto object = [&](std::vector<int> ids, bool shuffle, const std::string& value, const std::string& pad = "") {
    if (shuffle) std::shuffle(ids.begin(), ids.end(), rng);
    std::string out = "{";
    for (std::size_t at = 0; at < ids.size(); ++at) {
      const int i = ids[at];
      const std::string plain = pad.empty() ? std::to_string(at) : "\"" + pad + std::to_string(at) + "\"";
      out += "\"" + keyOf(i) + "\":" + (i % 97 == 0 ? value : plain) + ",";
    }
    out.back() = '}';
    return out;
  };
  std::vector<int> ids(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) ids[static_cast<std::size_t>(i)] = i;
  std::vector<int> repeats = ids;
  for (int i = 0; i < n; i += 13) repeats.push_back(i);
  std::vector<int> sorted = ids;
  std::sort(sorted.begin(), sorted.end(), [&](int a, int b) { return keyOf(a) < keyOf(b); });
  const std::string inner = "{\"b\":1,\"a\":[2,{\"d\":3,\"c\":4}]}";
  const std::string shuffled = object(ids, true, inner);
  const struct {
    const char* name;
    std::string doc;
  } kCases[] = {
      {"shuffled", shuffled},
      {"shuffled with repeats", object(repeats, true, inner)},
      {"long members, shuffled with repeats", object(repeats, true, inner, std::string(40, 'v'))},
      {"long members beside short ones", "{\"z\":" + object(repeats, true, inner, std::string(40, 'v')) + ",\"a\":" +
                                             object(ids, true, "0") + "}"},
      {"in order", object(sorted, false, inner)},
      {"in order but for a repeat ahead", object(sorted, false, inner).insert(1, "\"" + keyOf(5) + "\":0,")},
      {"after other bytes", "[\"" + std::string(300, 'x') + "\"," + inner + "," + shuffled + "]"},
      {"in a small one", "{\"z\":" + shuffled + ",\"a\":" + object(repeats, true, "[]") + "}"},
      {"in one another", shuffled.substr(0, shuffled.size() - 1) + ",\"zz\":" + object(ids, true, "0") + "}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sameBothWays(c.doc));
  }
}

// Records of one shape in a row take the order found for the first; each
// row below is an array of objects that look alike up to some point: the
// same keys, then keys that differ only past their eighth byte, in length
// alone, by a repeat, in order, or in count; several shapes in turn.
TEST(JsonToBinary, OrdersRecordsOfOneShapeAndTheirNearTwins) {
  auto object = [](const std::vector<std::string>& keys, int value) {
    std::string out = "{";
    for (const std::string& k : keys) out += "\"" + k + "\":" + std::to_string(value++) + ",";
    out.back() = '}';
    return out;
  };
  const std::vector<std::string> base = {"name", "id", "score", "zeta", "alpha", "longer_key_a", "mid", "b",
                                         "longer_key_z", "ab", "ab\\u0000"};  // as spelled in JSON
  std::vector<std::vector<std::string>> twins;
  twins.push_back(base);
  auto vary = [&](std::size_t at, const std::string& key) {
    std::vector<std::string> t = base;
    t[at] = key;
    twins.push_back(t);
  };
  vary(5, "longer_key_b");  // past the eighth byte
  vary(5, "longer_key_");   // a length apart
  vary(5, "longer_key_aa");
  vary(6, "name");          // a repeat: the later value stays
  vary(0, "mid");           // a repeat the other way round
  vary(7, "a");             // an order apart
  std::vector<std::string> swapped = base;  // alike in their first eight bytes and length
  std::swap(swapped[5], swapped[8]);
  twins.push_back(swapped);
  std::vector<std::string> zeros = base;  // alike in their first eight bytes, zeros included
  std::swap(zeros[9], zeros[10]);
  twins.push_back(zeros);
  std::vector<std::string> longer = base;
  longer.push_back("c");
  twins.push_back(longer);
  std::vector<std::string> sorted = base;
  std::sort(sorted.begin(), sorted.end());
  twins.push_back(sorted);  // in order already
  std::string doc = "[";
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < twins.size(); ++i) {
      // Each shape twice in a row, and the shapes in turn.
      doc += object(twins[i], 10 * static_cast<int>(i)) + "," + object(twins[i], 7) + ",";
      doc += "{\"inner\":" + object(twins[(i + 1) % twins.size()], 3) + ",\"a\":" + object(base, 1) + "},";
    }
  }
  doc.back() = ']';
  ASSERT_TRUE(sameBothWays(doc));
}

// A document that does not read writes nothing, and fails with the tree
// reader's message, however far its encoding had come.
TEST(JsonToBinary, TheTextRouteFailsAsTheReaderDoesAndWritesNothing) {
  std::string big = "[";
  for (int i = 0; i < 20000; ++i) big += "{\"b\":" + std::to_string(i) + ",\"a\":\"text\"},";
  const std::string kDocs[] = {
      "", "[1,", "{\"a\" 1}", "[1 2]", "{\"b\":1,\"a\":2,}x", big, big + "}",
      big + "1]]", std::string(3000, '['), "[\"\\u12\"]",
  };
  for (const std::string& doc : kDocs) {
    SCOPED_TRACE(doc.substr(0, 40));
    const std::string expected = treeOutcome(doc);
    ASSERT_EQ(expected[0], '!');
    EXPECT_EQ(fromText(doc), expected);
    EXPECT_EQ(fromText(doc, 3), expected);
  }
}

// A tree made in code may be deeper than the reader allows.
TEST(JsonToBinary, DeeperTreesEndInTheNestingStop) {
  JsonNode deep = JsonNode::array(0);
  for (int i = 0; i < kMaxDepth + 5; ++i) {
    JsonNode outer = JsonNode::array(1);
    outer.items()[0] = std::move(deep);
    deep = std::move(outer);
  }
  StringSink sink;
  EXPECT_THROW(writeJsonAsCorvale(sink, deep), NestingStop);
}

// Refuses once a given number of bytes has been taken.
class RefusingSink : public ByteSink {
 public:
  explicit RefusingSink(std::size_t refuseAfter) : ByteSink(1024), refuseAfter_(refuseAfter) {}
  std::string taken;

 protected:
  void drain(const char* data, std::size_t n) override {
    if (taken.size() + n > refuseAfter_) throw CorvaleError("cannot write to stream");
    taken.append(data, n);
  }

 private:
  std::size_t refuseAfter_;
};

// A sink that fails part way keeps a prefix of the encoding, with the bytes
// before the failing write in it, and the failure reaches the caller.
TEST(JsonToBinary, ASinkThatFailsKeepsWhatCameBefore) {
  std::string doc = "[";
  for (int i = 0; i < 3000; ++i) doc += R"({"id":)" + std::to_string(i) + R"(,"s":"a string"},)";
  doc += "\"" + std::string(100000, 'y') + "\"]";
  JsonNode tree = readJson(doc);
  std::string whole = direct(tree);
  for (std::size_t refuseAfter : {std::size_t{0}, std::size_t{5000}, std::size_t{70000}}) {
    SCOPED_TRACE(refuseAfter);
    RefusingSink sink(refuseAfter);
    EXPECT_THROW(
        {
          writeJsonAsCorvale(sink, tree);
          sink.flush();
        },
        CorvaleError);
    EXPECT_LE(sink.taken.size(), refuseAfter);
    EXPECT_GT(sink.taken.size() + 10000, std::min(refuseAfter, whole.size()));
    EXPECT_EQ(sink.taken, whole.substr(0, sink.taken.size()));
  }
}

}  // namespace
}  // namespace corvale
