// The value stack of the text parser and its fifteen actions, which the
// matcher calls as their rules match.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "corvale/parse/conversions.hpp"
#include "corvale/text/format.hpp"
#include "corvale/value.hpp"

namespace corvale {

// A compound's members are exactly the entries pushed since its rule began,
// so each compound action takes the stack's suffix above the height that
// height() gave when the rule began: linear in the size of the document,
// whatever the nesting. Entries keep no start offsets for that reason; they
// would not even be ordered (an embedded value takes the start of its "#!",
// which lies before the annotation entries beneath it in "#!@a b").
//
// Entries left by an alternative that failed after its action ran stay on
// the stack; they occur only in texts that are then rejected as a whole, and
// every action stays within its own suffix regardless.
class ValueStack {
 public:
  std::size_t height() const { return entries_.size(); }
  // Room for n entries before the stack first grows.
  void reserve(std::size_t n) { entries_.reserve(n); }
  // The top entry, taken off.
  Corvale take();

  // The entry above `mark` is the label, the entries above it the fields.
  void onRecord(std::size_t start, std::size_t mark);
  void onSequence(std::size_t start, std::size_t mark);
  // Members inserted bottom to top, as repeated incl would.
  void onSet(std::size_t start, std::size_t mark);
  // Pairs (key below, value above) taken from the top down while two entries
  // of the suffix remain, and assigned in that order, so the first of equal
  // keys in the text keeps its value; an odd entry at the bottom of the
  // suffix stays on the stack (an annotation inside the braces).
  void onDictionary(std::size_t start, std::size_t mark);
  void onEmbedded(std::size_t start);
  // Decodes the byte string on top as one binary value; the binary reader's
  // failures pass through.
  void onCompact(std::size_t start);

  void onBoolean(std::size_t start, std::string_view text);
  void onFloat(std::size_t start, std::string_view floatText);
  void onDouble(std::size_t start, std::string_view text);
  // Raises "Parsed integer outside of valid range" beyond 64 bits.
  void onSignedInteger(std::size_t start, std::string_view text);
  // The same with what the matcher's scan of the token found, which spares
  // the common tokens a second reading.
  void onFloat(std::size_t, std::string_view floatText, const DecimalParts& parts) {
    push(Corvale::float32(convertFloat(floatText, parts)));
  }
  // The common decimal (a nonzero mantissa of at most 53 bits over a power
  // of ten that a double holds exactly, where there is room) is one
  // division pushed in place; the rest goes out of line, so the common path
  // saves no registers.
  [[gnu::always_inline]] void onDouble(std::size_t start, std::string_view text, const DecimalParts& parts) {
    const std::uint64_t m = parts.mantissa;
    const int q = parts.exponent;
    // Excess precision would round twice.
    constexpr bool oneRounding = FLT_EVAL_METHOD == 0;
    if (oneRounding && parts.exact && m - 1 < detail::kMaxExactMantissa && q <= 0 && q >= -detail::kMaxExactPow10 &&
        entries_.size() != entries_.capacity()) [[likely]] {
      const double d = static_cast<double>(m) / detail::kExactPow10[-q];
      pushMade([d, &parts] { return Corvale::float64(parts.negative ? -d : d); });
      return;
    }
    onDoubleRest(start, text, parts);
  }
  void onSignedInteger(std::size_t, std::string_view text, const IntegerParts& parts) {
    push(Corvale::integer(convertInteger(text, parts)));
  }
  void onString(std::size_t start, std::string_view quoted);
  void onRawBytes(std::size_t start, std::string_view quoted);
  void onHexBytes(std::size_t start, std::string_view pairs);
  // Raises the base64 message for a byte that is no symbol.
  void onBase64Bytes(std::size_t start, std::string_view symbols);
  void onSymbol(std::size_t start, std::string_view text);

 private:
  // One more entry; the stack grows out of line, so the common push is a
  // few instructions in the matcher's own code.
  void push(Corvale&& v) {
    if (entries_.size() == entries_.capacity()) [[unlikely]]
      grow();
    entries_.push_back(std::move(v));
  }
  // The same for a value that `make` returns, built where the entry goes:
  // a scalar's kind and payload are stored once instead of being staged in
  // a temporary and moved.
  template <class Make>
  [[gnu::always_inline]] void pushMade(Make make) {
    struct Built {
      Make make;
      operator Corvale() const { return make(); }
    };
    if (entries_.size() == entries_.capacity()) [[unlikely]]
      grow();
    entries_.emplace_back(Built{make});
  }
  void grow();
  [[gnu::noinline]] void onDoubleRest(std::size_t start, std::string_view text, const DecimalParts& parts);

  std::vector<Corvale> entries_;
};

}  // namespace corvale
