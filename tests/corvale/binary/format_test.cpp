// The table of the binary syntax: what every lead byte begins, the integer
// rules both ways at their edges, the three length readings on the inputs
// where they part, and the walk over scanned bytes seen from a visitor.
#include "corvale/binary/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/binary/walk.hpp"
#include "corvale/error.hpp"
#include "support/hex.hpp"

namespace corvale {
namespace {

using format::Form;
using test::bytesFromHex;

const unsigned char* ubytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Every byte value, by ranges written out as the format lists them.
TEST(BinaryFormat, ClassifiesEveryLeadByte) {
  struct Range {
    unsigned first, last;
    Form form;
    CorvaleKind kind;
  };
  const Range kRanges[] = {
      {0x00, 0x7F, Form::unused, ckEmbedded},       {0x80, 0x81, Form::boolean, ckBoolean},
      {0x82, 0x82, Form::float32, ckFloat},         {0x83, 0x83, Form::float64, ckDouble},
      {0x84, 0x84, Form::end, ckEmbedded},          {0x85, 0x85, Form::unused, ckEmbedded},
      {0x86, 0x86, Form::embeddedMark, ckEmbedded}, {0x87, 0x8F, Form::unused, ckEmbedded},
      {0x90, 0x9F, Form::small, ckSignedInteger},   {0xA0, 0xA7, Form::mediumSigned, ckSignedInteger},
      {0xA8, 0xAF, Form::mediumBig, ckBigInteger},  {0xB0, 0xB0, Form::big, ckBigInteger},
      {0xB1, 0xB1, Form::string, ckString},         {0xB2, 0xB2, Form::byteString, ckByteString},
      {0xB3, 0xB3, Form::symbol, ckSymbol},         {0xB4, 0xB4, Form::record, ckRecord},
      {0xB5, 0xB5, Form::sequence, ckSequence},     {0xB6, 0xB6, Form::set, ckSet},
      {0xB7, 0xB7, Form::dictionary, ckDictionary}, {0xB8, 0xFF, Form::unused, ckEmbedded},
  };
  unsigned next = 0;
  for (const Range& r : kRanges) {
    ASSERT_EQ(r.first, next) << "the ranges must cover every byte once";
    for (unsigned b = r.first; b <= r.last; ++b) {
      SCOPED_TRACE(b);
      EXPECT_EQ(format::formOf(static_cast<unsigned char>(b)), r.form);
      EXPECT_EQ(format::kindOf(format::formOf(static_cast<unsigned char>(b))), r.kind);
    }
    next = r.last + 1;
  }
  EXPECT_EQ(next, 256u);
  // The named leads are the ones the table gives their forms.
  EXPECT_EQ(format::formOf(format::kEnd), Form::end);
  EXPECT_EQ(format::formOf(format::kEmbeddedMark), Form::embeddedMark);
  EXPECT_EQ(format::formOf(format::kBig), Form::big);
  EXPECT_EQ(format::formOf(format::kDictionary), Form::dictionary);
}

TEST(BinaryFormat, SmallIntegersBothWays) {
  const struct {
    std::int64_t value;
    unsigned char lead;
  } kCases[] = {{0, 0x90}, {1, 0x91}, {12, 0x9C}, {-3, 0x9D}, {-2, 0x9E}, {-1, 0x9F}};
  for (const auto& c : kCases) {
    EXPECT_EQ(format::smallLead(c.value), c.lead) << c.value;
    EXPECT_EQ(format::smallValue(c.lead), c.value) << c.value;
  }
  for (std::int64_t v = -20; v <= 20; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(format::isSmall(v), v >= -3 && v <= 12);
    if (format::isSmall(v)) {
      EXPECT_EQ(format::formOf(format::smallLead(v)), Form::small);
      EXPECT_EQ(format::smallValue(format::smallLead(v)), v);
    }
  }
  for (unsigned lead = 0x90; lead <= 0x9F; ++lead) {
    const std::int64_t v = format::smallValue(static_cast<unsigned char>(lead));
    EXPECT_TRUE(format::isSmall(v)) << lead;
    EXPECT_EQ(format::smallLead(v), lead);
  }
}

TEST(BinaryFormat, MediumWidthsAtEveryBoundary) {
  for (std::size_t n = 1; n <= 16; ++n) {
    const unsigned char lead = format::mediumLead(n);
    EXPECT_EQ(lead, 0xA0 + n - 1);
    EXPECT_EQ(format::mediumWidth(lead), n);
    EXPECT_EQ(format::formOf(lead), n <= 8 ? Form::mediumSigned : Form::mediumBig) << n;
  }
  // The fewest bytes holding the value and its sign: the edges of each width.
  for (std::size_t n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    const std::int64_t max = n == 8 ? std::numeric_limits<std::int64_t>::max()
                                    : (std::int64_t(1) << (8 * n - 1)) - 1;
    const std::int64_t min = n == 8 ? std::numeric_limits<std::int64_t>::min() : -max - 1;
    EXPECT_EQ(format::signedWidth(max), n);
    EXPECT_EQ(format::signedWidth(min), n);
    if (n < 8) {
      EXPECT_EQ(format::signedWidth(max + 1), n + 1);
      EXPECT_EQ(format::signedWidth(min - 1), n + 1);
    }
  }
  EXPECT_EQ(format::signedWidth(0), 1u);
  EXPECT_EQ(format::signedWidth(-1), 1u);
}

TEST(BinaryFormat, SignedBytesAndLoads) {
  const struct {
    std::int64_t value;
    std::size_t width;
    const char* hex;
  } kCases[] = {
      {-4, 1, "FC"},
      {128, 2, "00 80"},
      {-129, 2, "FF 7F"},
      {std::numeric_limits<std::int64_t>::min(), 8, "80 00 00 00 00 00 00 00"},
      {-2, 10, "FF FF FF FF FF FF FF FF FF FE"},  // beyond eight bytes, the sign
      {5, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hex);
    std::string out;
    format::putSignedBytes(c.value, c.width, [&out](unsigned char b) { out.push_back(static_cast<char>(b)); });
    EXPECT_EQ(out, bytesFromHex(c.hex));
    if (c.width >= 1 && c.width <= 8) {
      EXPECT_EQ(format::signedAt(ubytes(out), c.width), c.value);
    }
  }
  const std::string f = bytesFromHex("7F C0 00 01 3F F8 00 00 00 00 00 00");
  unsigned char stored[8];
  format::storeFloat32(stored, format::float32At(ubytes(f)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), 4), f.substr(0, 4));  // a NaN, bits kept
  EXPECT_EQ(format::float64At(ubytes(f) + 4), 1.5);
  format::storeFloat64(stored, 1.5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), 8), f.substr(4));
}

