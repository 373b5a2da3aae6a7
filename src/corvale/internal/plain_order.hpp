// Where the order of values can be told without the whole of operator<: the
// values whose order is total (the value-level test and its twin over the
// bytes of a scanned value), the order of string keys as bytes, and the
// symbols that stand for JSON's true, false and null. Each is a shortcut
// that the builders and the direct paths take, and each must give what
// operator< and the builders of order.hpp give; order.cpp says why they do.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "corvale/value.hpp"

namespace corvale {

// ------------------------------------------------------------ values

// Kinds whose order is total and agrees with equality, among themselves and
// with one another: booleans, signed integers, the three text kinds, and
// floats and doubles that are not NaN.
bool ordersPlainly(const Corvale& v);

// Whether the keys at first, first + stride, ... (count of them) all order
// plainly and each sorts strictly after the one before, so that none equals
// another.
bool keysAscendPlainly(const Corvale* first, std::size_t count, std::size_t stride);

// The two integer kinds sort together, by number.
constexpr bool isIntegerKind(CorvaleKind k) { return k == ckSignedInteger || k == ckBigInteger; }

// ------------------------------------------------------ scanned values

// One value as read from its bytes, as far as its order among other values
// goes. The common scalars are held here whole and compared without being
// built: booleans, signed integers, floats, doubles and the text kinds. Big
// integers and compounds are not (big integers compare by number with signed
// ones), so a comparison that meets one needs the values built.
struct ScannedOrder {
  bool quick = false;
  bool embedded = false;
  CorvaleKind kind = ckBoolean;
  std::int64_t integer = 0;  // a boolean or a signed integer
  double number = 0;         // a float, widened exactly, or a double
  std::string_view text;
  // What mayBreakOrder looks for, found in the bytes: a NaN anywhere, and big
  // integers in the signed 64-bit range at the top and below it. A dictionary
  // that drops a replaced value may lose one of them once built, so these can
  // only say more than mayBreakOrder of the built value, never less.
  bool nan = false;
  bool smallBigTop = false;
  bool smallBigBelow = false;
  // A set or dictionary in it (itself included) holds its members out of
  // the order the builders keep, or a key more than once: its bytes are not
  // its built value's order, and it compares only built.
  bool reordered = false;

