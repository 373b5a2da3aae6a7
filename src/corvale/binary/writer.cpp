// The binary writer: the encoding of one value, emitted as the value is walked.
#include <bit>
#include <cstring>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/binary/block_writer.hpp"
#include "corvale/binary/format.hpp"
#include "corvale/internal/failure.hpp"

namespace corvale {

void writeVarint(ByteSink& out, std::int64_t n) {
  // Unsigned, so that a negative argument still ends (in ten groups).
  format::putVarint(static_cast<std::uint64_t>(n), [&out](unsigned char b) { out.put(b); });
}

void write(ByteSink& out, std::uint8_t m, std::int64_t v) {
  format::putSignedBytes(v, m, [&out](unsigned char b) { out.put(b); });
}

namespace {

// The encoding goes into the sink's buffer in place: most forms are a few
// bytes, too few to be worth a sink call each.
class Emitter {
 public:
  explicit Emitter(ByteSink& out) : w_(out) {}
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  void value(const Corvale& v) {
    w_.room(BinaryBlockWriter::kRoom);
    if (v.embedded()) w_.byte(format::kEmbeddedMark);
    switch (v.kind()) {
      case ckBoolean: w_.byte(v.asBool() ? format::kTrue : format::kFalse); break;
      case ckFloat: w_.float32(v.asFloat()); break;
      case ckDouble: w_.float64(v.asDouble()); break;
      case ckSignedInteger: w_.signedInteger(v.asInt()); break;
      case ckBigInteger: big(v.asBigInt()); break;
      case ckString: w_.text(format::kString, v.text()); break;
      case ckByteString: w_.text(format::kByteString, v.text()); break;
      case ckSymbol: w_.text(format::kSymbol, v.text()); break;
      case ckRecord: record(v); break;
      case ckSequence: elements(format::kSequence, v); break;
      case ckSet: elements(format::kSet, v); break;
      case ckDictionary: dictionary(v); break;
      case ckEmbedded: break;  // only the mark, when the flag is set
    }
  }

 private:
  [[gnu::noinline]] void big(const BigInteger& b) {
    if (b.negative())
      failAssertion("not contains(pr.bigint.flags, Negative)", "negative big integers not implemented");
    // The shortest two's complement form: a zero byte in front when the top
    // bit of the magnitude would otherwise read as a sign.
    std::vector<unsigned char> magnitude = b.magnitudeBytes();
    if (magnitude.empty() || magnitude.front() >= 0x80) magnitude.insert(magnitude.begin(), 0);
    if (magnitude.size() > format::kMaxMediumWidth) {
      w_.byte(format::kBig);
      w_.varint(magnitude.size());
    } else {
      w_.byte(format::mediumLead(magnitude.size()));
    }
    w_.bytes(reinterpret_cast<const char*>(magnitude.data()), magnitude.size());
  }

  // The compound forms each in a function of their own, so that the frame of
  // the recursion stays small: the depth bound must fit the stack in
  // sanitizer builds too.
  [[gnu::noinline]] void record(const Corvale& v) {
    const auto& e = v.elements();
    if (e.empty()) failAssertion("0 < pr.record.len");
    DepthGuard guard;
    w_.byte(format::kRecord);
    value(e.back());
    for (std::size_t i = 0; i + 1 < e.size(); ++i) value(e[i]);
    w_.end();
  }

  [[gnu::noinline]] void elements(unsigned char lead, const Corvale& v) {
    DepthGuard guard;
    w_.byte(lead);
    for (const auto& e : v.elements()) value(e);
    w_.end();
  }

  [[gnu::noinline]] void dictionary(const Corvale& v) {
    DepthGuard guard;
    w_.byte(format::kDictionary);
    for (const auto& e : v.entries()) {
      value(e.key);
      value(e.value);
    }
    w_.end();
  }

  BinaryBlockWriter w_;
};

}  // namespace

void write(ByteSink& out, const Corvale& v) { Emitter(out).value(v); }

}  // namespace corvale