// The one-load reading of a signed medium integer takes the eight bytes from
// its start: what lies past the number (here bytes of both signs) must not
// reach it, and with fewer than eight readable it must read as the byte loop
// does. Every width, at both edges of its range, around zero, and a pattern.
TEST(BinaryFormat, SignedLoadWithinTheBytesAgreesWithTheByteLoop) {
  for (std::size_t n = 1; n <= 8; ++n) {
    const std::int64_t max = n == 8 ? std::numeric_limits<std::int64_t>::max()
                                    : (std::int64_t(1) << (8 * n - 1)) - 1;
    const std::int64_t min = n == 8 ? std::numeric_limits<std::int64_t>::min() : -max - 1;
    for (const std::int64_t v : {min, min + 1, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, max - 1, max,
                                 static_cast<std::int64_t>(0x5A3C96E1F00FB44Bull >> (64 - 8 * n))}) {
      std::string bytes;  // big-endian two's complement, n bytes
      for (std::size_t i = n; i-- > 0;) bytes.push_back(static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i)));
      for (const char past : {'\x00', '\xFF', '\x80', '\x7F'}) {
        for (std::size_t after = 0; after <= 8; ++after) {
          SCOPED_TRACE(testing::Message() << "width " << n << ", value " << v << ", " << after << " bytes of "
                                          << int(static_cast<unsigned char>(past)) << " after it");
          const std::string block = bytes + std::string(after, past);
          const unsigned char* p = ubytes(block);
          EXPECT_EQ(format::signedAt(p, n, p + block.size()), v);
          EXPECT_EQ(format::signedAt(p, n), v);
        }
      }
    }
  }
}

