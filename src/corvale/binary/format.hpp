// The binary syntax as one table: its lead bytes and what each one begins,
// the integer forms both ways, the marks, the fixed-size loads and the length
// readers. Every reader, scanner, writer and direct writer of the syntax
// takes its bytes and rules from here and from nowhere else.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvale/value.hpp"

namespace corvale::format {

// ---------------------------------------------------------------- lead bytes

inline constexpr unsigned char kFalse = 0x80;
inline constexpr unsigned char kTrue = 0x81;
inline constexpr unsigned char kFloat = 0x82;   // 4 bytes follow
inline constexpr unsigned char kDouble = 0x83;  // 8 bytes follow
// Closes the innermost record, sequence, set or dictionary; never a value.
inline constexpr unsigned char kEnd = 0x84;
// The value after it carries the embedded flag; a run of them sets it once.
inline constexpr unsigned char kEmbeddedMark = 0x86;
inline constexpr unsigned char kSmallFirst = 0x90;   // to 0x9F
inline constexpr unsigned char kMediumFirst = 0xA0;  // to 0xAF
inline constexpr unsigned char kMediumLast = 0xAF;
inline constexpr unsigned char kBig = 0xB0;  // a length, then a magnitude
inline constexpr unsigned char kString = 0xB1;
inline constexpr unsigned char kByteString = 0xB2;
inline constexpr unsigned char kSymbol = 0xB3;
inline constexpr unsigned char kRecord = 0xB4;  // the label, the fields, kEnd
inline constexpr unsigned char kSequence = 0xB5;
inline constexpr unsigned char kSet = 0xB6;
inline constexpr unsigned char kDictionary = 0xB7;  // key, value, ..., kEnd

// What a lead byte begins. The two medium forms are told apart here, once:
// up to eight bytes are a signed number, more an unsigned magnitude.
enum class Form : std::uint8_t {
  unused,  // no value begins with it: a stream holding it there is invalid
  end,
  embeddedMark,
  boolean,
  float32,
  float64,
  small,
  mediumSigned,  // 1 to 8 bytes of two's complement
  mediumBig,     // 9 to 16 bytes of magnitude
  big,
  string,
  byteString,
  symbol,
  record,
  sequence,
  set,
  dictionary,
};

inline constexpr std::size_t kMaxSignedWidth = 8;
inline constexpr std::size_t kMaxMediumWidth = 16;

// The bytes that follow a medium lead: 1 to 16.
constexpr std::size_t mediumWidth(unsigned char lead) { return (lead & 0x0Fu) + 1u; }
constexpr unsigned char mediumLead(std::size_t width) {
  return static_cast<unsigned char>(kMediumFirst | (width - 1));
}

namespace detail {
constexpr std::array<Form, 256> formTable() {
  std::array<Form, 256> t{};  // Form::unused
  t[kFalse] = t[kTrue] = Form::boolean;
  t[kFloat] = Form::float32;
  t[kDouble] = Form::float64;
  t[kEnd] = Form::end;
  t[kEmbeddedMark] = Form::embeddedMark;
  for (unsigned b = kSmallFirst; b < kMediumFirst; ++b) t[b] = Form::small;
  for (unsigned b = kMediumFirst; b <= kMediumLast; ++b)
    t[b] = mediumWidth(static_cast<unsigned char>(b)) <= kMaxSignedWidth ? Form::mediumSigned : Form::mediumBig;
  t[kBig] = Form::big;
  t[kString] = Form::string;
  t[kByteString] = Form::byteString;
  t[kSymbol] = Form::symbol;
  t[kRecord] = Form::record;
  t[kSequence] = Form::sequence;
  t[kSet] = Form::set;
  t[kDictionary] = Form::dictionary;
  return t;
}
inline constexpr std::array<Form, 256> kForms = formTable();
}  // namespace detail

// Every dispatch on a lead byte goes through this.
constexpr Form formOf(unsigned char lead) { return detail::kForms[lead]; }

namespace detail {
// At namespace scope, so that it lies in read-only data: as a local of
// kindOf it was built on the stack at every call, and the scan's first
// read of it waited on those stores.
inline constexpr CorvaleKind kKinds[] = {
    ckEmbedded, ckEmbedded, ckEmbedded,                         // unused, end, embeddedMark
    ckBoolean, ckFloat, ckDouble,                               //
    ckSignedInteger, ckSignedInteger, ckBigInteger, ckBigInteger,  // small, medium, big
    ckString, ckByteString, ckSymbol,                           //
    ckRecord, ckSequence, ckSet, ckDictionary,
};
static_assert(sizeof kKinds == static_cast<std::size_t>(Form::dictionary) + 1);
}  // namespace detail

// The kind of the value a form holds; ckEmbedded (no value of its own) for
// the end byte, the mark and the unused leads.
constexpr CorvaleKind kindOf(Form f) { return detail::kKinds[static_cast<std::size_t>(f)]; }

// The forms of a length and that many bytes of text.
constexpr bool isTextForm(Form f) { return f == Form::string || f == Form::byteString || f == Form::symbol; }

// --------------------------------------------------------------- small integers

// The small form holds -3 to 12 in its lead's low four bits: k for 0 to 12,
// k - 16 for 13 to 15.
inline constexpr std::int64_t kSmallMin = -3;
inline constexpr std::int64_t kSmallMax = 12;

constexpr bool isSmall(std::int64_t v) { return v >= kSmallMin && v <= kSmallMax; }
constexpr std::int64_t smallValue(unsigned char lead) {
  const int k = lead & 0x0F;
  return k <= kSmallMax ? k : k - 16;
}
// v must be isSmall.
constexpr unsigned char smallLead(std::int64_t v) {
  return static_cast<unsigned char>(kSmallFirst | static_cast<unsigned>(v < 0 ? v + 16 : v));
}

// -------------------------------------------------------------- medium integers

// The fewest bytes that hold v in two's complement together with its sign
// bit: 1 to 8, so a signed value always takes the signed medium form.
constexpr std::size_t signedWidth(std::int64_t v) {
  const std::uint64_t u = v < 0 ? ~static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const unsigned bits = 64 - static_cast<unsigned>(std::countl_zero(u)) + 1;  // with the sign
  return (bits + 7) / 8;
}

// ------------------------------------------------------------------ varints

// A length is groups of seven bits, least significant first, each in one
// byte whose top bit says that another group follows.
inline constexpr unsigned char kVarintMore = 0x80;
inline constexpr unsigned char kVarintGroup = 0x7F;
inline constexpr unsigned kVarintGroupBits = 7;
// Lengths are below 2^63, so nine groups carry any of them.
inline constexpr unsigned kVarintMaxGroups = 9;
// The reader takes up to this many, wrapping what lies beyond 64 bits.
inline constexpr unsigned kVarintLenientGroups = 11;

// The groups of u, fewest that hold it (zero is one group), handed to put
// one byte at a time. The one writing of a varint.
template <class Put>
inline void putVarint(std::uint64_t u, Put&& put) {
  while (u > kVarintGroup) {
    put(static_cast<unsigned char>((u & kVarintGroup) | kVarintMore));
    u >>= kVarintGroupBits;
  }
  put(static_cast<unsigned char>(u));
}

// The lenient reading: up to kVarintLenientGroups groups, each placed at its
// shift taken modulo 64 (so values beyond 63 bits wrap); next(c) gives the
// next byte, or false at the end of the input, which ends the varint as a
// final 0x00 would.
template <class Next>
inline std::uint64_t readLenientVarint(Next&& next) {
  std::uint64_t result = 0;
  for (unsigned shift = 0; shift < kVarintLenientGroups * kVarintGroupBits; shift += kVarintGroupBits) {
    unsigned char c = 0;
    next(c);
    result |= std::uint64_t(c & kVarintGroup) << (shift % 64);
    if (!(c & kVarintMore)) break;
  }
  return result;
}

// The validating reading, for bytes not yet checked: at most
// kVarintMaxGroups groups (so below 2^63), all of them before end. False,
// with p anywhere up to end, when the varint is longer or cut off; needless
// zero groups are taken as the reader takes them.
inline bool readValidVarint(const unsigned char*& p, const unsigned char* end, std::uint64_t& len) {
  len = 0;
  for (unsigned shift = 0; shift < kVarintMaxGroups * kVarintGroupBits; shift += kVarintGroupBits) {
    if (p == end) return false;
    const unsigned char c = *p++;
    len |= std::uint64_t(c & kVarintGroup) << shift;
    if (!(c & kVarintMore)) return true;
  }
  return false;
}

// Whether the walk over scanned bytes checks them again as it goes: in debug,
// sanitizer and fuzz builds it does (a bounds test per read, the lengths
// through readValidVarint), so that a scan that passes what it should not is
// caught there instead of reading out of bounds; release builds trust the
// scan.
#if !defined(NDEBUG) || defined(CORVALE_CHECK_SCANNED)
inline constexpr bool kCheckScanned = true;
#else
inline constexpr bool kCheckScanned = false;
#endif

// The reading of a varint that readValidVarint has passed before, with no
// check at all: it ends by its own last group. Only for bytes the scan
// passed, where kCheckScanned is false.
inline std::uint64_t readScannedVarint(const unsigned char*& p) {
  std::uint64_t len = 0;
  for (unsigned shift = 0;; shift += kVarintGroupBits) {
    const unsigned char c = *p++;
    len |= std::uint64_t(c & kVarintGroup) << shift;
    if (!(c & kVarintMore)) return len;
  }
}

// ------------------------------------------------------------ fixed-size forms

// The n (at most 8) bytes at p as an unsigned big-endian number.
inline std::uint64_t bigEndianAt(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// A signed medium integer of n (1 to 8) bytes: big-endian two's complement.
inline std::int64_t signedAt(const unsigned char* p, std::size_t n) {
  std::uint64_t u = bigEndianAt(p, n);
  if (n < 8 && (p[0] & 0x80)) u |= ~std::uint64_t(0) << (8 * n);  // sign extension
  return static_cast<std::int64_t>(u);
}

// signedAt where the eight bytes from p may all be read (they lie before
// readable): one load, its bytes reversed, and an arithmetic shift that
// drops what follows the number and extends its sign.
inline std::int64_t signedAt(const unsigned char* p, std::size_t n, const unsigned char* readable) {
  if (readable - p < static_cast<std::ptrdiff_t>(kMaxSignedWidth)) return signedAt(p, n);
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return static_cast<std::int64_t>(w) >> (64 - 8 * n);
}

// The n (at most 8) low-order bytes of bits at p, most significant first.
inline void storeBigEndian(unsigned char* p, std::uint64_t bits, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * (n - 1 - i)));
}

