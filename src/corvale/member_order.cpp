// Where each member of a set, and each entry of a dictionary, lands when the
// arrivals are inserted one at a time, found without the walk along the
// collection for every member, over built values or over encodings alike.
//
// Insertion keeps the members of each block together, a block being an
// embedded flag and a kind (the two integer kinds as one): members of
// different blocks sort by block alone, whatever follows. So each block is
// ordered on its own and the blocks follow one another in their order. Within
// a block:
//
// - Where the order is a strict weak ordering on the block's members (no NaN,
//   and no big integer in the signed range below the top level, where it may
//   sit opposite a signed integer of the same number), inserting each member
//   after every member it does not sort before is a stable sort. Booleans,
//   integers and floats sort by one 64-bit key each (an integer's number, a
//   float's value widened exactly, -0.0 as 0.0), stable, by radix; the text
//   kinds by their first eight bytes the same way, then by the next eight,
//   then by all their bytes where those tie; compounds, and integers beyond
//   64 bits, by the full order.
//
// - Floats of one width holding NaNs: a NaN sorts before nothing of its
//   block and nothing of its block sorts before it, so it goes to the end of
//   its block as it is at the time it arrives; a number walks past the NaNs
//   to the first greater number. The numbers thus stay in stable sorted
//   order, and a NaN that arrives at time t ends up right after every number
//   (v, time) with v < M or (v == M and time < t), where M is the largest
//   number of its block that arrived before t: such a number is either there
//   already or, arriving later, meets a number greater than itself (an M) ahead
//   of the NaN; any other number arrives later and finds nothing greater
//   ahead of the NaN. That is a stable sort with the NaN's key taken as M
//   (below every number when none came before): after the equal numbers that
//   came before it, before those that come after. A NaN after a NaN has a
//   key at least as large, and comes after it, as it should.
//
// - Anything else (compounds holding a NaN or a big integer in the signed
//   range) is placed exactly by the analysis below, over token strings.
//
// Dictionaries: with a strict weak ordering the walk keeps, within each class
// of keys that neither sorts before the other, the distinct keys (under ==)
// in the order they first came, each with the last value given for it. A
// stable sort brings each class together in arrival order; merging it is then
// linear, as classes hold at most a signed and a big integer of one number.
// Among floats with NaNs, equal numbers merge the same way (the first keeps
// its place, which is where the stable sort put it), while a NaN equals no
// key and keeps the place a set would give it.
//
// Exact placement. Members are read as strings of tokens: a compound is an
// opening token, its components (a record's label, then its fields; a
// dictionary's keys and values alternating) and a closing token, which is
// also the order of their encodings' forms. Comparing two values is comparing
// their token strings from the front: a closing token sorts before any other
// (the shorter sorts first); other tokens sort by block and then by payload,
// and the first token pair that is not equal decides. A pair can also be
// undecided: a NaN against any number of its block, or a signed and a big
// integer of one number; then neither value sorts before the other.
//
// Take the members that agree on their first d tokens. By token d they fall
// into groups in a strict order (members of a lower group sort before members
// of a higher one, whatever follows), each group made of classes of equal
// tokens that are undecided against one another (only the signed and the big
// integer of one number), and loose members (a NaN) undecided against every
// member of their block. Insertion keeps each block together, and the members
// of each group together apart from loose ones between them. A member
// therefore lands just before the first member of its own class that it
// sorts before (found by the same analysis at token d+1); failing that, just
// before the current head of the next group of its block that has members;
// failing that, before the head of the next block that has members; failing
// that, after everything. A loose member skips the first two steps.
// Computing that successor for every member, bottom up over the tokens, and
// replaying "insert before the successor" on a linked list gives the order of
// the literal walk in O(t log n) for t tokens.
//
// For dictionaries, a key that agrees with an earlier one on every token is
// equal to it: the walk reaches that entry before any successor, so the key
// is not inserted and only the value is replaced.
//
// Encodings are compared token by token straight from their bytes, which
// give the tokens in the order above; so an encoded member's order is its
// built value's only where each set and dictionary inside it already holds
// its members in order, as written.
#include "corvale/internal/member_order.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <utility>

#include "corvale/binary/format.hpp"
#include "corvale/internal/failure.hpp"
#include "corvale/internal/plain_order.hpp"
#include "corvale/order.hpp"

namespace corvale {

namespace {

constexpr std::size_t kNone = SIZE_MAX;

template <class T>
int sign(T a, T b) {
  return (b < a) - (a < b);
}

// A side array of plain words for the sorts (keys, ids, their second
// copies). A large one is a mapping of its own, aligned to the large page
// and in large pages where the system lends them: a million members' keys,
// or a few hundred thousand texts', are faulted in a handful of times
// instead of some hundreds or thousands of times, each costing more than
// the sort spends on the page (the pages of a fresh mapping are zero
// besides). Others come from the heap, and those of the small sets most
// documents are full of from the array itself.
template <class T>
class SideArray {
 public:
  SideArray() = default;
  explicit SideArray(std::size_t n, bool zeroed = false) { allocate(n, zeroed); }
  SideArray(const SideArray&) = delete;
  SideArray& operator=(const SideArray&) = delete;
  ~SideArray() { unmap(); }

  // Any earlier contents are dropped.
  [[gnu::always_inline]] void allocate(std::size_t n, bool zeroed = false) {
    if (n <= kInline && !mapped_) {
      small_.reset();
      data_ = inline_;
      if (zeroed) std::fill(inline_, inline_ + n, T{});
      return;
    }
    allocateElsewhere(n, zeroed);
  }
  T* get() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  static constexpr std::size_t kLargePage = std::size_t{2} << 20;
  static constexpr std::size_t kInline = 32;

  [[gnu::noinline]] void allocateElsewhere(std::size_t n, bool zeroed) {
    constexpr std::size_t kMappedBytes = std::size_t{1} << 19;
    if (n > SIZE_MAX / sizeof(T) - kLargePage) throw std::bad_alloc();
    unmap();
    small_.reset();
    if (n * sizeof(T) >= kMappedBytes) {
      data_ = static_cast<T*>(mapAligned(n * sizeof(T)));  // zero already
      return;
    }
    small_.reset(zeroed ? new T[n]() : new T[n]);
    data_ = small_.get();
  }

  void* mapAligned(std::size_t bytes) {
    const std::size_t size = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    void* p = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (at + kLargePage - 1) & ~std::uintptr_t{kLargePage - 1};
    if (aligned > at) ::munmap(p, aligned - at);
    if (at + kLargePage > aligned) ::munmap(reinterpret_cast<void*>(aligned + size), at + kLargePage - aligned);
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // advice only
    mapped_ = size;
    return reinterpret_cast<void*>(aligned);
  }
  void unmap() {
    if (mapped_) ::munmap(data_, mapped_);
    mapped_ = 0;
    data_ = nullptr;
  }

