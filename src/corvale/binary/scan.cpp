// The scan of the binary syntax: every form checked as the reader would take
// it, and every set and dictionary checked against the identity case of the
// builders; the members of those that fail it are put in order from their
// bytes. No value is built except where members hold such compounds, whose
// bytes are not their built order.
//
// It reads every byte of the input once before a writer reads it again, so it
// is written for speed: the cursor is a local pointer passed from call to
// call (nullptr once the bytes are not plain), the common scalars of members
// nobody compares are taken in place, and string keys, the common keys, are
// compared as bytes without an Item or a call.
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
using Byte = unsigned char;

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

// For one target, fixed when it is compiled: the JSON scan drops the tests
// that only the text target needs, and the other way round.
template <ScanTarget kTarget>
class Scanner {
 public:
  // Half the thread's nesting bound at most, as kScanDepth is of the full
  // one: the scan recurses itself, and a thread whose stack holds fewer
  // levels must send deep input the built way, to its nesting stop, before
  // any text is written.
  explicit Scanner(std::string_view bytes)
      : b_(reinterpret_cast<const Byte*>(bytes.data())),
        end_(b_ + bytes.size()),
        depthLimit_(std::min(kScanDepth, nestingBound() / 2)),
        budget_(bytes.size() + 4096) {}

  BinaryShape run() {
    BinaryShape shape;
    Item top;
    if (const Byte* p = value(b_, top, 0)) {
      shape.plain = true;
      shape.end = offset(p);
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
    } else {
      shape.formless = formless_;
    }
    return shape;
  }

 private:
  std::size_t offset(const Byte* p) const { return static_cast<std::size_t>(p - b_); }
  static bool have(const Byte* p, const Byte* end, std::uint64_t k) {
    return k <= static_cast<std::uint64_t>(end - p);
  }

  // A length and that many bytes, whole in the input: the cursor after them.
  [[gnu::always_inline]] const Byte* text(const Byte* p, std::string_view& s) const {
    std::uint64_t len;
    if (!format::readValidVarint(p, end_, len) || !have(p, end_, len)) return nullptr;
    s = std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
    return p + len;
  }

  // Whether the scan is for JSON and a value of the form has none: no value
  // of its kind has one, or it is a symbol of another name than JSON's.
  bool noJsonForm(Form form) { return json_ && !kindMayHaveJsonForm(format::kindOf(form)) && formless(); }
  bool noJsonForm(Form form, std::string_view text) {
    if (!json_ || form == Form::string) return false;
    return (!kindMayHaveJsonForm(format::kindOf(form)) ||
            (form == Form::symbol && jsonSymbol(text) == JsonSymbol::none)) &&
           formless();
  }
  // Where no dictionary holds the value, no later entry of an equal key can
  // replace it, so the whole has no JSON form either.
  bool formless() {
    if (dictionaries_ == 0) formless_ = true;
    return true;
  }

  // The value at p, its marks included, described in it; depth counts the
  // compounds and marks around it. Inlined where it is called, so that a
  // scalar (most of a set's members) costs no call; a compound goes out of
  // line, to compound(), whose frame is large.
  [[gnu::always_inline]] const Byte* value(const Byte* p, Item& it, int depth) {
    it.begin = offset(p);
    if (p == end_) return nullptr;
    while (*p == format::kEmbeddedMark) {
      it.embedded = true;
      ++p;
      if (++depth > depthLimit_ || p == end_) return nullptr;
    }
    const Byte* const lead = p++;
    const Form form = format::formOf(*lead);
    it.quick = true;
    it.kind = format::kindOf(form);
    switch (form) {
      case Form::boolean:
        it.integer = *lead == format::kTrue;
        break;
      case Form::float32: {
        if (!have(p, end_, format::kFloat32Size)) return nullptr;
        const float f = format::float32At(p);
        p += format::kFloat32Size;
        it.number = f;
        it.nan = f != f;
        break;
      }
      case Form::float64: {
        if (!have(p, end_, format::kFloat64Size)) return nullptr;
        const double d = format::float64At(p);
        p += format::kFloat64Size;
        it.number = d;
        it.nan = d != d;
        break;
      }
      case Form::small:
        it.integer = format::smallValue(*lead);
        break;
      case Form::mediumSigned: {
        const std::size_t k = format::mediumWidth(*lead);
        if (!have(p, end_, k)) return nullptr;
        it.integer = format::signedAt(p, k, end_);
        p += k;
        break;
      }
      case Form::mediumBig:
      case Form::big: {
        std::uint64_t len = format::mediumWidth(*lead);
        if (noJsonForm(form) || (form == Form::big && !format::readValidVarint(p, end_, len)) ||
            !have(p, end_, len))
          return nullptr;
        it.quick = false;
        it.smallBigTop = magnitudeFitsSigned(p, static_cast<std::size_t>(len));
        p += len;
        break;
      }
      case Form::string:
      case Form::byteString:
      case Form::symbol:
        p = text(p, it.text);
        if (!p || noJsonForm(form, it.text)) return nullptr;
        break;
      case Form::record:
      case Form::sequence:
      case Form::set:
      case Form::dictionary:
        if ((p = compound(p, form, it, offset(lead), depth)) == nullptr) return nullptr;
        break;
      case Form::end:  // where a value begins
      case Form::embeddedMark:
      case Form::unused: return nullptr;
    }
    it.end = offset(p);
    return p;
  }

