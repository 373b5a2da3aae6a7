// The scan of the binary syntax: every form checked as the reader would take
// it, and every set and dictionary checked against the identity case of the
// builders; the members of those that fail it are put in order from their
// bytes. No value is built except where members hold such compounds, whose
// bytes are not their built order.
#include "corvale/binary/scan.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "corvale/binary.hpp"
#include "corvale/binary/format.hpp"
#include "corvale/error.hpp"
#include "corvale/internal/member_order.hpp"
#include "corvale/internal/plain_order.hpp"
#include "corvale/order.hpp"
#include "corvale/value.hpp"

namespace corvale {

namespace {

using format::Form;

// One scanned value: where it lies, and what its order among others needs.
struct Item : ScannedOrder {
  std::size_t begin = 0;  // the first byte, marks included
  std::size_t end = 0;
};

// A member compared with its neighbour, built at most once when the quick
// comparison does not serve.
struct Member {
  Item item;
  Corvale value;
  bool built = false;
};

class Scanner {
 public:
  // Half the thread's nesting bound at most, as kScanDepth is of the full
  // one: the scan recurses itself, and a thread whose stack holds fewer
  // levels must send deep input the built way, to its nesting stop, before
  // any text is written.
  Scanner(std::string_view bytes, ScanTarget target)
      : b_(reinterpret_cast<const unsigned char*>(bytes.data())),
        n_(bytes.size()),
        target_(target),
        depthLimit_(std::min(kScanDepth, nestingBound() / 2)) {}

  BinaryShape run() {
    BinaryShape shape;
    Item top;
    if (scan(top, 0)) {
      shape.plain = true;
      shape.end = p_;
      // Each compound was listed when it closed, after those inside it.
      std::sort(listed_.begin(), listed_.end(),
                [](const Listed& a, const Listed& b) { return a.lead < b.lead; });
      shape.rebuild.reserve(listed_.size());
      shape.orders.reserve(listed_.size());
      for (const Listed& l : listed_) {
        shape.rebuild.push_back(l.lead);
        shape.orders.push_back(l.order);
      }
      shape.members = std::move(members_);
    }
    return shape;
  }

 private:
  bool json() const { return target_ == ScanTarget::json; }

  bool length(std::uint64_t& len) {
    const unsigned char* p = b_ + p_;
    const bool ok = format::readValidVarint(p, b_ + n_, len);
    p_ = static_cast<std::size_t>(p - b_);
    return ok;
  }

  bool have(std::uint64_t k) const { return k <= n_ - p_; }

  // A length and that many bytes, whole in the input.
  bool text(std::string_view& s) {
    std::uint64_t len;
    if (!length(len) || !have(len)) return false;
    s = std::string_view(reinterpret_cast<const char*>(b_ + p_), static_cast<std::size_t>(len));
    p_ += static_cast<std::size_t>(len);
    return true;
  }

  // Whether the scan is for JSON and a value of the form has none: no value
  // of its kind has one, or it is a symbol of another name than JSON's.
  bool noJsonForm(Form form) const { return json() && !kindMayHaveJsonForm(format::kindOf(form)); }
  bool noJsonForm(Form form, std::string_view text) const {
    if (!json() || form == Form::string) return false;
    return noJsonForm(form) || (form == Form::symbol && jsonSymbol(text) == JsonSymbol::none);
  }

