// The value type of the data language: a tagged union over thirteen kinds plus
// an embedded flag. Values own their children; copies are deep.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvale/bigint/big_integer.hpp"

namespace corvale {

// The ordinal order is part of the value order: values of different kinds
// sort by it.
enum CorvaleKind : std::uint8_t {
  ckBoolean = 0,
  ckFloat = 1,
  ckDouble = 2,
  ckSignedInteger = 3,
  ckBigInteger = 4,
  ckString = 5,
  ckByteString = 6,
  ckSymbol = 7,
  ckRecord = 8,
  ckSequence = 9,
  ckSet = 10,
  ckDictionary = 11,
  ckEmbedded = 12,
};

struct DictEntry;

class Corvale {
 public:
  Corvale() noexcept : kind_(ckBoolean), embedded_(false) {
    p_.d = 0;  // copies take the payload's bytes whole
    p_.b = false;
  }
  // A deep copy. It recurses once per level of nesting under a DepthGuard, so
  // copying a value nested as deep as the thread's nestingBound() or deeper
  // raises NestingStop.
  Corvale(const Corvale& other);
  // A move leaves `other` the default value (false), which owns nothing, so
  // the many moved-from values of a read or a sort cost nothing to destroy.
  Corvale(Corvale&& other) noexcept { takeFrom(other); }
  Corvale& operator=(const Corvale& other);
  Corvale& operator=(Corvale&& other) noexcept {
    if (this == &other) return *this;
    if (!ownsPayload()) {
      takeFrom(other);
    } else {
      Corvale taken(std::move(other));  // `other` may live inside this value
      destroy();
      takeFrom(taken);
    }
    return *this;
  }
  // Frees values of any depth without exhausting the stack (see destroy()).
  ~Corvale() {
    if (isText()) {
      p_.str.~basic_string();
    } else if (ownsPayload()) {
      destroy();
    }
  }

  // Constructors by kind; `embedded` starts false.
  static Corvale boolean(bool b);
  static Corvale float32(float f);
  static Corvale float64(double d);
  static Corvale integer(std::int64_t i);
  static Corvale bigInteger(BigInteger b);
  static Corvale string(std::string s);
  static Corvale byteString(std::string bytes);
  static Corvale symbol(std::string name);
  // The fields followed by the label, as records are held.
  static Corvale record(std::vector<Corvale> fieldsThenLabel);
  static Corvale sequence(std::vector<Corvale> elements = {});
  // Members that are already in the order incl builds; callers that cannot
  // promise it use buildSet or incl.
  static Corvale setOfSorted(std::vector<Corvale> members = {});
  // Entries already in the order []= builds (keys ascending, pairwise unequal).
  static Corvale dictionaryOfSorted(std::vector<DictEntry> entries);
  // The empty dictionary. Not a default argument: DictEntry is incomplete here.
  static Corvale dictionaryOfSorted();
  static Corvale embeddedValue();  // of kind ckEmbedded

  CorvaleKind kind() const { return kind_; }
  bool embedded() const { return embedded_; }
  // One flag, not a depth: setting it again changes nothing.
  void setEmbedded(bool e) { embedded_ = e; }

  // Payload access; each is valid only for its own kind.
  bool asBool() const { return p_.b; }
  float asFloat() const { return p_.f; }
  double asDouble() const { return p_.d; }
  std::int64_t asInt() const { return p_.i; }
  const BigInteger& asBigInt() const { return p_.big; }
  BigInteger& asBigInt() { return p_.big; }
  // The bytes of a string, byte string or symbol.
  const std::string& text() const { return p_.str; }
  std::string& text() { return p_.str; }
  // The elements of a record (label last), sequence or set.
  const std::vector<Corvale>& elements() const { return p_.seq; }
  std::vector<Corvale>& elements() { return p_.seq; }
  const std::vector<DictEntry>& entries() const { return p_.dict; }
  std::vector<DictEntry>& entries() { return p_.dict; }

  // Record access: the label is the last element, the fields those before it.
  const Corvale& label() const { return p_.seq.back(); }
  std::size_t fieldCount() const { return p_.seq.empty() ? 0 : p_.seq.size() - 1; }

  bool isCompound() const { return kind_ >= ckRecord && kind_ <= ckDictionary; }

