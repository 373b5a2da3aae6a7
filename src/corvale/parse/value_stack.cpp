#include "corvale/parse/value_stack.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/internal/plain_order.hpp"
#include "corvale/order.hpp"
#include "corvale/parse/conversions.hpp"
#include "corvale/text/base64.hpp"

namespace corvale {

namespace {

// The entries from `mark` to the top, moved out, bottom first. A suffix
// that is the whole stack (a document's outermost compound) takes the
// stack's own buffer instead of a copy; its spare room was reserved but
// never touched, so it costs address space only.
std::vector<Corvale> takeSuffix(std::vector<Corvale>& entries, std::size_t mark) {
  if (mark == 0) return std::exchange(entries, {});
  std::vector<Corvale> out(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(mark)),
                           std::make_move_iterator(entries.end()));
  entries.resize(mark);
  return out;
}

// Sets up to this size whose members order plainly are sorted where they
// lie on the stack.
constexpr std::size_t kSmallSet = 16;

}  // namespace

void ValueStack::grow() { entries_.reserve(entries_.capacity() < 64 ? 64 : 2 * entries_.capacity()); }

Corvale ValueStack::take() {
  Corvale v = std::move(entries_.back());
  entries_.pop_back();
  return v;
}

void ValueStack::onRecord(std::size_t, std::size_t mark) {
  // The grammar has the label matched before the rule can finish, so the
  // suffix is never empty.
  std::vector<Corvale> members;
  members.reserve(entries_.size() - mark);
  for (std::size_t k = mark + 1; k < entries_.size(); ++k) members.push_back(std::move(entries_[k]));
  members.push_back(std::move(entries_[mark]));
  entries_.resize(mark);
  push(Corvale::record(std::move(members)));
}

void ValueStack::onSequence(std::size_t, std::size_t mark) {
  push(Corvale::sequence(takeSuffix(entries_, mark)));
}

void ValueStack::onSet(std::size_t, std::size_t mark) {
  const std::size_t top = entries_.size();
  if (top - mark <= kSmallSet &&
      std::all_of(entries_.begin() + static_cast<std::ptrdiff_t>(mark), entries_.end(), ordersPlainly)) {
    // A stable insertion sort: each member after every member it does not
    // sort before, which is what incl of each in turn builds where the
    // order is total.
    for (std::size_t i = mark + 1; i < top; ++i)
      for (std::size_t j = i; j > mark && entries_[j] < entries_[j - 1]; --j) std::swap(entries_[j], entries_[j - 1]);
    push(Corvale::setOfSorted(takeSuffix(entries_, mark)));
    return;
  }
  push(buildSet(takeSuffix(entries_, mark)));
}

void ValueStack::onDictionary(std::size_t, std::size_t mark) {
  const std::size_t top = entries_.size();
  const std::size_t bottom = top - (top - mark) / 2 * 2;
  std::vector<DictEntry> pairs;
  pairs.reserve((top - bottom) / 2);
  if (keysAscendPlainly(entries_.data() + bottom, (top - bottom) / 2, 2)) {
    // No key repeats, so taking the pairs last to first builds these
    // entries in this order.
    for (std::size_t k = bottom; k < top; k += 2)
      pairs.push_back({std::move(entries_[k]), std::move(entries_[k + 1])});
    entries_.resize(bottom);
    push(Corvale::dictionaryOfSorted(std::move(pairs)));
    return;
  }
  for (std::size_t k = top; k > bottom; k -= 2)
    pairs.push_back({std::move(entries_[k - 2]), std::move(entries_[k - 1])});
  entries_.resize(bottom);
  push(buildDictionary(std::move(pairs)));
}

void ValueStack::onEmbedded(std::size_t) { entries_.back().setEmbedded(true); }

void ValueStack::onCompact(std::size_t) {
  // The byte string that ByteString pushed just before this action.
  Corvale bytes = take();
  push(decodeCorvale(bytes.text()));
}

void ValueStack::onBoolean(std::size_t, std::string_view text) {
  push(Corvale::boolean(text == "#t"));
}

void ValueStack::onFloat(std::size_t, std::string_view floatText) {
  push(Corvale::float32(convertFloat(floatText)));
}

void ValueStack::onDoubleRest(std::size_t, std::string_view text, const DecimalParts& parts) {
  const double d = convertDouble(text, parts);
  pushMade([d] { return Corvale::float64(d); });
}

void ValueStack::onDouble(std::size_t, std::string_view text) {
  push(Corvale::float64(convertDouble(text)));
}

void ValueStack::onSignedInteger(std::size_t, std::string_view text) {
  push(Corvale::integer(convertInteger(text)));
}

void ValueStack::onString(std::size_t, std::string_view quoted) {
  push(Corvale::string(unescapeQuoted(quoted)));
}

void ValueStack::onRawBytes(std::size_t, std::string_view quoted) {
  push(Corvale::byteString(unescapeRawBytes(quoted)));
}

void ValueStack::onHexBytes(std::size_t, std::string_view pairs) {
  push(Corvale::byteString(decodeHexBytes(pairs)));
}

void ValueStack::onBase64Bytes(std::size_t, std::string_view symbols) {
  push(Corvale::byteString(decodeBase64(symbols)));
}

void ValueStack::onSymbol(std::size_t, std::string_view text) {
  push(Corvale::symbol(std::string(text)));
}

}  // namespace corvale
