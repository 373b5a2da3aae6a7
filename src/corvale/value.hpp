// The value type of the data language: a tagged union over thirteen kinds plus
// an embedded flag. Values own their children; copies are deep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bigint/big_integer.hpp"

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
  // copying a value nested kMaxDepth levels or more raises NestingStop.
  Corvale(const Corvale& other);
  Corvale(Corvale&& other) noexcept;
  Corvale& operator=(const Corvale& other);
  Corvale& operator=(Corvale&& other) noexcept;
  // Frees values of any depth without exhausting the stack (see destroy()).
  ~Corvale() {
    if (kind_ >= ckBigInteger && kind_ <= ckDictionary) destroy();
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
  void moveFrom(Corvale& other) noexcept;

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

// A symbol named `name`, not embedded.
Corvale toSymbol(std::string_view name);

}  // namespace corvale