  std::unique_ptr<T[]> small_;
  T* data_ = nullptr;
  std::size_t mapped_ = 0;
  T inline_[kInline];
};

// ---------------------------------------------------------------- tokens

enum class TokenType : std::uint8_t { Close, Open, Scalar };

// How a token's payload sorts among those of its block.
enum class Held : std::uint8_t {
  none,     // opening tokens, and ckEmbedded: all alike
  integer,  // a boolean, or an integer of either kind in the signed range
  number,   // a float of either width, widened exactly; not NaN
  text,     // `length` bytes at `ref`
  huge,     // a big integer beyond the signed range: at `ref` a BigInteger (values) or
            // its magnitude without leading zeros, `length` bytes (encodings); `integer`
            // holds its sign
};

struct Token {
  const void* ref = nullptr;
  std::size_t length = 0;
  union {
    std::int64_t integer = 0;
    double number;
  };
  TokenType type = TokenType::Close;
  // 0 for a closing token; else 1 + (embedded ? 13 : 0) + kind, the two
  // integer kinds as one. Tokens of different blocks are ordered by block.
  std::uint8_t block = 0;
  Held held = Held::none;
  bool loose = false;  // a NaN: undecided against every token of its block
  bool big = false;    // a big integer: undecided against a signed one of its number
};

constexpr std::uint8_t kBlocks = 27;  // 0 and 1 + 26

constexpr std::uint8_t blockOf(bool embedded, CorvaleKind kind) {
  const unsigned k = kind == ckBigInteger ? unsigned(ckSignedInteger) : unsigned(kind);
  return static_cast<std::uint8_t>(1 + (embedded ? 13 : 0) + k);
}

constexpr std::uint8_t kIntegerBlock = blockOf(false, ckSignedInteger);
constexpr std::uint8_t kDoubleBlock = blockOf(false, ckDouble);
constexpr std::uint8_t kStringBlock = blockOf(false, ckString);

// A float's value (widened) as a key in the same order, -0.0 as 0.0; every
// number's key is above 0, which thus sorts below them all.
std::uint64_t numberKey(double d) {
  if (d == 0) d = 0;
  const auto bits = std::bit_cast<std::uint64_t>(d);
  return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

std::uint64_t integerKey(std::int64_t i) { return static_cast<std::uint64_t>(i) ^ (std::uint64_t{1} << 63); }

// The kind of a block's members, integers as ckSignedInteger.
constexpr CorvaleKind kindOfBlock(std::uint8_t block) { return static_cast<CorvaleKind>((block - 1) % 13); }

using HugeOrder = int (*)(const Token&, const Token&);

// The payload order of two tokens of one block, neither loose; 0 for tokens
// of one group.
int comparePayload(const Token& x, const Token& y, HugeOrder huge) {
  switch (x.held) {
    case Held::number: return sign(x.number, y.number);
    case Held::integer:
      if (y.held == Held::integer) return sign(x.integer, y.integer);
      return y.integer < 0 ? 1 : -1;  // y is beyond the signed range
    case Held::huge:
      if (y.held == Held::integer) return x.integer < 0 ? -1 : 1;
      return huge(x, y);
    case Held::text: {
      const std::string_view a(static_cast<const char*>(x.ref), x.length);
      const std::string_view b(static_cast<const char*>(y.ref), y.length);
      return sign(a.compare(b), 0);  // char_traits<char> compares unsigned
    }
    case Held::none: break;
  }
  return 0;
}

// ------------------------------------------------------- tokens of values

Token tokenOf(const Corvale& v) {
  Token t;
  t.type = v.isCompound() ? TokenType::Open : TokenType::Scalar;
  t.block = blockOf(v.embedded(), v.kind());
  switch (v.kind()) {
    case ckBoolean:
      t.held = Held::integer;
      t.integer = v.asBool();
      break;
    case ckFloat:
    case ckDouble: {
      const double d = v.kind() == ckFloat ? double(v.asFloat()) : v.asDouble();  // exact, and in the same order
      if (std::isnan(d)) {
        t.loose = true;
      } else {
        t.held = Held::number;
        t.number = d;
      }
      break;
    }
    case ckSignedInteger:
      t.held = Held::integer;
      t.integer = v.asInt();
      break;
    case ckBigInteger:
      t.big = true;
      if (v.asBigInt().fitsInt64()) {
        t.held = Held::integer;
        t.integer = v.asBigInt().toInt64();
      } else {
        t.held = Held::huge;
        t.ref = &v.asBigInt();
        t.integer = v.asBigInt().negative() ? -1 : 1;
      }
      break;
    case ckString:
    case ckByteString:
    case ckSymbol:
      t.held = Held::text;
      t.ref = v.text().data();
      t.length = v.text().size();
      break;
    default: break;
  }
  return t;
}

int hugeValueOrder(const Token& x, const Token& y) {
  return static_cast<const BigInteger*>(x.ref)->compare(*static_cast<const BigInteger*>(y.ref));
}

void tokenize(const Corvale& v, std::vector<Token>& out) {
  out.push_back(tokenOf(v));
  if (!v.isCompound()) return;
  DepthGuard guard;
  if (v.kind() == ckDictionary) {
    for (const auto& e : v.entries()) {
      tokenize(e.key, out);
      tokenize(e.value, out);
    }
  } else if (v.kind() == ckRecord && !v.elements().empty()) {
    tokenize(v.label(), out);
    for (std::size_t i = 0; i < v.fieldCount(); ++i) tokenize(v.elements()[i], out);
  } else {
    for (const auto& e : v.elements()) tokenize(e, out);
  }
  out.emplace_back();  // the closing token
}

// ---------------------------------------------------- tokens of encodings

// The tokens of encoded values one at a time, from their bytes. The bytes
// are whole values; builds that check scanned bytes again check these too.
class EncodedTokens {
 public:
  EncodedTokens(std::string_view bytes, std::size_t at)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data()) + at),
        end_(reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
    if (at > bytes.size()) broken();
  }

  std::size_t offsetIn(std::string_view bytes) const {
    return static_cast<std::size_t>(p_ - reinterpret_cast<const unsigned char*>(bytes.data()));
  }

  [[gnu::always_inline]] Token next() {
    using format::Form;
    Token t;
    unsigned char lead = take();
    bool embedded = false;
    while (lead == format::kEmbeddedMark) {
      embedded = true;
      lead = take();
    }
    const Form form = format::formOf(lead);
    t.type = TokenType::Scalar;
    switch (form) {
      case Form::end: t.type = TokenType::Close; return t;
      case Form::boolean:
        t.held = Held::integer;
        t.integer = lead == format::kTrue;
        break;
      case Form::float32:
      case Form::float64: {
        const double d = form == Form::float32 ? double(format::float32At(block(format::kFloat32Size)))
                                               : format::float64At(block(format::kFloat64Size));
        if (d != d) {
          t.loose = true;
        } else {
          t.held = Held::number;
          t.number = d;
        }
        break;
      }
      case Form::small:
        t.held = Held::integer;
        t.integer = format::smallValue(lead);
        break;
      case Form::mediumSigned: {
        const std::size_t n = format::mediumWidth(lead);
        t.held = Held::integer;
        t.integer = format::signedAt(block(n), n);
        break;
      }
      case Form::mediumBig: {
        const std::size_t n = format::mediumWidth(lead);
        magnitude(t, block(n), n);
        break;
      }
      case Form::big: {
        const std::size_t n = length();
        magnitude(t, block(n), n);
        break;
      }
      case Form::string:
      case Form::byteString:
      case Form::symbol: {
        const std::size_t n = length();
        t.held = Held::text;
        t.ref = block(n);
        t.length = n;
        break;
      }
      case Form::record:
      case Form::sequence:
      case Form::set:
      case Form::dictionary: t.type = TokenType::Open; break;
      case Form::embeddedMark:
      case Form::unused: broken();
    }
    t.block = blockOf(embedded, format::kindOf(form));
    return t;
  }

  // Runs of the commonest members taken in bulk: from member i on, while
  // they are unmarked integers in the signed range, doubles or unmarked
  // strings, all of the block the pass fills, their ids and keys go
  // straight to the pass's arrays while its tallies wait here. Handed over
  // one at a time, every key stored (a 64-bit word, as the tallies are)
  // would have the tallies read again, and each member would cost a token.
  // Members lie one after another from the cursor on, a dictionary's values
  // between its keys (passed over), or, with `listed`, at those offsets.
  // The index of the first member not taken. For bytes the scan passed and
  // no check asks for again.
  template <class Pass>
  std::size_t plainRun(std::size_t i, std::size_t n, bool dictionary, const std::uint32_t* listed,
                       const unsigned char* base, Pass& pass) {
    using format::Form;
    if (i == n || !pass.blocks.empty()) return i;
    if (listed) return plainRun<true, false>(i, n, listed, base, pass);
    if (dictionary) return plainRun<false, true>(i, n, listed, base, pass);
    return plainRun<false, false>(i, n, listed, base, pass);
  }

  // Past the rest of the value whose first token was just read.
  void skipRest(const Token& first) {
    if (first.type != TokenType::Open) return;
    for (int depth = 1; depth > 0;) {
      const TokenType type = next().type;
      depth += type == TokenType::Open ? 1 : type == TokenType::Close ? -1 : 0;
    }
  }

 private:
  template <bool Listed, bool Dictionary, class Pass>
  std::size_t plainRun(std::size_t i, std::size_t n, const std::uint32_t* listed, const unsigned char* base,
                       Pass& pass) {
    using format::Form;
    switch (format::formOf(Listed ? base[listed[i]] : *p_)) {
      case Form::small:
      case Form::mediumSigned: return takeRun<kIntegerBlock, Listed, Dictionary>(i, n, listed, base, pass);
      case Form::float64: return takeRun<kDoubleBlock, Listed, Dictionary>(i, n, listed, base, pass);
      case Form::string: return takeRun<kStringBlock, Listed, Dictionary>(i, n, listed, base, pass);
      default: return i;
    }
  }