 private:
  explicit Corvale(CorvaleKind k) noexcept : kind_(k), embedded_(false) {}
  void destroy() noexcept;
  void destroyPayload() noexcept;
  void teardownDeep() noexcept;
  static void spillNested(Corvale& v, std::vector<Corvale>& work);
  void copyFrom(const Corvale& other);

  bool ownsPayload() const { return kind_ >= ckBigInteger && kind_ <= ckDictionary; }
  bool isText() const { return kind_ >= ckString && kind_ <= ckSymbol; }

  // Relocates `o` into this value, whose payload must own nothing, and leaves
  // `o` the default value. Big integers (GMP's handle) and vectors do not
  // point into themselves, so their bytes move as they are; a string may
  // point into its own inline buffer and is moved as a string.
  [[gnu::always_inline]] void takeFrom(Corvale& o) noexcept {
    if (o.isText()) {
      kind_ = o.kind_;
      embedded_ = o.embedded_;
      new (&p_.str) std::string(std::move(o.p_.str));
      o.p_.str.~basic_string();
    } else {
      std::memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(Corvale));
    }
    o.kind_ = ckBoolean;
    o.embedded_ = false;
    o.p_.d = 0;
    o.p_.b = false;
  }

  union Payload {
    Payload() {}
    ~Payload() {}
    bool b;
    float f;
    double d;
    std::int64_t i;
    BigInteger big;
    std::string str;             // string, byte string, symbol
    std::vector<Corvale> seq;    // record, sequence, set
    std::vector<DictEntry> dict; // dictionary
  } p_;
  CorvaleKind kind_;
  bool embedded_;
};

struct DictEntry {
  Corvale key;
  Corvale value;
};

// The constructors by kind are here, so that a reader building millions of
// leaves does not call out for each.
inline Corvale Corvale::boolean(bool b) {
  Corvale v(ckBoolean);
  v.p_.d = 0;
  v.p_.b = b;
  return v;
}
inline Corvale Corvale::float32(float f) {
  Corvale v(ckFloat);
  v.p_.d = 0;
  v.p_.f = f;
  return v;
}
inline Corvale Corvale::float64(double d) {
  Corvale v(ckDouble);
  v.p_.d = d;
  return v;
}
inline Corvale Corvale::integer(std::int64_t i) {
  Corvale v(ckSignedInteger);
  v.p_.i = i;
  return v;
}
inline Corvale Corvale::bigInteger(BigInteger b) {
  Corvale v(ckBigInteger);
  new (&v.p_.big) BigInteger(std::move(b));
  return v;
}
inline Corvale Corvale::string(std::string s) {
  Corvale v(ckString);
  new (&v.p_.str) std::string(std::move(s));
  return v;
}
inline Corvale Corvale::byteString(std::string bytes) {
  Corvale v(ckByteString);
  new (&v.p_.str) std::string(std::move(bytes));
  return v;
}
inline Corvale Corvale::symbol(std::string name) {
  Corvale v(ckSymbol);
  new (&v.p_.str) std::string(std::move(name));
  return v;
}
inline Corvale Corvale::record(std::vector<Corvale> fieldsThenLabel) {
  Corvale v(ckRecord);
  new (&v.p_.seq) std::vector<Corvale>(std::move(fieldsThenLabel));
  return v;
}
inline Corvale Corvale::sequence(std::vector<Corvale> elements) {
  Corvale v(ckSequence);
  new (&v.p_.seq) std::vector<Corvale>(std::move(elements));
  return v;
}
inline Corvale Corvale::setOfSorted(std::vector<Corvale> members) {
  Corvale v(ckSet);
  new (&v.p_.seq) std::vector<Corvale>(std::move(members));
  return v;
}
inline Corvale Corvale::dictionaryOfSorted() { return dictionaryOfSorted(std::vector<DictEntry>()); }
inline Corvale Corvale::dictionaryOfSorted(std::vector<DictEntry> entries) {
  Corvale v(ckDictionary);
  new (&v.p_.dict) std::vector<DictEntry>(std::move(entries));
  return v;
}
inline Corvale Corvale::embeddedValue() {
  Corvale v(ckEmbedded);
  v.p_.d = 0;
  return v;
}

// A symbol named `name`, not embedded.
Corvale toSymbol(std::string_view name);

}  // namespace corvale