  bool scan(Item& it, int depth) {
    it.begin = p_;
    if (p_ == n_) return false;
    while (b_[p_] == format::kEmbeddedMark) {
      it.embedded = true;
      ++p_;
      if (++depth > depthLimit_ || p_ == n_) return false;
    }
    const std::size_t leadAt = p_;
    const unsigned char lead = b_[p_++];
    const Form form = format::formOf(lead);
    it.quick = true;
    it.kind = format::kindOf(form);
    switch (form) {
      case Form::boolean:
        it.integer = lead == format::kTrue;
        break;
      case Form::float32: {
        if (!have(format::kFloat32Size)) return false;
        const float f = format::float32At(b_ + p_);
        p_ += format::kFloat32Size;
        it.number = f;
        it.nan = f != f;
        break;
      }
      case Form::float64: {
        if (!have(format::kFloat64Size)) return false;
        const double d = format::float64At(b_ + p_);
        p_ += format::kFloat64Size;
        it.number = d;
        it.nan = d != d;
        break;
      }
      case Form::small:
        it.integer = format::smallValue(lead);
        break;
      case Form::mediumSigned: {
        const std::size_t k = format::mediumWidth(lead);
        if (!have(k)) return false;
        it.integer = format::signedAt(b_ + p_, k);
        p_ += k;
        break;
      }
      case Form::mediumBig:
      case Form::big: {
        std::uint64_t len = format::mediumWidth(lead);
        if (noJsonForm(form) || (form == Form::big && !length(len)) || !have(len)) return false;
        it.quick = false;
        it.smallBigTop = magnitudeFitsSigned(b_ + p_, static_cast<std::size_t>(len));
        p_ += static_cast<std::size_t>(len);
        break;
      }
      case Form::string:
      case Form::byteString:
      case Form::symbol:
        if (!text(it.text) || noJsonForm(form, it.text)) return false;
        break;
      case Form::record:
      case Form::sequence:
      case Form::set:
      case Form::dictionary:
        if (++depth > depthLimit_) return false;
        it.quick = false;
        if (form == Form::dictionary) {
          if (!dictionary(it, leadAt, depth)) return false;
        } else if (form == Form::set) {
          if (noJsonForm(form) || !set(it, leadAt, depth)) return false;
        } else {
          if (form == Form::record && (noJsonForm(form) || !member(it, depth))) return false;  // the label
          if (!elements(it, depth)) return false;
        }
        break;
      case Form::end:  // where a value begins
      case Form::embeddedMark:
      case Form::unused: return false;
    }
    it.end = p_;
    return true;
  }

  // One member of the compound `into`, whose flags take in the member's.
  bool member(Item& into, int depth, Item* out = nullptr) {
    Item local;
    Item& m = out ? *out : local;
    if (!scan(m, depth)) return false;
    into.holds(m);
    return true;
  }

  // True when there is a next member; false at the end byte, which is taken,
  // and at the end of the input (ok then turns false).
  bool more(bool& ok) {
    if (p_ == n_) {
      ok = false;
      return false;
    }
    if (b_[p_] != format::kEnd) return true;
    ++p_;
    return false;
  }

  // The common scalars where nobody compares them (sequence and record
  // members, dictionary values): taken in place, without an Item or a call.
  // 1 when taken, 0 when the value is not one of them, -1 when the bytes are
  // not plain.
  [[gnu::always_inline]] int quickScalar(Item& into) {
    const unsigned char lead = b_[p_];
    switch (format::formOf(lead)) {
      case Form::boolean:
      case Form::small: ++p_; return 1;
      case Form::float64: {
        if (!have(1 + format::kFloat64Size)) return -1;
        const double d = format::float64At(b_ + p_ + 1);
        into.nan |= d != d;
        p_ += 1 + format::kFloat64Size;
        return 1;
      }
      case Form::mediumSigned: {
        const std::size_t k = 1 + format::mediumWidth(lead);
        if (!have(k)) return -1;
        p_ += k;
        return 1;
      }
      case Form::string: {
        ++p_;
        std::string_view s;
        return text(s) ? 1 : -1;
      }
      case Form::byteString: {
        ++p_;
        std::string_view s;
        return text(s) && !noJsonForm(Form::byteString) ? 1 : -1;
      }
      case Form::symbol: {
        ++p_;
        std::string_view s;
        return text(s) && !noJsonForm(Form::symbol, s) ? 1 : -1;
      }
      default: return 0;
    }
  }

  // A member nobody compares with another: its flags still count for the
  // compound holding it.
  [[gnu::always_inline]] bool uncompared(Item& into, int depth) {
    if (p_ == n_) return false;
    if (int q = quickScalar(into)) return q > 0;
    return member(into, depth);
  }

  bool elements(Item& it, int depth) {
    bool ok = true;
    while (more(ok))
      if (!uncompared(it, depth)) return false;
    return ok;
  }

  // Builds the member unless the budget for building is spent (then
  // exhausted_ is set and the scan gives up).
  bool build(Member& m) {
    if (m.built) return true;
    const std::size_t size = m.item.end - m.item.begin;
    if (size > budget_) {
      exhausted_ = true;
      return false;
    }
    budget_ -= size;
    m.value = decodeCorvale(std::string_view(reinterpret_cast<const char*>(b_ + m.item.begin), size));
    m.built = true;
    return true;
  }