  template <std::uint8_t Block, bool Listed, bool Dictionary, class Pass>
  std::size_t takeRun(std::size_t i, std::size_t n, const std::uint32_t* listed, const unsigned char* base,
                      Pass& pass) {
    using format::Form;
    if (i > 0 && pass.first != Block) return i;
    std::uint32_t* const ids = pass.ids.get();
    std::uint64_t* const keys = pass.keys.get();
    std::uint64_t* next = nullptr;
    if constexpr (Block == kStringBlock) {
      if (!pass.next) pass.next.allocate(pass.count, true);
      next = pass.next.get();
    }
    const char* const readable = reinterpret_cast<const char*>(end_);
    std::uint64_t largest = pass.largest[Block];
    const unsigned char* p = p_;
    const std::size_t from = i;
    for (; i < n; ++i) {
      if constexpr (Listed) p = base + listed[i];
      const unsigned char* const at = p;
      const unsigned char lead = *p;
      const Form form = format::formOf(lead);
      std::uint64_t key;
      if constexpr (Block == kIntegerBlock) {
        if (form == Form::small) {
          key = integerKey(format::smallValue(lead));
          ++p;
        } else if (form == Form::mediumSigned) {
          const std::size_t w = format::mediumWidth(lead);
          key = integerKey(format::signedAt(p + 1, w));
          p += 1 + w;
        } else {
          break;
        }
      } else if constexpr (Block == kDoubleBlock) {
        if (form != Form::float64) break;
        const double d = format::float64At(p + 1);
        key = d != d ? largest : numberKey(d);  // a NaN: the largest number's key before it
        p += 1 + format::kFloat64Size;
      } else {
        if (form != Form::string) break;
        ++p;
        const auto length = static_cast<std::size_t>(format::readScannedVarint(p));
        const char* const text = reinterpret_cast<const char*>(p);
        key = keyPrefix(text, length, readable);
        next[i] = length > 8 ? keyPrefix(text + 8, length - 8, readable) : 0;
        p += length;
      }
      largest = std::max(largest, key);
      ids[i] = static_cast<std::uint32_t>(at - base);
      keys[i] = key;
      if constexpr (Dictionary) p = skipValue(p);
    }
    if (i > from) {
      if (from == 0) pass.first = Block;
      pass.inBlock[Block] += i - from;
      if constexpr (Block != kStringBlock) pass.largest[Block] = largest;
    }
    if constexpr (!Listed) p_ = p;
    return i;
  }

  // Past a dictionary's value: the common scalars without a token.
  [[gnu::always_inline]] const unsigned char* skipValue(const unsigned char* p) {
    using format::Form;
    const unsigned char lead = *p;
    switch (format::formOf(lead)) {
      case Form::boolean:
      case Form::small: return p + 1;
      case Form::mediumSigned:
      case Form::mediumBig: return p + 1 + format::mediumWidth(lead);
      case Form::float32: return p + 1 + format::kFloat32Size;
      case Form::float64: return p + 1 + format::kFloat64Size;
      case Form::big:
      case Form::string:
      case Form::byteString:
      case Form::symbol: {
        ++p;
        const auto length = static_cast<std::size_t>(format::readScannedVarint(p));
        return p + length;
      }
      default: return skipCompound(p);
    }
  }
  [[gnu::noinline]] const unsigned char* skipCompound(const unsigned char* p) {
    p_ = p;
    skipRest(next());
    return p_;
  }

