// The binary writer: the encoding of one value, emitted as the value is walked.
#include <bit>
#include <cstring>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"

namespace corvale {

namespace {

constexpr std::uint8_t kEnd = 0x84;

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

// The encoding goes into a local block through a raw pointer, handed to the
// sink a block at a time: most forms are a few bytes, too few to be worth a
// call each. Every form but a long string's bytes fits kRoom.
class Emitter {
 public:
  explicit Emitter(ByteSink& out) : out_(out), p_(buf_) {}
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // Hands the bytes so far to the sink.
  void flush() {
    if (p_ != buf_) out_.write(buf_, static_cast<std::size_t>(p_ - buf_));
    p_ = buf_;
  }

  void value(const Corvale& v) {
    room(kRoom);
    if (v.embedded()) *p_++ = 0x86;
    switch (v.kind()) {
      case ckBoolean: *p_++ = v.asBool() ? 0x81 : 0x80; break;
      case ckFloat: {
        std::uint32_t bits;
        float f = v.asFloat();
        std::memcpy(&bits, &f, sizeof bits);
        *p_++ = 0x82;
        bigEndian(bits, 4);
        break;
      }
      case ckDouble: {
        std::uint64_t bits;
        double d = v.asDouble();
        std::memcpy(&bits, &d, sizeof bits);
        *p_++ = 0x83;
        bigEndian(bits, 8);
        break;
      }
      case ckSignedInteger: signedInteger(v.asInt()); break;
      case ckBigInteger: big(v.asBigInt()); break;
      case ckString: text(0xB1, v.text()); break;
      case ckByteString: text(0xB2, v.text()); break;
      case ckSymbol: text(0xB3, v.text()); break;
      case ckRecord: record(v); break;
      case ckSequence: elements(0xB5, v); break;
      case ckSet: elements(0xB6, v); break;
      case ckDictionary: dictionary(v); break;
      case ckEmbedded: break;  // only the mark, when the flag is set
    }
  }

 private:
  static constexpr std::size_t kSize = 8192;
  // A lead byte, an embedded mark and a ten-group varint, with slack.
  static constexpr std::size_t kRoom = 32;

  void room(std::size_t n) {
    if (static_cast<std::size_t>(buf_ + kSize - p_) < n) flush();
  }

  void bigEndian(std::uint64_t bits, unsigned n) {
    for (unsigned i = 0; i < n; ++i) p_[i] = static_cast<unsigned char>(bits >> (8 * (n - 1 - i)));
    p_ += n;
  }

  void varint(std::uint64_t u) {
    while (u >= 0x80) {
      *p_++ = static_cast<unsigned char>((u & 0x7F) | 0x80);
      u >>= 7;
    }
    *p_++ = static_cast<unsigned char>(u);
  }

  void signedInteger(std::int64_t i) {
    if (i >= -3 && i <= 12) {
      *p_++ = static_cast<unsigned char>(0x90 | (i < 0 ? i + 16 : i));
      return;
    }
    // The fewest bytes that hold the value together with its sign bit; a
    // ninth byte, when needed, is the sign's.
    std::uint64_t u = i < 0 ? ~static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    unsigned bits = 64 - static_cast<unsigned>(std::countl_zero(u)) + 1;
    unsigned n = (bits + 7) / 8;
    *p_++ = static_cast<unsigned char>(0xA0 | (n - 1));
    if (n > 8) {
      *p_++ = i < 0 ? 0xFF : 0x00;
      n = 8;
    }
    bigEndian(static_cast<std::uint64_t>(i), n);
  }

  // Bytes of any length after a header already written.
  void bytes(const char* data, std::size_t n) {
    if (n > static_cast<std::size_t>(buf_ + kSize - p_)) {
      flush();
      if (n > kSize / 2) {
        out_.write(data, n);
        return;
      }
    }
    std::memcpy(p_, data, n);
    p_ += n;
  }

  void text(unsigned char lead, const std::string& s) {
    *p_++ = lead;
    varint(s.size());
    bytes(s.data(), s.size());
  }

  [[gnu::noinline]] void big(const BigInteger& b) {
    if (b.negative())
      failAssertion("not contains(pr.bigint.flags, Negative)", "negative big integers not implemented");
    // The shortest two's complement form: a zero byte in front when the top
    // bit of the magnitude would otherwise read as a sign.
    std::vector<unsigned char> magnitude = b.magnitudeBytes();
    if (magnitude.empty() || magnitude.front() >= 0x80) magnitude.insert(magnitude.begin(), 0);
    if (magnitude.size() > 16) {
      *p_++ = 0xB0;
      varint(magnitude.size());
    } else {
      *p_++ = static_cast<unsigned char>(0xA0 | (magnitude.size() - 1));
    }
    bytes(reinterpret_cast<const char*>(magnitude.data()), magnitude.size());
  }

  // The compound forms each in a function of their own, so that the frame of
  // the recursion stays small: the depth bound must fit the stack in
  // sanitizer builds too.
  [[gnu::noinline]] void record(const Corvale& v) {
    const auto& e = v.elements();
    if (e.empty()) failAssertion("0 < pr.record.len");
    DepthGuard guard;
    *p_++ = 0xB4;
    value(e.back());
    for (std::size_t i = 0; i + 1 < e.size(); ++i) value(e[i]);
    end();
  }

  [[gnu::noinline]] void elements(unsigned char lead, const Corvale& v) {
    DepthGuard guard;
    *p_++ = lead;
    for (const auto& e : v.elements()) value(e);
    end();
  }

  [[gnu::noinline]] void dictionary(const Corvale& v) {
    DepthGuard guard;
    *p_++ = 0xB7;
    for (const auto& e : v.entries()) {
      value(e.key);
      value(e.value);
    }
    end();
  }

  void end() {
    room(1);
    *p_++ = kEnd;
  }

  ByteSink& out_;
  unsigned char* p_;
  unsigned char buf_[kSize];
};

}  // namespace

void write(ByteSink& out, const Corvale& v) {
  Emitter emitter(out);
  try {
    emitter.value(v);
  } catch (...) {
    // What was encoded before the failure reaches the sink, as it would
    // byte by byte.
    emitter.flush();
    throw;
  }
  emitter.flush();
}

}  // namespace corvale