  bool mayBreak() const { return nan || smallBigBelow; }
  // Takes in the flags of a member of this compound.
  void holds(const ScannedOrder& member) {
    nan |= member.nan;
    smallBigBelow |= member.smallBigTop || member.smallBigBelow;
    reordered |= member.reordered;
  }
};

enum class Quick { less, notLess, unknown };

// a < b as operator< on the built values answers, where the scanned facts
// tell it; unknown where the values must be built to know.
inline Quick quickLess(const ScannedOrder& a, const ScannedOrder& b) {
  auto answer = [](bool less) { return less ? Quick::less : Quick::notLess; };
  if (a.embedded != b.embedded) return answer(b.embedded);
  if (a.kind != b.kind && !(isIntegerKind(a.kind) && isIntegerKind(b.kind))) return answer(a.kind < b.kind);
  if (!a.quick || !b.quick) return Quick::unknown;
  switch (a.kind) {
    case ckFloat:
    case ckDouble: return answer(a.number < b.number);
    case ckString:
    case ckByteString:
    case ckSymbol: return answer(a.text < b.text);  // char_traits<char> compares unsigned, as std::string does
    default: return answer(a.integer < b.integer);
  }
}

// Whether the magnitude of the k big-endian bytes at p is at most 2^63 - 1:
// a big integer of that number meets a signed one of the same number.
inline bool magnitudeFitsSigned(const unsigned char* p, std::size_t k) {
  while (k > 0 && *p == 0) {
    ++p;
    --k;
  }
  return k < 8 || (k == 8 && *p < 0x80);
}

// ------------------------------------------------------- keys as bytes

// Among string keys each held once and none marked embedded, the order of a
// dictionary is the byte order of its keys: the JSON paths sort their
// members' positions that way, with the key's first eight bytes as a
// big-endian word deciding most comparisons without touching the key again.
struct KeyPosition {
  std::uint64_t prefix;
  std::uint32_t member;
};

// The first eight bytes at p, zero-padded where the key is shorter; all
// eight must be readable.
inline std::uint64_t keyPrefix(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// The first eight bytes of the n at p (fewer when n is smaller) as that
// word, zero-padded; no byte past the n is read.
inline std::uint64_t keyPrefix(const char* p, std::size_t n) {
  if (n >= 8) return keyPrefix(p);
  auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (56 - 8 * i); };
  if (n >= 4) {
    // Two overlapping halves: the first four bytes and the last four.
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    if constexpr (std::endian::native == std::endian::little) {
      head = __builtin_bswap32(head);
      tail = __builtin_bswap32(tail);
    }
    return std::uint64_t{head} << 32 | std::uint64_t{tail} << (64 - 8 * n);
  }
  if (n == 0) return 0;
  return byte(0) | byte(n / 2) | byte(n - 1);  // bytes 0, 0, 0 or 0, 1, 1 or 0, 1, 2
}

// keyPrefix(p, n) where the eight bytes from p may all be read (they lie
// before readable): one load and a mask.
inline std::uint64_t keyPrefix(const char* p, std::size_t n, const char* readable) {
  if (readable - p < 8) return keyPrefix(p, n);
  const std::uint64_t w = keyPrefix(p);
  return n >= 8 ? w : n == 0 ? 0 : w & (~std::uint64_t{0} << (64 - 8 * n));
}

// a < b in the byte order of keys (std::string_view's: unsigned bytes, a
// proper prefix first), decided by the first eight bytes of each as one word
// wherever they differ, which is where most keys differ. Where the words are
// equal and a key is shorter than eight bytes, its zero padding matched the
// other's bytes, so it is a prefix of the other.
inline bool keyBytesLess(std::string_view a, std::string_view b) {
  const std::uint64_t x = keyPrefix(a.data(), a.size()), y = keyPrefix(b.data(), b.size());
  if (x != y) return x < y;
  if (a.size() < 8 || b.size() < 8) return a.size() < b.size();
  return a.substr(8) < b.substr(8);
}

// Sorts keys[0..n) by their keys' bytes; keyOf(member) gives the key's text.
template <class KeyOf>
void sortByKeyBytes(KeyPosition* keys, std::size_t n, KeyOf keyOf) {
  // Up to this many members an insertion sort beats std::sort's set-up.
  constexpr std::size_t kInsertionSortLimit = 16;
  auto less = [&keyOf](const KeyPosition& a, const KeyPosition& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return std::string_view(keyOf(a.member)) < std::string_view(keyOf(b.member));
  };
  if (n <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < n; ++i) {
      const KeyPosition k = keys[i];
      std::size_t j = i;
      for (; j > 0 && less(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
      keys[j] = k;
    }
  } else {
    std::sort(keys, keys + n, less);
  }
}

// ------------------------------------------------------- JSON symbols

// The symbols that stand for JSON's literals; no other symbol has a JSON
// form.
inline constexpr std::string_view kNullName = "null";
inline constexpr std::string_view kTrueName = "true";
inline constexpr std::string_view kFalseName = "false";

enum class JsonSymbol { none, null, falseValue, trueValue };

inline JsonSymbol jsonSymbol(std::string_view name) {
  if (name == kNullName) return JsonSymbol::null;
  if (name == kTrueName) return JsonSymbol::trueValue;
  if (name == kFalseName) return JsonSymbol::falseValue;
  return JsonSymbol::none;
}

constexpr std::string_view booleanName(bool b) { return b ? kTrueName : kFalseName; }

// Whether a value of kind k can have a JSON form at all; a symbol also needs
// one of the names above, and a dictionary keys that are strings.
constexpr bool kindMayHaveJsonForm(CorvaleKind k) {
  constexpr unsigned kKinds = 1u << ckBoolean | 1u << ckFloat | 1u << ckDouble | 1u << ckSignedInteger |
                              1u << ckString | 1u << ckSymbol | 1u << ckSequence | 1u << ckDictionary;
  return (kKinds >> k) & 1u;
}

}  // namespace corvale