  [[noreturn]] static void broken() {
    failAssertion("well-formed encodings", "members that are not whole encoded values");
  }
  unsigned char take() {
    if constexpr (format::kCheckScanned) {
      if (p_ == end_) broken();
    }
    return *p_++;
  }
  const unsigned char* block(std::size_t n) {
    if constexpr (format::kCheckScanned) {
      if (n > static_cast<std::size_t>(end_ - p_)) broken();
    }
    const unsigned char* at = p_;
    p_ += n;
    return at;
  }
  std::size_t length() {
    if constexpr (format::kCheckScanned) {
      std::uint64_t n;
      if (!format::readValidVarint(p_, end_, n)) broken();
      return static_cast<std::size_t>(n);
    } else {
      return static_cast<std::size_t>(format::readScannedVarint(p_));
    }
  }
  // A big integer's magnitude (never negative in the binary syntax).
  static void magnitude(Token& t, const unsigned char* p, std::size_t n) {
    t.big = true;
    while (n > 0 && *p == 0) {
      ++p;
      --n;
    }
    if (n < format::kMaxSignedWidth || (n == format::kMaxSignedWidth && *p < 0x80)) {
      t.held = Held::integer;
      t.integer = static_cast<std::int64_t>(format::bigEndianAt(p, n));
    } else {
      t.held = Held::huge;
      t.ref = p;
      t.length = n;
      t.integer = 1;
    }
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

// Two magnitudes without leading zeros: the longer is the larger.
int hugeEncodedOrder(const Token& x, const Token& y) {
  if (x.length != y.length) return x.length < y.length ? -1 : 1;
  return sign(std::memcmp(x.ref, y.ref, x.length), 0);
}

void tokenize(std::string_view bytes, std::size_t at, std::vector<Token>& out) {
  EncodedTokens in(bytes, at);
  int depth = 0;
  do {
    out.push_back(in.next());
    const TokenType type = out.back().type;
    depth += type == TokenType::Open ? 1 : type == TokenType::Close ? -1 : 0;
  } while (depth > 0);
}

// What mayBreakOrder finds in the built value, found in the bytes: a NaN
// anywhere, a big integer in the signed range below the top.
bool mayBreakEncoded(std::string_view bytes, std::size_t at) {
  EncodedTokens in(bytes, at);
  int depth = 0;
  do {
    const Token t = in.next();
    if (t.loose || (t.big && t.held == Held::integer && depth > 0)) return true;
    depth += t.type == TokenType::Open ? 1 : t.type == TokenType::Close ? -1 : 0;
  } while (depth > 0);
  return false;
}

// ------------------------------------------------------------ radix sort

// Members are sorted as two arrays side by side: ids, and 64-bit keys whose
// unsigned order is the members' order within their block where it goes by
// key (an integer's number, a float's value with -0.0 as 0.0, a text's first
// eight bytes). Large sets are where the time goes, and there memory is
// time: each page of a buffer costs a fault the first time it is touched,
// so the arrays are as narrow as they can be.

// The first eight bytes of a text, big-endian and zero-padded: texts of
// different prefixes sort as their prefixes do.
std::uint64_t textPrefix(std::string_view t) { return keyPrefix(t.data(), t.size()); }

std::string_view textOf(const Token& t) { return {static_cast<const char*>(t.ref), t.length}; }

// The digits of a least-significant-digit radix sort over the bits [low,
// low + span): as few as make each at most 11 bits wide.
struct Digits {
  unsigned count, bits;
  std::size_t buckets;
  std::uint64_t mask;
  Digits(unsigned span) {
    constexpr unsigned kMaxDigitBits = 11;
    count = (span + kMaxDigitBits - 1) / kMaxDigitBits;
    bits = (span + count - 1) / count;
    buckets = std::size_t{1} << bits;
    mask = buckets - 1;
  }
};

// The stable order of the n keys at from by the digit at `shift`, as the
// position each goes to, in `counts` (one per bucket, from 0); false when
// every key has the same digit.
bool digitPlaces(const std::uint64_t* from, std::size_t n, unsigned shift, const Digits& d,
                 std::vector<std::uint32_t>& counts) {
  std::fill(counts.begin(), counts.end(), 0);
  for (std::size_t i = 0; i < n; ++i) ++counts[(from[i] >> shift) & d.mask];
  if (counts[(from[0] >> shift) & d.mask] == n) return false;
  std::uint32_t sum = 0;
  for (std::uint32_t& c : counts) sum += std::exchange(c, sum);
  return true;
}

// A radix pass's writes, gathered a few per bucket and written a run at a
// time: written one by one, to as many places as there are buckets, they
// would fight over the same cache sets wherever buckets lie a power of two
// apart (dense integers: every bucket the same size).
template <class T>
class Staging {
 public:
  static constexpr std::uint32_t kRun = 8;
  explicit Staging(std::size_t buckets) : items_(buckets * kRun), fill_(buckets, 0) {}
  // Stages the item; a full run is handed to write(run, count) and the
  // bucket's place moves on.
  template <class Write>
  void put(std::size_t b, const T& item, std::uint32_t& place, Write write) {
    items_[b * kRun + fill_[b]] = item;
    if (++fill_[b] == kRun) {
      write(&items_[b * kRun], kRun, place);
      place += kRun;
      fill_[b] = 0;
    }
  }
  template <class Write>
  void flush(std::vector<std::uint32_t>& places, Write write) {
    for (std::size_t b = 0; b < fill_.size(); ++b) {
      if (fill_[b] == 0) continue;
      write(&items_[b * kRun], fill_[b], places[b]);
      places[b] += fill_[b];
      fill_[b] = 0;
    }
  }

 private:
  std::vector<T> items_;
  std::vector<std::uint32_t> fill_;
};

// ------------------------------------------------------ exact placement

// The blocks of one frame that hold members so far: at most kBlocks.
class LiveBlocks {
 public:
  void insert(std::size_t b) { bits_ |= std::uint32_t{1} << b; }
  // The first live block after b, or kNone.
  std::size_t after(std::size_t b) const {
    const std::uint32_t rest = b + 1 < 32 ? bits_ & ~((std::uint32_t{2} << b) - 1) : 0;
    return rest ? static_cast<std::size_t>(std::countr_zero(rest)) : kNone;
  }

 private:
  std::uint32_t bits_ = 0;
};

// The groups of one frame that hold members so far, with "the first live
// group after g" in a few word operations: one bit per group, and above the
// bits one bit per word that has any, as many levels as it takes.
class LiveGroups {
 public:
  explicit LiveGroups(std::size_t n) {
    do {
      n = (n + 63) / 64;
      levels_.emplace_back(n, 0);
    } while (n > 1);
  }
  void insert(std::size_t g) {
    for (auto& level : levels_) {
      level[g / 64] |= std::uint64_t{1} << (g % 64);
      g /= 64;
    }
  }
  std::size_t after(std::size_t g) const {
    // Up the levels to the first word with a bit after the position, then
    // down along the lowest bits.
    std::size_t level = 0;
    std::size_t at = g;
    for (;; ++level) {
      if (level == levels_.size()) return kNone;
      const std::size_t bit = at % 64;
      const std::uint64_t rest = bit == 63 ? 0 : levels_[level][at / 64] & (~std::uint64_t{0} << (bit + 1));
      if (rest) {
        at = (at / 64) * 64 + static_cast<std::size_t>(std::countr_zero(rest));
        break;
      }
      at /= 64;
    }
    while (level-- > 0) at = at * 64 + static_cast<std::size_t>(std::countr_zero(levels_[level][at]));
    return at;
  }

 private:
  std::vector<std::vector<std::uint64_t>> levels_;
};

class ExactPlacement {
 public:
  // The keys' token strings one after another, key k's from start[k] to
  // start[k + 1]. With mergeEqual a key equal to an earlier one is not
  // placed but merged into that one.
  ExactPlacement(std::vector<Token> tokens, std::vector<std::size_t> start, bool mergeEqual, HugeOrder huge)
      : n_(start.size() - 1),
        mergeEqual_(mergeEqual),
        huge_(huge),
        tokens_(std::move(tokens)),
        start_(std::move(start)),
        succ_(n_, kNone),
        keeper_(n_) {
    std::iota(keeper_.begin(), keeper_.end(), std::size_t(0));
    if (n_ > 1) solve();
  }

  // For each key, the earliest equal key, whose entry it updates, or itself.
  const std::vector<std::size_t>& keepers() const { return keeper_; }

  // The placed keys, in collection order.
  std::vector<std::size_t> order() const {
    // A circular list through a sentinel; "before the sentinel" is the end.
    const std::size_t end = n_;
    std::vector<std::size_t> next(n_ + 1, end), prev(n_ + 1, end);
    for (std::size_t v = 0; v < n_; ++v) {
      if (keeper_[v] != v) continue;
      std::size_t s = succ_[v] == kNone ? end : succ_[v];
      prev[v] = prev[s];
      next[v] = s;
      next[prev[s]] = v;
      prev[s] = v;
    }
    std::vector<std::size_t> out;
    for (std::size_t v = next[end]; v != end; v = next[v]) out.push_back(v);
    return out;
  }

 private:
  struct Frame {
    std::vector<std::size_t> items;  // keys agreeing on tokens below depth, arrival order
    std::size_t depth = 0;
    bool split = false;
    // Parallel to items: block and group at token `depth` (kNone for loose).
    std::vector<std::size_t> block, group;
    std::vector<std::size_t> groupBlock;
    std::size_t blocks = 0;
    std::vector<std::vector<std::size_t>> classes;  // of two or more keys
    std::size_t nextClass = 0;
  };

  // A token and its place in the frame: sorting these records, not
  // pointers to the tokens, keeps what the comparison reads at hand.
  struct SortKey {
    Token token;
    std::size_t pos;  // in the frame's items
  };

  const Token& token(std::size_t key, std::size_t depth) const { return tokens_[start_[key] + depth]; }
  std::size_t length(std::size_t key) const { return start_[key + 1] - start_[key]; }

  // Iterative: token strings can be far longer than the stack is deep.
  void solve() {
    std::vector<Frame> stack(1);
    stack[0].items.resize(n_);
    std::iota(stack[0].items.begin(), stack[0].items.end(), std::size_t(0));
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (!f.split && !split(f)) {
        stack.pop_back();
        continue;
      }
      if (f.nextClass < f.classes.size()) {
        Frame child;
        child.items = std::move(f.classes[f.nextClass++]);
        child.depth = f.depth + 1;
        stack.push_back(std::move(child));
        continue;
      }
      link(f);
      stack.pop_back();
    }
  }

  int payloadOrder(const Token& x, const Token& y) const { return comparePayload(x, y, huge_); }

  // Sorts the frame's keys by their token at the frame's depth into blocks,
  // groups and classes. Advances past tokens on which all keys agree; returns
  // false when the keys agree on every token (they are all equal).
  bool split(Frame& f) {
    for (;;) {
      if (length(f.items[0]) == f.depth) {
        // One token string that ends here is a whole value, and so are the
        // others, which agree with it so far.
        if (mergeEqual_)
          for (std::size_t k = 1; k < f.items.size(); ++k) keeper_[f.items[k]] = f.items[0];
        return false;
      }
      if (allAgree(f)) {
        ++f.depth;
        continue;
      }
      std::vector<SortKey> keys(f.items.size());
      for (std::size_t p = 0; p < keys.size(); ++p) keys[p] = {token(f.items[p], f.depth), p};
      std::sort(keys.begin(), keys.end(), [this](const SortKey& a, const SortKey& b) {
        const Token& x = a.token;
        const Token& y = b.token;
        if (x.block != y.block) return x.block < y.block;
        if (x.loose != y.loose) return y.loose;
        if (!x.loose) {
          if (int c = payloadOrder(x, y)) return c < 0;
          if (x.big != y.big) return y.big;
        }
        return a.pos < b.pos;  // arrival order within a class
      });
      f.block.assign(f.items.size(), 0);
      f.group.assign(f.items.size(), kNone);
      f.groupBlock.clear();
      f.classes.clear();
      f.blocks = 0;
      const Token* prev = nullptr;
      for (const SortKey& k : keys) {
        const Token& t = k.token;
        bool newBlock = !prev || prev->block != t.block;
        if (newBlock) ++f.blocks;
        f.block[k.pos] = f.blocks - 1;
        if (!t.loose) {  // a loose key is a class of its own
          bool newGroup = newBlock || prev->loose || payloadOrder(*prev, t) != 0;
          if (newGroup) f.groupBlock.push_back(f.blocks - 1);
          f.group[k.pos] = f.groupBlock.size() - 1;
          if (newGroup || prev->big != t.big) f.classes.emplace_back();
          f.classes.back().push_back(f.items[k.pos]);
        }
        prev = &t;
      }
      std::erase_if(f.classes, [](const auto& c) { return c.size() < 2; });
      f.split = true;
      return true;
    }
  }

  // True when every key's token at the frame's depth is in one class with
  // the first key's: the keys go on agreeing, and nothing needs sorting.
  bool allAgree(const Frame& f) const {
    const Token& first = token(f.items[0], f.depth);
    if (first.loose) return false;
    for (std::size_t k = 1; k < f.items.size(); ++k) {
      const Token& t = token(f.items[k], f.depth);
      if (t.block != first.block || t.loose || t.big != first.big || payloadOrder(first, t) != 0) return false;
    }
    return true;
  }

  // Replays the frame's keys in arrival order and records, for each, the key
  // it lands just before among the frame's keys (kNone: after all of them).
  void link(const Frame& f) {
    std::vector<std::size_t> blockHead(f.blocks, kNone), groupHead(f.groupBlock.size(), kNone);
    LiveBlocks liveBlocks;
    LiveGroups liveGroups(f.groupBlock.size());
    for (std::size_t k = 0; k < f.items.size(); ++k) {
      std::size_t v = f.items[k];
      if (keeper_[v] != v) continue;
      std::size_t b = f.block[k], g = f.group[k];
      std::size_t s = kNone;
      if (g != kNone) {
        s = succ_[v];  // within its class
        if (s == kNone) {
          const std::size_t next = liveGroups.after(g);
          if (next != kNone && f.groupBlock[next] == b) s = groupHead[next];
        }
      }
      if (s == kNone) {
        const std::size_t next = liveBlocks.after(b);
        if (next != kNone) s = blockHead[next];
      }
      succ_[v] = s;
      if (blockHead[b] == kNone) {
        blockHead[b] = v;
        liveBlocks.insert(b);
      } else if (blockHead[b] == s) {
        blockHead[b] = v;
      }
      if (g != kNone) {
        if (groupHead[g] == kNone) {
          groupHead[g] = v;
          liveGroups.insert(g);
        } else if (groupHead[g] == s) {
          groupHead[g] = v;
        }
      }
    }
  }

  std::size_t n_;
  bool mergeEqual_;
  HugeOrder huge_;
  std::vector<Token> tokens_;
  std::vector<std::size_t> start_;
  std::vector<std::size_t> succ_;
  std::vector<std::size_t> keeper_;
};

// ---------------------------------------------------------- the first pass

// What one pass over the members in arrival order gathers for the ordering:
// ids, blocks, keys. A NaN's key is the largest number's of its block
// before it. Each source runs the pass itself, so that this step is inlined
// into its loop.
struct Arrivals {
  explicit Arrivals(std::size_t n) : count(n), ids(n), keys(n) {}