// The three readings of a length, side by side: the lenient one of the
// reader, the validating one of the scan, and the one for scanned bytes
// (which must agree with the validating one wherever that one passes).
TEST(BinaryFormat, LengthReadingsOnTheirEdges) {
  const struct {
    const char* name;
    const char* hex;
    std::uint64_t lenient;
    std::size_t lenientTaken;
    std::optional<std::uint64_t> valid;  // none: refused
  } kCases[] = {
      {"empty", "", 0, 0, std::nullopt},
      {"zero", "00", 0, 1, 0},
      {"one group", "7F", 127, 1, 127},
      {"two groups", "AC 02", 300, 2, 300},
      {"needless zero groups", "80 80 00", 0, 3, 0},
      {"cut off", "80", 0, 1, std::nullopt},
      {"cut off after groups", "FF FF", 0x3FFF, 2, std::nullopt},
      {"nine groups, 2^63 - 1", "FF FF FF FF FF FF FF FF 7F", 0x7FFFFFFFFFFFFFFF, 9, 0x7FFFFFFFFFFFFFFF},
      {"nine groups with needless zeros", "81 80 80 80 80 80 80 80 00", 1, 9, 1},
      {"ten groups, 2^63", "80 80 80 80 80 80 80 80 80 01", 0x8000000000000000, 10, std::nullopt},
      {"ten groups of zero", "80 80 80 80 80 80 80 80 80 00", 0, 10, std::nullopt},
      // The eleventh group lands at shift 70, taken modulo 64.
      {"eleven groups", "80 80 80 80 80 80 80 80 80 80 01", 64, 11, std::nullopt},
      {"twelve groups: the reader stops at eleven", "FF FF FF FF FF FF FF FF FF FF FF 05",
       ~std::uint64_t(0), 11, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string in = bytesFromHex(c.hex);

    BinaryInput input(in);
    EXPECT_EQ(static_cast<std::uint64_t>(readVarint(input)), c.lenient);
    EXPECT_EQ(input.position(), c.lenientTaken);

    const unsigned char* p = ubytes(in);
    std::uint64_t len = 12345;
    const bool ok = format::readValidVarint(p, ubytes(in) + in.size(), len);
    EXPECT_EQ(ok, c.valid.has_value());
    EXPECT_LE(p, ubytes(in) + in.size());
    if (ok) {
      EXPECT_EQ(len, *c.valid);
      EXPECT_EQ(static_cast<std::size_t>(p - ubytes(in)), in.size());
      const unsigned char* q = ubytes(in);
      EXPECT_EQ(format::readScannedVarint(q), *c.valid);
      EXPECT_EQ(q, p);
    }
  }
}

TEST(BinaryFormat, VarintWritingIsTheReadersInverse) {
  const struct {
    std::uint64_t value;
    const char* hex;
  } kCases[] = {
      {0, "00"},
      {127, "7F"},
      {128, "80 01"},
      {300, "AC 02"},
      {16384, "80 80 01"},
      {0x7FFFFFFFFFFFFFFF, "FF FF FF FF FF FF FF FF 7F"},
      {~std::uint64_t(0), "FF FF FF FF FF FF FF FF FF 01"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hex);
    std::string out;
    format::putVarint(c.value, [&out](unsigned char b) { out.push_back(static_cast<char>(b)); });
    EXPECT_EQ(out, bytesFromHex(c.hex));
    BinaryInput in(out);
    EXPECT_EQ(static_cast<std::uint64_t>(readVarint(in)), c.value);
    StringSink sink;
    writeVarint(sink, static_cast<std::int64_t>(c.value));
    EXPECT_EQ(sink.str(), out);
  }
}

// A visitor that spells out what the walk hands it, into the walk's sink.
struct Recorder {
  static constexpr bool kChecked = true;
  static constexpr bool kStringKeys = false;
  static constexpr bool accepts(Form f) { return f != Form::record; }

  // Out of line: inlined with its literal texts, GCC warns of word copies
  // past them in branches those lengths never take.
  template <class Out>
  [[gnu::noinline]] static void note(Out& o, std::string_view what, std::string_view payload = {}) {
    o.write(what.data(), what.size());
    o.write(payload.data(), payload.size());
    o.put(' ');
  }
  static void embedded(SinkCursor& o) { note(o, "!"); }
  static void boolean(SinkCursor& o, bool b) { note(o, b ? "T" : "F"); }
  static void float32(SinkCursor& o, float f) { note(o, "f", std::to_string(f)); }
  static void float64(SinkCursor& o, double d) { note(o, "d", std::to_string(d)); }
  static void integer(SinkCursor& o, std::int64_t i) { note(o, std::to_string(i)); }
  static void bigInteger(SinkCursor& o, const unsigned char*, std::size_t n) { note(o, "big", std::to_string(n)); }
  static void string(SinkCursor& o, std::string_view s, const char*) { note(o, "s:", s); }
  static void byteString(SinkCursor& o, std::string_view s) { note(o, "b:", s); }
  static void symbol(SinkCursor& o, std::string_view s, const char*) { note(o, "y:", s); }
  static void open(SinkCursor& o, Form f) { note(o, f == Form::set ? "#{" : f == Form::dictionary ? "{" : "["); }
  static void separator(SinkCursor& o, Form) { note(o, ","); }
  static void keyEnd(SinkCursor& o) { note(o, ":"); }
  static void close(SinkCursor& o, Form) { note(o, "}"); }
  static void rebuilt(ByteSink& sink, Corvale&& v) { note(sink, "built", std::to_string(v.kind())); }
};

TEST(ScannedWalk, HandsEachFormToTheVisitor) {
  const struct {
    const char* hex;
    std::vector<std::size_t> rebuild;
    const char* log;  // nullptr: the walk refuses the bytes
  } kCases[] = {
      {"86 86 91", {}, "! 1 "},
      {"B5 80 81 9D A0 80 A7 80 00 00 00 00 00 00 00 84", {},
       "[ F , T , -3 , -128 , -9223372036854775808 } "},
      {"B5 A8 00 00 00 00 00 00 00 00 05 B0 01 07 84", {}, "[ big9 , big1 } "},
      {"B5 B1 01 61 B2 00 B3 01 78 84", {}, "[ s:a , b: , y:x } "},
      {"B7 91 B5 84 B1 00 92 84", {}, "{ 1 : [ } , s: : 2 } "},
      // A listed compound is built from its lead; offsets inside it pass with it.
      {"B5 B6 92 B6 91 84 91 84 B6 84 84", {1, 3}, "[ built10 , #{ } } "},
      {"B6 92 91 84", {0}, "built10 "},
      {"B5 84", {}, "[ } "},
      // Bytes the scan would not pass, and lists that do not fit them.
      {"B4 91 84", {}, nullptr},           // a form the visitor does not take
      {"B5 91", {}, nullptr},              // cut short
      {"B1 05 61", {}, nullptr},           // a length past the end
      {"84", {}, nullptr},                 // an end byte where a value begins
      {"86", {}, nullptr},                 // a mark before nothing
      {"B5 91 B6 84 84", {1}, nullptr},    // a listed offset that is no set
      {"B6 84", {3}, nullptr},             // a listed offset never met
      {"B1 80 80 80 80 80 80 80 80 80 00", {}, nullptr},  // a length of ten groups
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hex);
    const std::string in = bytesFromHex(c.hex);
    StringSink log;
    try {
      walkScanned<Recorder>(log, in, c.rebuild);
      ASSERT_NE(c.log, nullptr) << "walked as " << log.str();
      EXPECT_EQ(log.str(), c.log);
    } catch (const CorvaleError& e) {
      EXPECT_EQ(c.log, nullptr) << e.what();
      EXPECT_TRUE(std::string_view(e.what()).starts_with("assertion failed: ")) << e.what();
    }
  }
}

}  // namespace
}  // namespace corvale