  std::string_view input() const { return {reinterpret_cast<const char*>(b_), n_}; }

  // x < y, as operator< on the built values would answer; false with
  // exhausted_ set when the two had to be built and could not be.
  bool less(Member& x, Member& y) {
    switch (quickLess(x.item, y.item)) {
      case Quick::less: return true;
      case Quick::notLess: return false;
      case Quick::unknown: break;
    }
    if (x.item.reordered || y.item.reordered) return build(x) && build(y) && x.value < y.value;
    return compareEncoded(input(), x.item.begin, y.item.begin) == Standing::less;
  }

  // A set stays as it came when none of its members may break the order and
  // none sorts before the one ahead of it.
  bool set(Item& it, std::size_t leadAt, int depth) {
    Member slots[2];
    int cur = 0;
    std::size_t count = 0;
    bool inOrder = true, breaks = false, reordered = false, ok = true;
    while (more(ok)) {
      if (!inOrder || breaks) {
        // Listed whatever follows: the rest are only checked, as a
        // sequence's members are, their flags taken in by the set's.
        ++count;
        if (!uncompared(it, depth)) return false;
        continue;
      }
      Member& m = slots[cur];
      m.item = Item();
      m.built = false;
      if (!member(it, depth, &m.item)) return false;
      breaks |= m.item.mayBreak();
      reordered |= m.item.reordered;
      if (count++ > 0 && !breaks && less(m, slots[1 - cur])) inOrder = false;
      if (exhausted_) return false;
      cur = 1 - cur;
    }
    if (!ok) return false;
    reordered |= it.reordered;  // of the members only checked
    if (count > 1 && (breaks || !inOrder)) return list(it, leadAt, Form::set, ListedOrder::ordered, count, reordered);
    return true;
  }

  // Lists the set or dictionary whose lead byte is at leadAt and that ends
  // here, and finds how its members go: from their bytes unless the members
  // compared (a dictionary's keys) hold listed compounds themselves.
  bool list(Item& it, std::size_t leadAt, Form form, ListedOrder::Way way, std::size_t count,
            bool membersReordered) {
    it.reordered = true;
    Listed l{leadAt, ListedOrder{}};
    l.order.end = p_;
    if (way == ListedOrder::build) {
      listed_.push_back(l);
      return true;
    }
    if (p_ - leadAt > UINT32_MAX) return false;  // beyond the offsets' width
    const std::string_view compound = input().substr(leadAt, p_ - leadAt);
    const bool dict = form == Form::dictionary;
    bool moved;
    if (membersReordered) {
      moved = dict ? orderBuiltKeys(compound) : orderBuiltMembers(compound);
      if (exhausted_) return false;
    } else {
      moved = dict ? orderEncodedDictionary(compound, count, entries_) : orderEncodedSet(compound, count, order_);
    }
    l.order.way = moved ? ListedOrder::ordered : ListedOrder::arrival;
    l.order.first = members_.size();
    if (moved && !dict) {
      l.order.count = order_.size();
      if (members_.empty()) {
        members_.swap(order_);
      } else {
        members_.insert(members_.end(), order_.begin(), order_.end());
      }
    } else if (moved) {
      l.order.count = entries_.size();
      for (const EntryOrder& e : entries_) {
        members_.push_back(e.key);
        // The value assigned with a key follows it: the walk takes it from
        // there (0), or, where a later key repeated this one, after that.
        members_.push_back(e.value == e.key ? 0 : static_cast<std::uint32_t>(encodedEnd(compound, e.value)));
      }
    }
    listed_.push_back(l);
    return true;
  }

  // The offsets of the compound's members (a dictionary's keys), relative to
  // its lead byte.
  void memberOffsets(std::string_view compound, bool dict) {
    offsets_.clear();
    for (std::size_t at = 1; static_cast<unsigned char>(compound[at]) != format::kEnd;) {
      offsets_.push_back(static_cast<std::uint32_t>(at));
      at = encodedEnd(compound, at);
      if (dict) at = encodedEnd(compound, at);
    }
  }

  // Members that hold listed compounds, ordered built (within the budget);
  // the order is of their offsets all the same.
  bool orderBuiltMembers(std::string_view compound) {
    memberOffsets(compound, false);
    std::vector<Corvale> values;
    values.reserve(offsets_.size());
    for (std::size_t k = 0; k < offsets_.size(); ++k) {
      if (!decodeAt(compound, offsets_[k], values.emplace_back())) return false;
    }
    if (!orderMembers(values, order_)) return false;
    for (std::uint32_t& m : order_) m = offsets_[m];
    return true;
  }