  [[gnu::always_inline]] void add(std::size_t i, std::uint32_t id, const Token& t) {
    switch (t.held) {
      case Held::number: return addKey(i, id, t.block, numberKey(t.number));
      case Held::integer: return addKey(i, id, t.block, integerKey(t.integer));
      case Held::none:
        if (t.loose) return addNaN(i, id, t.block);
        break;
      default: break;
    }
    place(i, id, t.block);
    std::uint64_t key = 0;
    if (t.held == Held::text) {
      const std::string_view text = textOf(t);
      key = textPrefix(text);
      if (!next) next.allocate(count, true);
      next[i] = text.size() > 8 ? textPrefix(text.substr(8)) : 0;
    } else if (t.held == Held::huge) {
      huge[t.block] = true;
    }
    keys[i] = key;
  }

  // A number or an integer in the signed range, as its key.
  [[gnu::always_inline]] void addKey(std::size_t i, std::uint32_t id, std::uint8_t block, std::uint64_t key) {
    place(i, id, block);
    largest[block] = std::max(largest[block], key);
    keys[i] = key;
  }

  // A NaN: the largest number's key of its block before it.
  [[gnu::always_inline]] void addNaN(std::size_t i, std::uint32_t id, std::uint8_t block) {
    place(i, id, block);
    keys[i] = largest[block];
  }

  [[gnu::always_inline]] void place(std::size_t i, std::uint32_t id, std::uint8_t block) {
    ids[i] = id;
    if (i == 0) first = block;
    if (block != first && blocks.empty()) blocks.assign(count, first);
    if (!blocks.empty()) blocks[i] = block;
    ++inBlock[block];
  }

  std::size_t count;
  SideArray<std::uint32_t> ids;
  SideArray<std::uint64_t> keys;
  std::vector<std::uint8_t> blocks;  // each member's, once two blocks are met
  std::uint8_t first = 0;            // else the one block
  std::size_t inBlock[kBlocks] = {};
  std::uint64_t largest[kBlocks] = {};  // 0: below every number, none yet
  bool huge[kBlocks] = {};
  // Texts' next eight bytes, read with the rest while the members come in
  // order: most texts alike in their first eight differ there.
  SideArray<std::uint64_t> next;
};

// --------------------------------------------------------------- sources

// The members to order, as values or as encodings, named by ids. One
// ordering serves both through this interface: a call per member read is
// small beside what is done with it, and the code is there once.
class Members {
 public:
  Members(std::size_t n, HugeOrder hugeOrder) : n_(n), huge_(hugeOrder) {}
  std::size_t size() const { return n_; }
  HugeOrder huge() const { return huge_; }
  // Hands each arrival's id and first token, in arrival order, to the pass.
  // Ids rise with arrival.
  virtual void arrivals(Arrivals& pass) = 0;
  // The member's first token.
  virtual Token head(std::uint32_t id) const = 0;
  // Whether the member, a compound, holds what makes the order misbehave.
  virtual bool mayBreak(std::uint32_t id) const = 0;
  virtual bool less(std::uint32_t a, std::uint32_t b) const = 0;
  virtual bool equal(std::uint32_t a, std::uint32_t b) const = 0;
  virtual void tokenize(std::uint32_t id, std::vector<Token>& out) const = 0;
  // A hint that the member is read soon.
  virtual void prefetch(std::uint32_t id) const = 0;

 protected:
  ~Members() = default;

 private:
  std::size_t n_;
  HugeOrder huge_;
};

// Built values, `stride` bytes apart from `first` on (a dictionary's keys
// stand between their values); ids are positions.
class ValueMembers final : public Members {
 public:
  ValueMembers(const Corvale* first, std::size_t n, std::size_t stride)
      : Members(n, hugeValueOrder), first_(reinterpret_cast<const unsigned char*>(first)), stride_(stride) {}
  void arrivals(Arrivals& pass) override {
    for (std::size_t i = 0; i < size(); ++i) pass.add(i, static_cast<std::uint32_t>(i), tokenOf(at(i)));
  }
  Token head(std::uint32_t i) const override { return tokenOf(at(i)); }
  bool mayBreak(std::uint32_t i) const override { return mayBreakOrder(at(i)); }
  bool less(std::uint32_t i, std::uint32_t j) const override { return at(i) < at(j); }
  bool equal(std::uint32_t i, std::uint32_t j) const override { return at(i) == at(j); }
  void tokenize(std::uint32_t i, std::vector<Token>& out) const override { corvale::tokenize(at(i), out); }
  void prefetch(std::uint32_t i) const override { __builtin_prefetch(&at(i)); }

 private:
  const Corvale& at(std::size_t i) const { return *reinterpret_cast<const Corvale*>(first_ + i * stride_); }
  const unsigned char* first_;
  std::size_t stride_;
};

// Encodings; ids are offsets in the bytes. Arrivals come from a list of
// offsets, or from walking one encoded set or dictionary from its first
// member (a dictionary's keys: its values are passed over).
class EncodedMembers final : public Members {
 public:
  EncodedMembers(std::string_view bytes, std::span<const std::uint32_t> at)
      : Members(at.size(), hugeEncodedOrder), bytes_(checked(bytes)), at_(at) {}
  EncodedMembers(std::string_view compound, std::size_t count, bool dictionary)
      : Members(count, hugeEncodedOrder), bytes_(checked(compound)), dictionary_(dictionary) {}