  // The members of a compound whose lead byte, at leadAt, was just taken,
  // and its end byte: the cursor after it.
  [[gnu::noinline]] const Byte* compound(const Byte* p, Form form, Item& it, std::size_t leadAt, int depth) {
    if (++depth > depthLimit_ || noJsonForm(form)) return nullptr;
    it.quick = false;
    if constexpr (check_) {
      if (form == Form::set || form == Form::dictionary) return checked(p, form, it, depth);
    }
    if (form == Form::dictionary) {
      if constexpr (!json_) return dictionary(p, it, leadAt, depth);
      ++dictionaries_;
      p = dictionary(p, it, leadAt, depth);
      --dictionaries_;
      return p;
    }
    if (form == Form::set) return set(p, it, leadAt, depth);
    if (form == Form::record && (p = member(p, it, depth)) == nullptr) return nullptr;  // the label
    return elements(p, it, depth);
  }

  // One member of the compound `into` that nobody compares with another (a
  // sequence's or record's member, a dictionary's value): its flags still
  // count for the compound. The common scalars are taken in place, without
  // an Item or a call.
  [[gnu::always_inline]] const Byte* member(const Byte* p, Item& into, int depth) {
    if (p == end_) return nullptr;
    const Byte lead = *p;
    switch (format::formOf(lead)) {
      case Form::boolean:
      case Form::small: return p + 1;
      case Form::float64: {
        if (!have(p, end_, 1 + format::kFloat64Size)) return nullptr;
        if constexpr (!json_) {
          const double d = format::float64At(p + 1);
          into.nan |= d != d;
        }
        return p + 1 + format::kFloat64Size;
      }
      case Form::mediumSigned: {
        const std::size_t k = 1 + format::mediumWidth(lead);
        return have(p, end_, k) ? p + k : nullptr;
      }
      case Form::string: {
        std::string_view s;
        return text(p + 1, s);
      }
      case Form::byteString:
      case Form::symbol: {
        const Form form = format::formOf(lead);
        std::string_view s;
        p = text(p + 1, s);
        return p && !noJsonForm(form, s) ? p : nullptr;
      }
      default: {
        Item m;
        p = value(p, m, depth);
        // Flags matter only where members are compared, which for JSON
        // (no sets, keys only strings) never happens.
        if constexpr (!json_) {
          if (p) into.holds(m);
        }
        return p;
      }
    }
  }

  // For the check alone: a set's members or a dictionary's keys and values,
  // each taken as a sequence's member is, and the end byte, which must come
  // where a member or key would.
  const Byte* checked(const Byte* p, Form form, Item& it, int depth) {
    if (form == Form::set) return elements(p, it, depth);
    for (;;) {
      if (p == end_) return nullptr;
      if (*p == format::kEnd) return p + 1;
      if ((p = member(p, it, depth)) == nullptr || (p = member(p, it, depth)) == nullptr) return nullptr;
    }
  }

