// The binary reader: one value from a forward byte input, built in place.
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/binary/format.hpp"
#include "corvale/binary/reader.hpp"
#include "corvale/internal/failure.hpp"
#include "corvale/order.hpp"

namespace corvale {

namespace {

constexpr std::string_view kInvalidStream = "invalid Corvale stream";
constexpr std::string_view kCannotRead = "cannot read from stream";
using format::Form;
using format::kEnd;
using format::kEmbeddedMark;

// A negative length can only come from a varint of ten or more groups.
[[noreturn]] void lengthOutOfRange(std::int64_t n) {
  fail("value out of range: " + std::to_string(n) + " notin 0 .. 9223372036854775807");
}

// kSetsEmpty: every set's members are read, checked and dropped, and the set
// is left empty (decodeForJsonForm).
template <bool kSetsEmpty>
Corvale decodeValue(BinaryInput& in);

// The bytes of a big integer's magnitude, most significant first. Every byte
// must be there: a big integer takes its bytes one at a time.
BigInteger readMagnitude(BinaryInput& in, std::int64_t length) {
  if (length <= 0) return BigInteger();
  std::string bytes;
  in.takeBlock(bytes, static_cast<std::uint64_t>(length));
  if (bytes.size() != static_cast<std::uint64_t>(length)) fail(kCannotRead);
  return BigInteger::fromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string readText(BinaryInput& in) {
  std::int64_t length = readVarint(in);
  if (length < 0) lengthOutOfRange(length);
  std::string s;
  in.takeBlock(s, static_cast<std::uint64_t>(length));
  return s;
}

// The members of the compounds being read, innermost last. A compound's
// first members are decoded onto one shared stack and then moved into a
// vector of exactly their number: most compounds are small, and a vector
// that doubles its way up holds up to twice the memory it needs and takes an
// allocation per doubling. Past kStacked members a compound moves to a
// vector of its own, so the stack stays small however long a compound is.
constexpr std::size_t kStacked = 32;

template <class T>
class Pending {
 public:
  Pending() : base_(stack().size()) {}
  // On a failure too: whatever this compound left on the stack goes.
  ~Pending() {
    auto& s = stack();
    s.erase(s.begin() + static_cast<std::ptrdiff_t>(base_), s.end());
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  void add(T&& item) {
    if (!own_.empty()) {
      own_.push_back(std::move(item));
      return;
    }
    auto& s = stack();
    if (s.size() - base_ < kStacked) {
      s.push_back(std::move(item));
      return;
    }
    own_.reserve(4 * kStacked);
    moveOut(own_);
    own_.push_back(std::move(item));
  }

  std::vector<T> take() {
    if (!own_.empty()) return std::move(own_);
    std::vector<T> out;
    out.reserve(stack().size() - base_);
    moveOut(out);
    return out;
  }

 private:
  // One per thread, kept between calls so that its room is reused: each
  // thread reads its own values, and a compound's members are taken off
  // before its reading returns, so no two threads ever need the same one.
  static std::vector<T>& stack() {
    static thread_local std::vector<T> s;
    return s;
  }
  void moveOut(std::vector<T>& out) {
    auto& s = stack();
    auto from = s.begin() + static_cast<std::ptrdiff_t>(base_);
    out.insert(out.end(), std::make_move_iterator(from), std::make_move_iterator(s.end()));
    s.erase(from, s.end());
  }

  std::size_t base_;
  std::vector<T> own_;
};

// Members up to the end byte, which is taken. Each is decoded in full before
// it joins the stack: a nested compound may grow the stack under it.
template <bool kSetsEmpty>
void readMembers(BinaryInput& in, Pending<Corvale>& members) {
  while (in.peek() != kEnd) members.add(decodeValue<kSetsEmpty>(in));
  in.take();
}

// The medium form of 1 to 16 bytes: up to 8 bytes are a signed two's
// complement number, 9 or more an unsigned magnitude.
[[gnu::noinline]] Corvale readMedium(BinaryInput& in, std::uint8_t lead) {
  const std::size_t n = format::mediumWidth(lead);
  unsigned char b[format::kMaxMediumWidth];
  in.takeExact(b, n);
  if (format::formOf(lead) == Form::mediumBig) return Corvale::bigInteger(BigInteger::fromBytes(b, n));
  return Corvale::integer(format::signedAt(b, n));
}

// Each form is read in a function of its own, so that the frame of the
// recursion itself stays small: the depth bound must fit the stack in
// sanitizer builds too.
[[gnu::noinline]] Corvale readFloat(BinaryInput& in) {
  unsigned char b[format::kFloat32Size];
  in.takeExact(b, sizeof b);
  return Corvale::float32(format::float32At(b));
}

[[gnu::noinline]] Corvale readDouble(BinaryInput& in) {
  unsigned char b[format::kFloat64Size];
  in.takeExact(b, sizeof b);
  return Corvale::float64(format::float64At(b));
}

[[gnu::noinline]] Corvale readBig(BinaryInput& in) {
  return Corvale::bigInteger(readMagnitude(in, readVarint(in)));
}

[[gnu::noinline]] Corvale readTextForm(BinaryInput& in, Form form) {
  std::string s = readText(in);
  if (form == Form::string) return Corvale::string(std::move(s));
  if (form == Form::byteString) return Corvale::byteString(std::move(s));
  return Corvale::symbol(std::move(s));
}

template <bool kSetsEmpty>
[[gnu::noinline]] Corvale readRecord(BinaryInput& in) {
  DepthGuard guard;
  Corvale label = decodeValue<kSetsEmpty>(in);
  Pending<Corvale> elements;
  readMembers<kSetsEmpty>(in, elements);
  elements.add(std::move(label));  // held after the fields
  return Corvale::record(elements.take());
}

template <bool kSetsEmpty>
[[gnu::noinline]] Corvale readSequence(BinaryInput& in) {
  DepthGuard guard;
  Pending<Corvale> elements;
  readMembers<kSetsEmpty>(in, elements);
  return Corvale::sequence(elements.take());
}

// Members are gathered first and ordered once: the result equals inserting
// them one at a time, without the quadratic walk.
template <bool kSetsEmpty>
[[gnu::noinline]] Corvale readSet(BinaryInput& in) {
  DepthGuard guard;
  if constexpr (kSetsEmpty) {
    while (in.peek() != kEnd) decodeValue<kSetsEmpty>(in);
    in.take();
    return Corvale::setOfSorted();
  } else {
    Pending<Corvale> members;
    readMembers<kSetsEmpty>(in, members);
    return buildSet(members.take());
  }
}

template <bool kSetsEmpty>
[[gnu::noinline]] Corvale readDictionary(BinaryInput& in) {
  DepthGuard guard;
  Pending<DictEntry> entries;
  while (in.peek() != kEnd) {
    DictEntry e{decodeValue<kSetsEmpty>(in), decodeValue<kSetsEmpty>(in)};  // key first: braces fix the order
    entries.add(std::move(e));
  }
  in.take();
  return buildDictionary(entries.take());
}

// The form that the lead byte names. Every path builds its value afresh, so
// nothing of an earlier value can leak into it.
template <bool kSetsEmpty>
inline Corvale readForm(BinaryInput& in, std::uint8_t lead) {
  const Form form = format::formOf(lead);
  switch (form) {
    case Form::boolean: return Corvale::boolean(lead == format::kTrue);
    case Form::float32: return readFloat(in);
    case Form::float64: return readDouble(in);
    case Form::small: return Corvale::integer(format::smallValue(lead));
    case Form::mediumSigned:
    case Form::mediumBig: return readMedium(in, lead);
    case Form::big: return readBig(in);
    case Form::string:
    case Form::byteString:
    case Form::symbol: return readTextForm(in, form);
    case Form::record: return readRecord<kSetsEmpty>(in);
    case Form::sequence: return readSequence<kSetsEmpty>(in);
    case Form::set: return readSet<kSetsEmpty>(in);
    case Form::dictionary: return readDictionary<kSetsEmpty>(in);
    case Form::end:  // where a value begins
    case Form::embeddedMark:
    case Form::unused: break;
  }
  fail(kInvalidStream);
}

template <bool kSetsEmpty>
Corvale decodeValue(BinaryInput& in) {
  std::uint8_t lead = in.take();
  // A run of marks sets the one flag once; it is not nesting, so it is read
  // as a loop and costs no depth.
  bool embedded = false;
  while (lead == kEmbeddedMark) {
    embedded = true;
    lead = in.take();
  }
  Corvale v = readForm<kSetsEmpty>(in, lead);
  if (embedded) v.setEmbedded(true);
  return v;
}

}  // namespace

BinaryInput::BinaryInput(std::string_view bytes) noexcept
    : start_(reinterpret_cast<const unsigned char*>(bytes.data())),
      p_(start_),
      end_(start_ + bytes.size()) {}

BinaryInput::BinaryInput(ByteSource& source, std::size_t bufferSize)
    : start_(nullptr), p_(nullptr), end_(nullptr), source_(&source), buffer_(bufferSize ? bufferSize : 1) {}

bool BinaryInput::refill() {
  if (!source_) return false;
  std::size_t n = source_->read(buffer_.data(), buffer_.size());
  if (n == 0) return false;
  consumedBefore_ += static_cast<std::uint64_t>(p_ - start_);
  start_ = reinterpret_cast<const unsigned char*>(buffer_.data());
  p_ = start_;
  end_ = start_ + n;
  return true;
}

void BinaryInput::endOfInput() { fail(kCannotRead); }

void BinaryInput::takeBlock(std::string& out, std::uint64_t n) {
  while (n > 0) {
    if (p_ == end_ && !refill()) return;
    std::size_t avail = static_cast<std::size_t>(end_ - p_);
    std::size_t k = n < avail ? static_cast<std::size_t>(n) : avail;
    out.append(reinterpret_cast<const char*>(p_), k);
    p_ += k;
    n -= k;
  }
}

void BinaryInput::takeExact(unsigned char* dst, std::size_t n) {
  while (n > 0) {
    if (p_ == end_ && !refill()) endOfInput();
    std::size_t avail = static_cast<std::size_t>(end_ - p_);
    std::size_t k = n < avail ? n : avail;
    std::memcpy(dst, p_, k);
    p_ += k;
    dst += k;
    n -= k;
  }
}

std::int64_t readVarint(BinaryInput& in) {
  return static_cast<std::int64_t>(format::readLenientVarint([&in](unsigned char& c) { return in.tryTake(c); }));
}

void assertStream(bool condition) {
  if (!condition) fail(kInvalidStream);
}

Corvale decodeCorvale(BinaryInput& in) { return decodeValue<false>(in); }

Corvale decodeForJsonForm(std::string_view bytes) {
  BinaryInput in(bytes);
  return decodeValue<true>(in);
}

Corvale decodeCorvale(std::string_view bytes) {
  BinaryInput in(bytes);
  return decodeCorvale(in);
}

Corvale decodeCorvale(const std::vector<std::uint8_t>& bytes) {
  return decodeCorvale(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace corvale