  void arrivals(Arrivals& pass) override {
    const auto* const base = reinterpret_cast<const unsigned char*>(bytes_.data());
    if (!at_.empty()) {
      EncodedTokens walk(bytes_, 0);
      for (std::size_t i = 0; i < size(); ++i) {
        if constexpr (!format::kCheckScanned) {
          i = walk.plainRun(i, size(), false, at_.data(), base, pass);
          if (i == size()) break;
        }
        pass.add(i, at_[i], head(at_[i]));
      }
      return;
    }
    EncodedTokens walk(bytes_, 1);
    for (std::size_t i = 0; i < size(); ++i) {
      if constexpr (!format::kCheckScanned) {
        i = walk.plainRun(i, size(), dictionary_, nullptr, base, pass);
        if (i == size()) break;
      }
      const auto id = static_cast<std::uint32_t>(walk.offsetIn(bytes_));
      const Token t = walk.next();
      walk.skipRest(t);
      if (dictionary_) walk.skipRest(walk.next());
      pass.add(i, id, t);
    }
  }
  Token head(std::uint32_t at) const override { return EncodedTokens(bytes_, at).next(); }
  bool mayBreak(std::uint32_t at) const override { return mayBreakEncoded(bytes_, at); }
  bool less(std::uint32_t a, std::uint32_t b) const override {
    return compareEncoded(bytes_, a, b) == Standing::less;
  }
  bool equal(std::uint32_t a, std::uint32_t b) const override {
    return compareEncoded(bytes_, a, b) == Standing::equal;
  }
  void tokenize(std::uint32_t at, std::vector<Token>& out) const override { corvale::tokenize(bytes_, at, out); }
  void prefetch(std::uint32_t at) const override { __builtin_prefetch(bytes_.data() + at); }

 private:
  static std::string_view checked(std::string_view bytes) {
    if (bytes.size() > UINT32_MAX) throw std::bad_alloc();
    return bytes;
  }
  std::string_view bytes_;
  std::span<const std::uint32_t> at_;
  bool dictionary_ = false;
};

// Texts of strings, none marked embedded (the keys of a JSON object, where
// they lie); ids are positions. Each is a single token of the string block,
// so only the text order is ever asked for.
class StringMembers final : public Members {
 public:
  explicit StringMembers(std::span<const std::string_view> texts)
      : Members(texts.size(), hugeEncodedOrder), texts_(texts) {}

  // All of one block, so the pass's arrays are filled in one loop, each
  // text read once, without a token or the tallies per member.
  void arrivals(Arrivals& pass) override {
    const std::size_t n = size();
    if (n == 0) return;
    if (!pass.next) pass.next.allocate(pass.count, true);
    std::uint32_t* const ids = pass.ids.get();
    std::uint64_t* const keys = pass.keys.get();
    std::uint64_t* const next = pass.next.get();
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view text = texts_[i];
      ids[i] = static_cast<std::uint32_t>(i);
      keys[i] = textPrefix(text);
      next[i] = text.size() > 8 ? textPrefix(text.substr(8)) : 0;
    }
    pass.first = kStringBlock;
    pass.inBlock[kStringBlock] = n;
  }
  Token head(std::uint32_t i) const override {
    Token t;
    t.type = TokenType::Scalar;
    t.block = kStringBlock;
    t.held = Held::text;
    t.ref = texts_[i].data();
    t.length = texts_[i].size();
    return t;
  }
  bool mayBreak(std::uint32_t) const override { return false; }
  bool less(std::uint32_t a, std::uint32_t b) const override { return comparePayload(head(a), head(b), huge()) < 0; }
  bool equal(std::uint32_t a, std::uint32_t b) const override { return comparePayload(head(a), head(b), huge()) == 0; }
  void tokenize(std::uint32_t i, std::vector<Token>& out) const override { out.push_back(head(i)); }
  void prefetch(std::uint32_t i) const override { __builtin_prefetch(texts_[i].data()); }

 private:
  std::span<const std::string_view> texts_;
};

// ---------------------------------------------------------- the ordering

// Orders the members of a set (entries null) or the keys of a dictionary
// (members null), block by block.
class Ordering {
 public:
  Ordering(Members& source, std::vector<std::uint32_t>* members, std::vector<EntryOrder>* entries)
      : src_(source), members_(members), entries_(entries) {}

  // False, with the output left empty, when the arrival order stands.
  bool run() {
    const std::size_t n = src_.size();
    if (n > UINT32_MAX) throw std::bad_alloc();
    clearOutput();
    if (n < 2) return false;
    Arrivals pass(n);
    src_.arrivals(pass);
    const std::span<std::uint32_t> ids(pass.ids.get(), n);
    const SideArray<std::uint64_t>& keys = pass.keys;
    const SideArray<std::uint64_t>& next = pass.next;
    const std::vector<std::uint8_t>& blocks = pass.blocks;
    const std::uint8_t first = pass.first;
    const std::size_t* count = pass.inBlock;
    const bool* huge = pass.huge;
    if (blocks.empty()) {
      const bool whole = orderBlock(first, Block{std::span(keys.get(), n), ids, next.get()}, huge[first]);
      if (members_ && whole) members_->assign(ids.begin(), ids.end());
    } else {
      // The members by block, in arrival order within each.
      reserveOutput(n);
      SideArray<std::uint32_t> byBlock(n);
      SideArray<std::uint64_t> blockKeys(n);
      SideArray<std::uint64_t> blockNext;
      if (next) blockNext.allocate(n);
      std::size_t at[kBlocks];
      std::size_t sum = 0;
      for (std::size_t b = 0; b < kBlocks; ++b) at[b] = std::exchange(sum, sum + count[b]);
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t to = at[blocks[i]]++;
        byBlock[to] = ids[i];
        blockKeys[to] = keys[i];
        if (next) blockNext[to] = next[i];
      }
      std::size_t from = 0;
      for (std::size_t b = 0; b < kBlocks; ++b) {
        if (count[b] == 0) continue;
        const Block block{std::span(blockKeys.get() + from, count[b]), std::span(byBlock.get() + from, count[b]),
                          next ? blockNext.get() + from : nullptr};
        if (orderBlock(static_cast<std::uint8_t>(b), block, huge[b])) put(block.ids);
        from += count[b];
      }
    }
    if (arrivalOrder(n)) {
      clearOutput();
      return false;
    }
    return true;
  }

 private:
  bool dictionary() const { return entries_ != nullptr; }

  void clearOutput() {
    if (members_) members_->clear();
    if (entries_) entries_->clear();
  }
  void reserveOutput(std::size_t n) {
    if (members_) members_->reserve(n);
    if (entries_) entries_->reserve(n);
  }

  // Ids rise with arrival, so the arrival order is a rising one.
  bool arrivalOrder(std::size_t n) const {
    if (members_) {
      for (std::size_t i = 1; i < n; ++i)
        if ((*members_)[i] <= (*members_)[i - 1]) return false;
      return true;
    }
    if (entries_->size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const EntryOrder& e = (*entries_)[i];
      if (e.key != e.value || (i > 0 && e.key <= (*entries_)[i - 1].key)) return false;
    }
    return true;
  }

  void put(std::uint32_t id) {
    if (members_) {
      members_->push_back(id);
    } else {
      entries_->push_back({id, id});
    }
  }
  void put(std::span<const std::uint32_t> ids) {
    if (members_) {
      members_->insert(members_->end(), ids.begin(), ids.end());
    } else {
      for (std::uint32_t id : ids) entries_->push_back({id, id});
    }
  }