  // The members of a record after its label, or of a sequence, and the end
  // byte: the cursor after it.
  const Byte* elements(const Byte* p, Item& it, int depth) {
    for (;;) {
      if (p == end_) return nullptr;
      if (*p == format::kEnd) return p + 1;
      if ((p = member(p, it, depth)) == nullptr) return nullptr;
    }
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

  std::string_view input() const { return {reinterpret_cast<const char*>(b_), offset(end_)}; }

  // x < y, as operator< on the built values would answer; false with
  // exhausted_ set when the two had to be built and could not be.
  // The scalars' comparison inlined where members are compared, the rest
  // out of line.
  [[gnu::always_inline]] bool less(Member& x, Member& y) {
    switch (quickLess(x.item, y.item)) {
      case Quick::less: return true;
      case Quick::notLess: return false;
      case Quick::unknown: break;
    }
    return lessBuiltOrEncoded(x, y);
  }
  [[gnu::noinline]] bool lessBuiltOrEncoded(Member& x, Member& y) {
    if (x.item.reordered || y.item.reordered) return build(x) && build(y) && x.value < y.value;
    return compareEncoded(input(), x.item.begin, y.item.begin) == Standing::less;
  }

  // A set stays as it came when none of its members may break the order and
  // none sorts before the one ahead of it.
  const Byte* set(const Byte* p, Item& it, std::size_t leadAt, int depth) {
    Member slots[2];
    int cur = 0;
    std::size_t count = 0;
    bool inOrder = true, breaks = false, reordered = false;
    for (;;) {
      if (p == end_) return nullptr;
      if (*p == format::kEnd) break;
      if (!inOrder || breaks) {
        // Listed whatever follows: the rest are only checked, as a
        // sequence's members are, their flags taken in by the set's.
        ++count;
        if ((p = member(p, it, depth)) == nullptr) return nullptr;
        continue;
      }
      Member& m = slots[cur];
      m.item = Item();
      m.built = false;
      if ((p = value(p, m.item, depth)) == nullptr) return nullptr;
      it.holds(m.item);
      breaks |= m.item.mayBreak();
      reordered |= m.item.reordered;
      if (count++ > 0 && !breaks && less(m, slots[1 - cur])) inOrder = false;
      if (exhausted_) return nullptr;
      cur = 1 - cur;
    }
    reordered |= it.reordered;  // of the members only checked
    ++p;  // the end byte
    if (count > 1 && (breaks || !inOrder) &&
        !list(it, leadAt, offset(p), Form::set, ListedOrder::ordered, count, reordered))
      return nullptr;
    return p;
  }

  // Lists the set or dictionary whose lead byte is at leadAt and whose end
  // byte is just before `end`, and finds how its members go: from their
  // bytes unless the members compared (a dictionary's keys) hold listed
  // compounds themselves.
  bool list(Item& it, std::size_t leadAt, std::size_t end, Form form, ListedOrder::Way way,
            std::size_t count, bool membersReordered) {
    it.reordered = true;
    Listed l{leadAt, ListedOrder{}};
    l.order.end = end;
    if (way == ListedOrder::build) {
      listed_.push_back(l);
      return true;
    }
    if (end - leadAt > UINT32_MAX) return false;  // beyond the offsets' width
    const std::string_view compound = input().substr(leadAt, end - leadAt);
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
      // Room for them all at once, still growing by doubling across
      // dictionaries.
      const std::size_t need = members_.size() + 2 * entries_.size();
      if (need > members_.capacity()) members_.reserve(std::max(need, 2 * members_.capacity()));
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

  // The common key, an unflagged string (or, for text, symbol) whose lead
  // byte is `lead`, as an Item, for a comparison with a key of another form.
  static void textKey(Member& k, Byte lead, std::string_view text, std::size_t begin, std::size_t end) {
    k.item = Item();
    k.item.begin = begin;
    k.item.end = end;
    k.item.quick = true;
    k.item.kind = lead == format::kString ? ckString : ckSymbol;
    k.item.text = text;
    k.built = false;
  }

  // A dictionary stays as it came when none of its keys may break the order
  // and each key sorts before the next (so none is replaced either).
  const Byte* dictionary(const Byte* p, Item& it, std::size_t leadAt, int depth) {
    Member slots[2];  // keys of other forms, and string keys beside them
    int cur = 0;
    std::size_t count = 0;
    bool inOrder = true, breaks = false, embeddedKey = false, keysReordered = false;
    // The previous key when it was an unflagged string or symbol: its lead
    // byte, its text and bytes.
    bool stringBefore = false;
    Byte beforeLead = 0;
    std::string_view before;
    std::uint64_t beforePrefix = 0;  // keyPrefix of it
    const Byte* beforeBegin = nullptr;  // where it lies, as pointers: offsets
    const Byte* beforeEnd = nullptr;    // are only needed where it is compared
    for (;;) {
      if (p == end_) return nullptr;
      if (*p == format::kEnd) break;
      if (*p == format::kString || (!json_ && *p == format::kSymbol)) {
        // The common key, an unflagged string (for text also a symbol, the
        // text syntax's common key), taken in place and compared with an
        // unflagged key of the same form before it as bytes, which is their
        // order.
        const Byte* const at = p;
        const Byte lead = *p;
        std::string_view key;
        if ((p = text(p + 1, key)) == nullptr) return nullptr;
        const std::uint64_t prefix = keyPrefix(key.data(), key.size(), reinterpret_cast<const char*>(end_));
        if (count++ > 0 && inOrder && !breaks) {
          // For JSON every key is a string: one that follows a marked key
          // leaves the dictionary to be built whatever its order.
          if (json_ || (stringBefore && beforeLead == lead)) {
            inOrder = prefix != beforePrefix ? beforePrefix < prefix : keyBytesLess(before, key);
          } else {
            if (stringBefore) textKey(slots[1 - cur], beforeLead, before, offset(beforeBegin), offset(beforeEnd));
            textKey(slots[cur], lead, key, offset(at), offset(p));
            if (!less(slots[1 - cur], slots[cur])) inOrder = false;
            cur = 1 - cur;
          }
        }
        before = key;
        beforePrefix = prefix;
        if constexpr (!json_) {
          stringBefore = true;
          beforeLead = lead;
          beforeBegin = at;
          beforeEnd = p;
        }
      } else {
        if (stringBefore) textKey(slots[1 - cur], beforeLead, before, offset(beforeBegin), offset(beforeEnd));
        Member& k = slots[cur];
        k.item = Item();
        k.built = false;
        if ((p = value(p, k.item, depth)) == nullptr) return nullptr;
        it.holds(k.item);
        if (json_ && k.item.kind != ckString) return nullptr;  // no other key has a JSON form
        embeddedKey |= k.item.embedded;
        breaks |= k.item.mayBreak();
        keysReordered |= k.item.reordered;
        if (count++ > 0 && inOrder && !breaks && !less(slots[1 - cur], k)) inOrder = false;
        stringBefore = false;
        cur = 1 - cur;
      }
      if (exhausted_) return nullptr;
      if ((p = member(p, it, depth)) == nullptr) return nullptr;  // the value; an end byte here fails
    }
    ++p;  // the end byte
    // JSON makes one member of a key and its embedded twin: the tree path's.
    if (json_ && embeddedKey)
      return list(it, leadAt, offset(p), Form::dictionary, ListedOrder::build, count, false) ? p : nullptr;
    if (count > 1 && (breaks || !inOrder) &&
        !list(it, leadAt, offset(p), Form::dictionary, ListedOrder::ordered, count, keysReordered))
      return nullptr;
    return p;
  }

  const Byte* const b_;
  const Byte* const end_;
  static constexpr bool json_ = kTarget == ScanTarget::json;
  static constexpr bool check_ = kTarget == ScanTarget::check;
  const int depthLimit_;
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
  std::size_t budget_;
  bool exhausted_ = false;
  int dictionaries_ = 0;   // around the value being scanned, for JSON
  bool formless_ = false;  // see BinaryShape::formless
};

}  // namespace

BinaryShape scanBinary(std::string_view bytes, ScanTarget target) {
  switch (target) {
    case ScanTarget::json: return Scanner<ScanTarget::json>(bytes).run();
    case ScanTarget::check: return Scanner<ScanTarget::check>(bytes).run();
    case ScanTarget::text: break;
  }
  return Scanner<ScanTarget::text>(bytes).run();
}

}  // namespace corvale