  bool orderBuiltKeys(std::string_view compound) {
    memberOffsets(compound, true);
    std::vector<DictEntry> keys;
    keys.reserve(offsets_.size());
    for (std::size_t k = 0; k < offsets_.size(); ++k) {
      if (!decodeAt(compound, offsets_[k], keys.emplace_back().key)) return false;
    }
    if (!orderEntries(keys, entries_)) return false;
    for (EntryOrder& e : entries_) e = {offsets_[e.key], offsets_[e.value]};
    return true;
  }

  // The value encoded at `at` in the compound, built unless the budget is
  // spent (then exhausted_ is set).
  bool decodeAt(std::string_view compound, std::size_t at, Corvale& out) {
    const std::size_t size = encodedEnd(compound, at) - at;
    if (size > budget_) {
      exhausted_ = true;
      return false;
    }
    budget_ -= size;
    out = decodeCorvale(compound.substr(at, size));
    return true;
  }

  // A dictionary stays as it came when none of its keys may break the order
  // and each key sorts before the next (so none is replaced either).
  bool dictionary(Item& it, std::size_t leadAt, int depth) {
    Member slots[2];
    int cur = 0;
    std::size_t count = 0;
    bool inOrder = true, breaks = false, embeddedKey = false, keysReordered = false, ok = true;
    bool stringBefore = false;  // the previous key is an unflagged string
    while (more(ok)) {
      Member& k = slots[cur];
      k.built = false;
      if (b_[p_] == format::kString) {
        // The common key, an unflagged string, taken in place and compared
        // with an unflagged string before it as bytes.
        Item& key = k.item;
        key.begin = p_++;
        if (!text(key.text)) return false;
        key.end = p_;
        key.quick = true;
        key.embedded = key.nan = key.smallBigTop = key.smallBigBelow = key.reordered = false;
        key.kind = ckString;
        if (count++ > 0 && inOrder && !breaks) {
          if (stringBefore) {
            inOrder = slots[1 - cur].item.text < key.text;
          } else if (!less(slots[1 - cur], k)) {
            inOrder = false;
          }
        }
        stringBefore = true;
      } else {
        k.item = Item();
        if (!member(it, depth, &k.item)) return false;
        if (json() && k.item.kind != ckString) return false;  // no other key has a JSON form
        embeddedKey |= k.item.embedded;
        breaks |= k.item.mayBreak();
        keysReordered |= k.item.reordered;
        if (count++ > 0 && inOrder && !breaks && !less(slots[1 - cur], k)) inOrder = false;
        stringBefore = false;
      }
      if (exhausted_) return false;
      cur = 1 - cur;
      if (!uncompared(it, depth)) return false;  // the value; an end byte here fails in scan
    }
    if (!ok) return false;
    // JSON makes one member of a key and its embedded twin: the tree path's.
    if (json() && embeddedKey) return list(it, leadAt, Form::dictionary, ListedOrder::build, count, false);
    if (count > 1 && (breaks || !inOrder))
      return list(it, leadAt, Form::dictionary, ListedOrder::ordered, count, keysReordered);
    return true;
  }

  const unsigned char* b_;
  std::size_t n_;
  std::size_t p_ = 0;
  ScanTarget target_;
  int depthLimit_;
  struct Listed {
    std::size_t lead;
    ListedOrder order;
  };
  std::vector<Listed> listed_;
  std::vector<std::uint32_t> members_;  // the listed compounds' member offsets, one after another
  // For the compound being listed: its members' offsets (where they are
  // ordered built), and their order.
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint32_t> order_;
  std::vector<EntryOrder> entries_;
  // Members built for comparison (those that hold listed compounds), in
  // bytes of input: nested members may be built once for each enclosing set
  // or dictionary that compares them, so past the size of the input itself
  // the value is left to the reader, which builds everything once.
  std::size_t budget_ = n_ + 4096;
  bool exhausted_ = false;
};

}  // namespace

BinaryShape scanBinary(std::string_view bytes, ScanTarget target) {
  return Scanner(bytes, target).run();
}

}  // namespace corvale