  // The members of one class of a dictionary's keys (neither sorts before
  // another), in arrival order: the distinct keys in the order they first
  // came, each with the last value given for it.
  template <class Same>
  void putClass(std::span<const std::uint32_t> ids, Same same) {
    const std::size_t first = entries_->size();
    keptAt_.clear();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      std::size_t k = 0;
      while (k < keptAt_.size() && !same(ids[keptAt_[k]], ids[i])) ++k;
      if (k < keptAt_.size()) {
        (*entries_)[first + k].value = ids[i];
      } else {
        keptAt_.push_back(i);
        entries_->push_back({ids[i], ids[i]});
      }
    }
  }

  // One block's members: their keys and ids, and for texts the next
  // eight bytes.
  struct Block {
    std::span<std::uint64_t> keys;
    std::span<std::uint32_t> ids;
    std::uint64_t* next;
  };

  // Puts one block's members in their order. A set's come back in `ids`
  // (true: for the caller to put); a dictionary's entries are put here.
  bool orderBlock(std::uint8_t block, const Block& b, bool huge) {
    switch (kindOfBlock(block)) {
      case ckBoolean:
      case ckFloat:
      case ckDouble: return keyed(b.keys, b.ids);
      case ckSignedInteger: return huge ? byOrder(b.ids) : keyed(b.keys, b.ids);
      case ckString:
      case ckByteString:
      case ckSymbol: return texts(b.keys, b.ids, std::span<const std::uint64_t>(b.next, b.ids.size()));
      default:
        for (std::uint32_t id : b.ids)
          if (src_.mayBreak(id)) return exact(b.ids);
        return byOrder(b.ids);
    }
  }

  // Booleans, integers in the signed range and floats, NaNs included.
  bool keyed(std::span<std::uint64_t> keys, std::span<std::uint32_t> ids) {
    sortByKey(keys, ids, dictionary());
    if (!dictionary()) return true;
    // Keys of one number are one class: a float and its other zero are
    // equal keys, a signed and a big integer are not, and a NaN is equal to
    // none (and keeps its place among them).
    for (std::size_t i = 0; i < ids.size();) {
      std::size_t j = i + 1;
      while (j < ids.size() && keys[j] == keys[i]) ++j;
      if (j - i == 1) {
        put(ids[i]);
      } else {
        putClass(ids.subspan(i, j - i), [this](std::uint32_t a, std::uint32_t b) {
          const Token x = src_.head(a), y = src_.head(b);
          return !x.loose && !y.loose && x.big == y.big;
        });
      }
      i = j;
    }
    return false;
  }

  std::string_view text(std::uint32_t id) const { return textOf(src_.head(id)); }

  // Strings, byte strings, symbols: by their first eight bytes, then by the
  // next eight, then by all of them where those agree. A dictionary's equal
  // texts are one key, the first, with the last value.
  bool texts(std::span<std::uint64_t> keys, std::span<std::uint32_t> ids, std::span<const std::uint64_t> next) {
    const std::size_t m = ids.size();
    // The order of the members that came i-th and j-th in the block (by the
    // full text only where the sixteen bytes agree: after a sort the texts
    // lie anywhere in memory).
    auto before = [&](std::uint32_t i, std::uint32_t j) {
      if (next[i] != next[j]) return next[i] < next[j];
      return text(ids[i]) < text(ids[j]);
    };
    // Positions in the block, sorted; the keys move with them.
    SideArray<std::uint32_t> positions(m);
    const std::span<std::uint32_t> at(positions.get(), m);
    std::iota(at.begin(), at.end(), std::uint32_t(0));
    bool sorted = true;
    for (std::size_t i = 1; i < m && sorted; ++i)
      sorted = keys[i - 1] < keys[i] || (keys[i - 1] == keys[i] && !before(at[i], at[i - 1]));
    if (!sorted) sortByKey(keys, at);
    if (members_) {
      members_->reserve(members_->size() + m);
    } else {
      entries_->reserve(entries_->size() + m);
    }
    // Runs alike in the first eight bytes by the next eight, the same way;
    // runs alike in those by all the bytes. Each member is put as its run
    // is settled, while the run's keys are at hand.
    std::vector<std::uint64_t> nextKeys;
    // After the sort a member's id and next bytes lie anywhere in their
    // arrays: each is asked for ahead.
    constexpr std::size_t kAhead = 16;
    std::size_t asked = 0;
    for (std::size_t i = 0; i < m;) {
      std::size_t j = i + 1;
      while (j < m && keys[j] == keys[i]) ++j;
      for (; asked < std::min(j + kAhead, m); ++asked) {
        __builtin_prefetch(&ids[at[asked]]);
        __builtin_prefetch(&next[at[asked]]);
      }
      if (j - i == 1) {
        put(ids[at[i]]);
        i = j;
        continue;
      }
      const std::span<std::uint32_t> run(at.data() + i, j - i);
      nextKeys.resize(run.size());
      for (std::size_t k = 0; k < run.size(); ++k) nextKeys[k] = next[run[k]];
      if (!sorted) sortByKey(nextKeys, run);
      for (std::size_t k = 0; k < run.size();) {
        std::size_t l = k + 1;
        while (l < run.size() && nextKeys[l] == nextKeys[k]) ++l;
        const auto first = run.begin() + static_cast<std::ptrdiff_t>(k);
        const auto last = run.begin() + static_cast<std::ptrdiff_t>(l);
        if (l - k == 1) {
          put(ids[*first]);
          k = l;
          continue;
        }
        if (!sorted) std::stable_sort(first, last, before);
        for (auto e = first; e < last;) {
          // Equal texts: one key, the first, with the last value.
          auto f = e + 1;
          if (dictionary()) {
            const std::string_view t = text(ids[*e]);
            while (f < last && text(ids[*f]) == t) ++f;
            entries_->push_back({ids[*e], ids[*(f - 1)]});
          } else {
            members_->push_back(ids[*e]);
          }
          e = f;
        }
        k = l;
      }
      i = j;
    }
    return false;
  }

  // A strict weak ordering by the full order: a stable sort.
  bool byOrder(std::span<std::uint32_t> ids) {
    auto less = [this](std::uint32_t a, std::uint32_t b) { return src_.less(a, b); };
    bool inOrder = true;
    for (std::size_t k = 1; k < ids.size() && inOrder; ++k) inOrder = !less(ids[k], ids[k - 1]);
    if (!inOrder) std::stable_sort(ids.begin(), ids.end(), less);
    if (!dictionary()) return true;
    for (std::size_t i = 0; i < ids.size();) {
      std::size_t j = i + 1;
      while (j < ids.size() && !less(ids[j - 1], ids[j])) ++j;
      putClass(ids.subspan(i, j - i), [this](std::uint32_t a, std::uint32_t b) { return src_.equal(a, b); });
      i = j;
    }
    return false;
  }

  bool exact(std::span<std::uint32_t> ids) {
    std::vector<Token> tokens;
    std::vector<std::size_t> start;
    start.reserve(ids.size() + 1);
    for (std::uint32_t id : ids) {
      start.push_back(tokens.size());
      src_.tokenize(id, tokens);
    }
    start.push_back(tokens.size());
    ExactPlacement placement(std::move(tokens), std::move(start), dictionary(), src_.huge());
    const std::vector<std::size_t> order = placement.order();
    if (!dictionary()) {
      std::vector<std::uint32_t> placed(order.size());
      for (std::size_t k = 0; k < order.size(); ++k) placed[k] = ids[order[k]];
      std::copy(placed.begin(), placed.end(), ids.begin());
      return true;
    }
    const std::vector<std::size_t>& keeper = placement.keepers();
    std::vector<std::size_t> last(ids.size());
    std::iota(last.begin(), last.end(), std::size_t(0));
    for (std::size_t k = 0; k < ids.size(); ++k) last[keeper[k]] = k;
    for (std::size_t k : order) entries_->push_back({ids[k], ids[last[k]]});
    return false;
  }

  Members& src_;
  std::vector<std::uint32_t>* members_;
  std::vector<EntryOrder>* entries_;
  // The positions within the current class of the keys kept from it.
  std::vector<std::size_t> keptAt_;
};

bool orderBy(Members&& source, std::vector<std::uint32_t>* members, std::vector<EntryOrder>* entries) {
  return Ordering(source, members, entries).run();
}

}  // namespace

