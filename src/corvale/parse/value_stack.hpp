// The value stack of the text parser and its fifteen actions, which the
// matcher calls as their rules match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "corvale/parse/conversions.hpp"
#include "corvale/text/decimal_to_double.hpp"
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
  // The common decimal (one exact division, where there is room) is pushed
  // in place; the rest goes out of line, so the common path saves no
  // registers.
  [[gnu::always_inline]] void onDouble(std::size_t start, std::string_view text, const DecimalParts& parts) {
    double d;
    if (parts.exact && entries_.size() != entries_.capacity() && exactByDivision(parts.mantissa, parts.exponent, d))
        [[likely]] {
      pushMade([d, &parts] { return Corvale::float64(parts.negative ? -d : d); });
      return;
    }
    onDoubleRest(start, text, parts);
  }
  // An integer in range is pushed in place; the rest (which raises) goes
  // out of line.
  [[gnu::always_inline]] void onSignedInteger(std::size_t start, std::string_view text, const IntegerParts& parts) {
    std::int64_t v;
    if (parts.known && signedInRange(parts.magnitude, parts.digits, parts.negative, v)) [[likely]] {
      pushMade([v] { return Corvale::integer(v); });
      return;
    }
    onSignedInteger(start, text);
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