// The m low-order bytes of v, most significant first, handed to put; bytes
// beyond the eighth repeat the sign, as an arithmetic shift gives them.
template <class Put>
inline void putSignedBytes(std::int64_t v, std::size_t m, Put&& put) {
  const std::size_t n = m < kMaxSignedWidth ? m : kMaxSignedWidth;
  for (std::size_t k = n; k < m; ++k) put(static_cast<unsigned char>(v < 0 ? 0xFF : 0x00));
  unsigned char low[kMaxSignedWidth];
  storeBigEndian(low, static_cast<std::uint64_t>(v), n);
  for (std::size_t i = 0; i < n; ++i) put(low[i]);
}

// The bit patterns of a float's 4 and a double's 8 bytes, most significant
// first, loaded and stored as one word each.
inline float float32At(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return std::bit_cast<float>(v);
}

inline double float64At(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return std::bit_cast<double>(v);
}

inline void storeFloat32(unsigned char* p, float f) {
  auto v = std::bit_cast<std::uint32_t>(f);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

inline void storeFloat64(unsigned char* p, double d) {
  auto v = std::bit_cast<std::uint64_t>(d);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

inline constexpr std::size_t kFloat32Size = 4;
inline constexpr std::size_t kFloat64Size = 8;

}  // namespace corvale::format