void sortByKey(std::span<std::uint64_t> keys, std::span<std::uint32_t> ids, bool keepKeys) {
  const std::size_t n = keys.size();
  constexpr std::size_t kInsertionSortLimit = 32;
  constexpr std::size_t kStagedMinimum = std::size_t{1} << 14;
  if (n <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint64_t k = keys[i];
      const std::uint32_t id = ids[i];
      std::size_t j = i;
      for (; j > 0 && k < keys[j - 1]; --j) {
        keys[j] = keys[j - 1];
        ids[j] = ids[j - 1];
      }
      keys[j] = k;
      ids[j] = id;
    }
    return;
  }
  // Keys that already rise need nothing, and keys that strictly fall only
  // turning round (no two are equal, so stability asks nothing more): a
  // set written in reverse costs this one pass instead of a sort and its
  // buffer.
  std::uint64_t least = keys[0], most = keys[0];
  std::uint64_t differ = 0;  // the bits on which some key differs from another
  bool rising = true, falling = true;
  for (std::size_t i = 1; i < n; ++i) {
    const std::uint64_t k = keys[i], before = keys[i - 1];
    rising &= before <= k;
    falling &= k < before;
    least = std::min(least, k);
    most = std::max(most, k);
    differ |= k ^ keys[0];
  }
  if (rising) return;
  if (falling) {
    std::reverse(ids.begin(), ids.end());
    if (keepKeys) std::reverse(keys.begin(), keys.end());
    return;
  }
  // Low bits on which all keys agree carry nothing (doubles holding
  // integers end in tens of zero bits): keys above the least are taken
  // without them, so that keys spread over many bits but few of their own
  // still go the narrow ways below.
  const auto low = static_cast<unsigned>(std::countr_zero(differ));
  const std::uint64_t spread = (most - least) >> low;
  const unsigned width = 64 - static_cast<unsigned>(std::countl_zero(spread));
  constexpr std::size_t kDenseMinimum = std::size_t{1} << 15;
  if (n >= kDenseMinimum && spread < 2 * n) {
    // Keys about as many as their span (a shuffled range of integers): one
    // counting pass with a place for every key, and each id written once,
    // where the passes over digits would each read and write them all.
    const auto span = static_cast<std::size_t>(spread) + 1;
    SideArray<std::uint32_t> place(span, true);
    for (std::uint64_t k : keys) ++place[(k - least) >> low];
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < span; ++k) sum += std::exchange(place[k], sum);
    SideArray<std::uint32_t> sorted(n);
    for (std::size_t i = 0; i < n; ++i) sorted[place[(keys[i] - least) >> low]++] = ids[i];
    if (keepKeys) {
      // The keys again from the places, which now end each key's run.
      std::size_t at = 0;
      for (std::size_t k = 0; k < span; ++k)
        for (; at < place[k]; ++at) keys[at] = least + (std::uint64_t{k} << low);
    }
    std::copy(sorted.get(), sorted.get() + n, ids.data());
    return;
  }
  if (width <= 32) {
    // A key above the least and its id in one word, sorted as words: half
    // the memory moved, and no second array.
    std::uint64_t* from = keys.data();
    for (std::size_t i = 0; i < n; ++i) from[i] = (from[i] - least) >> low << 32 | ids[i];
    SideArray<std::uint64_t> other(n);
    std::uint64_t* to = other.get();
    const Digits d(width);
    std::vector<std::uint32_t> counts(d.buckets);
    // Keys that fit in cache are written straight to their places: the
    // staging's runs pay only where the writes would leave it, and their
    // buffer would be most of the cost of a small sort (the runs of keys
    // alike in eight bytes that texts sort by their next eight).
    const bool staging = n >= kStagedMinimum;
    Staging<std::uint64_t> staged(staging ? d.buckets : 0);
    for (unsigned pass = 0; pass < d.count; ++pass) {
      const unsigned shift = 32 + pass * d.bits;
      if (!digitPlaces(from, n, shift, d, counts)) continue;
      if (!staging) {
        for (std::size_t i = 0; i < n; ++i) to[counts[(from[i] >> shift) & d.mask]++] = from[i];
        std::swap(from, to);
        continue;
      }
      auto write = [to](const std::uint64_t* run, std::uint32_t k, std::uint32_t at) {
        if (k == Staging<std::uint64_t>::kRun) {
          std::memcpy(to + at, run, Staging<std::uint64_t>::kRun * sizeof *run);
        } else {
          std::memcpy(to + at, run, k * sizeof *run);
        }
      };
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t b = (from[i] >> shift) & d.mask;
        staged.put(b, from[i], counts[b], write);
      }
      staged.flush(counts, write);
      std::swap(from, to);
    }
    if (keepKeys) {
      for (std::size_t i = 0; i < n; ++i) {
        ids[i] = static_cast<std::uint32_t>(from[i]);
        keys[i] = (from[i] >> 32 << low) + least;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<std::uint32_t>(from[i]);
    }
    return;
  }
  // Wider keys (floats, integers far apart, texts) are parted on their
  // highest differing bits first, and each part is then
  // ordered on its own while it sits in cache: where keys carry less than
  // their width (a million doubles differ in sign, exponent and fraction,
  // but a part holds few of them), two such steps do what six passes over
  // the whole would.
  const unsigned high = 64 - static_cast<unsigned>(std::countl_zero(differ));
  // About as many parts as keys, for a part's few keys, at most 2^16.
  const unsigned partBits = std::min(16u, static_cast<unsigned>(std::bit_width(n)));
  const unsigned shift = high > partBits ? high - partBits : 0;
  const std::size_t parts = std::size_t{1} << (high - shift);
  const std::uint64_t mask = parts - 1;
  std::vector<std::uint32_t> start(parts + 1, 0);
  for (std::uint64_t key : keys) ++start[((key >> shift) & mask) + 1];
  for (std::size_t b = 0; b < parts; ++b) start[b + 1] += start[b];
  {
    SideArray<std::uint64_t> otherKeys(n);
    SideArray<std::uint32_t> otherIds(n);
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t to = at[(keys[i] >> shift) & mask]++;
      otherKeys[to] = keys[i];
      otherIds[to] = ids[i];
    }
    std::copy(otherKeys.get(), otherKeys.get() + n, keys.data());
    std::copy(otherIds.get(), otherIds.get() + n, ids.data());
  }
  for (std::size_t b = 0; b < parts; ++b) {
    const std::size_t from = start[b], count = start[b + 1] - from;
    if (count > 1) sortByKey(keys.subspan(from, count), ids.subspan(from, count), keepKeys);
  }
}


bool orderMembers(std::span<const Corvale> members, std::vector<std::uint32_t>& order) {
  return orderBy(ValueMembers(members.data(), members.size(), sizeof(Corvale)), &order, nullptr);
}

bool orderEntries(std::span<const DictEntry> arrivals, std::vector<EntryOrder>& order) {
  const Corvale* firstKey = arrivals.empty() ? nullptr : &arrivals[0].key;
  return orderBy(ValueMembers(firstKey, arrivals.size(), sizeof(DictEntry)), nullptr, &order);
}

bool orderEncodedMembers(std::string_view bytes, std::span<const std::uint32_t> members,
                         std::vector<std::uint32_t>& order) {
  return orderBy(EncodedMembers(bytes, members), &order, nullptr);
}

bool orderEncodedEntries(std::string_view bytes, std::span<const std::uint32_t> keys,
                         std::vector<EntryOrder>& order) {
  return orderBy(EncodedMembers(bytes, keys), nullptr, &order);
}

bool orderStringEntries(std::span<const std::string_view> keys, std::vector<EntryOrder>& order) {
  return orderBy(StringMembers(keys), nullptr, &order);
}

bool orderEncodedSet(std::string_view set, std::size_t count, std::vector<std::uint32_t>& order) {
  return orderBy(EncodedMembers(set, count, false), &order, nullptr);
}

bool orderEncodedDictionary(std::string_view dictionary, std::size_t count, std::vector<EntryOrder>& order) {
  return orderBy(EncodedMembers(dictionary, count, true), nullptr, &order);
}

Standing compareEncoded(std::string_view bytes, std::size_t a, std::size_t b) {
  EncodedTokens x(bytes, a), y(bytes, b);
  int depth = 0;
  do {
    const Token s = x.next(), t = y.next();
    if (s.type == TokenType::Close || t.type == TokenType::Close) {
      if (s.type != t.type) return s.type == TokenType::Close ? Standing::less : Standing::greater;
      --depth;
      continue;
    }
    if (s.block != t.block) return s.block < t.block ? Standing::less : Standing::greater;
    if (s.loose || t.loose) return Standing::unordered;
    if (int c = comparePayload(s, t, hugeEncodedOrder)) return c < 0 ? Standing::less : Standing::greater;
    if (s.big != t.big) return Standing::unordered;  // a signed and a big integer of one number
    if (s.type == TokenType::Open) ++depth;
  } while (depth > 0);
  return Standing::equal;
}

std::size_t encodedEnd(std::string_view bytes, std::size_t at) {
  EncodedTokens in(bytes, at);
  in.skipRest(in.next());
  return in.offsetIn(bytes);
}

}  // namespace corvale
