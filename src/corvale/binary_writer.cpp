// The binary writer: the encoding of one value, emitted as the value is walked.
#include <cstring>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"

namespace corvale {

namespace {

constexpr std::uint8_t kEnd = 0x84;

void putBigEndian(ByteSink& out, std::uint64_t bits, std::size_t n) {
  unsigned char b[8];
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(bits >> (8 * (n - 1 - i)));
  out.write(b, n);
}

[[gnu::noinline]] void writeSigned(ByteSink& out, std::int64_t i) {
  if (i >= -3 && i <= 12) {
    out.put(static_cast<std::uint8_t>(0x90 | (i < 0 ? i + 16 : i)));
    return;
  }
  // The fewest bytes that hold the value together with its sign bit.
  std::uint64_t u = i < 0 ? ~static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
  unsigned bits = 1;
  while (bits < 64 && (u >> bits) != 0) ++bits;
  auto n = static_cast<std::uint8_t>((bits + 8) / 8);
  out.put(static_cast<std::uint8_t>(0xA0 | (n - 1)));
  write(out, n, i);
}

[[gnu::noinline]] void writeBig(ByteSink& out, const BigInteger& b) {
  if (b.negative())
    failAssertion("not contains(pr.bigint.flags, Negative)", "negative big integers not implemented");
  // The shortest two's complement form: a zero byte in front when the top
  // bit of the magnitude would otherwise read as a sign.
  std::vector<unsigned char> bytes = b.magnitudeBytes();
  if (bytes.empty() || bytes.front() >= 0x80) bytes.insert(bytes.begin(), 0);
  if (bytes.size() > 16) {
    out.put(0xB0);
    writeVarint(out, static_cast<std::int64_t>(bytes.size()));
  } else {
    out.put(static_cast<std::uint8_t>(0xA0 | (bytes.size() - 1)));
  }
  out.write(bytes.data(), bytes.size());
}

void writeText(ByteSink& out, std::uint8_t lead, const std::string& s) {
  out.put(lead);
  writeVarint(out, static_cast<std::int64_t>(s.size()));
  out.write(s.data(), s.size());
}

}  // namespace

void writeVarint(ByteSink& out, std::int64_t n) {
  // Unsigned, so that a negative argument still ends (in ten groups).
  auto u = static_cast<std::uint64_t>(n);
  while (u >= 0x80) {
    out.put(static_cast<std::uint8_t>((u & 0x7F) | 0x80));
    u >>= 7;
  }
  out.put(static_cast<std::uint8_t>(u));
}

void write(ByteSink& out, std::uint8_t m, std::int64_t v) {
  // Bytes above the eighth are the sign's, as an arithmetic shift gives them.
  for (unsigned k = m; k > 0; --k)
    out.put(k > 8 ? (v < 0 ? 0xFF : 0x00)
                  : static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * (k - 1))));
}

namespace {

// The compound forms each in a function of their own, so that the frame of
// the recursion stays small: the depth bound must fit the stack in sanitizer
// builds too.
[[gnu::noinline]] void writeRecord(ByteSink& out, const Corvale& v) {
  const auto& e = v.elements();
  if (e.empty()) failAssertion("0 < pr.record.len");
  DepthGuard guard;
  out.put(0xB4);
  write(out, e.back());
  for (std::size_t i = 0; i + 1 < e.size(); ++i) write(out, e[i]);
  out.put(kEnd);
}

[[gnu::noinline]] void writeElements(ByteSink& out, std::uint8_t lead, const Corvale& v) {
  DepthGuard guard;
  out.put(lead);
  for (const auto& e : v.elements()) write(out, e);
  out.put(kEnd);
}

[[gnu::noinline]] void writeDictionary(ByteSink& out, const Corvale& v) {
  DepthGuard guard;
  out.put(0xB7);
  for (const auto& e : v.entries()) {
    write(out, e.key);
    write(out, e.value);
  }
  out.put(kEnd);
}

[[gnu::noinline]] void writeFloat(ByteSink& out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  out.put(0x82);
  putBigEndian(out, bits, 4);
}

[[gnu::noinline]] void writeDouble(ByteSink& out, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  out.put(0x83);
  putBigEndian(out, bits, 8);
}

}  // namespace

void write(ByteSink& out, const Corvale& v) {
  if (v.embedded()) out.put(0x86);
  switch (v.kind()) {
    case ckBoolean: out.put(v.asBool() ? 0x81 : 0x80); break;
    case ckFloat: writeFloat(out, v.asFloat()); break;
    case ckDouble: writeDouble(out, v.asDouble()); break;
    case ckSignedInteger: writeSigned(out, v.asInt()); break;
    case ckBigInteger: writeBig(out, v.asBigInt()); break;
    case ckString: writeText(out, 0xB1, v.text()); break;
    case ckByteString: writeText(out, 0xB2, v.text()); break;
    case ckSymbol: writeText(out, 0xB3, v.text()); break;
    case ckRecord: writeRecord(out, v); break;
    case ckSequence: writeElements(out, 0xB5, v); break;
    case ckSet: writeElements(out, 0xB6, v); break;
    case ckDictionary: writeDictionary(out, v); break;
    case ckEmbedded: break;  // only the mark, when the flag is set
  }
}

}  // namespace corvale
