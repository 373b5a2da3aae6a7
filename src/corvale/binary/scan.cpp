// The scan of the binary syntax: every form checked as the reader would take
// it, and every set and dictionary checked against the identity case of the
// builders, all without building values except where two members can only be
// compared built.
#include "corvale/binary/scan.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "corvale/binary.hpp"
#include "corvale/binary/load.hpp"
#include "corvale/error.hpp"
#include "corvale/order.hpp"
#include "corvale/value.hpp"

namespace corvale {

namespace {

constexpr unsigned char kEnd = 0x84;
constexpr unsigned char kEmbeddedMark = 0x86;

// One scanned value, as far as the order of a collection holding it goes.
struct Item {
  std::size_t begin = 0;  // the first byte, marks included
  std::size_t end = 0;
  // The common scalars are held here and compared without being built:
  // booleans, signed integers, floats, doubles, strings, byte strings and
  // symbols. Big integers are not (they compare by number with signed ones).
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

  bool mayBreak() const { return nan || smallBigBelow; }
};

// A member compared with its neighbour, built at most once when the quick
// comparison does not serve.
struct Member {
  Item item;
  Corvale value;
  bool built = false;
};

// The two integer kinds sort together, by number.
bool isInteger(CorvaleKind k) { return k == ckSignedInteger || k == ckBigInteger; }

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
      std::sort(rebuild_.begin(), rebuild_.end());
      shape.rebuild = std::move(rebuild_);
    }
    return shape;
  }

 private:
  bool json() const { return target_ == ScanTarget::json; }

  // A length of at most nine groups (so below 2^63), whole in the input.
  bool length(std::uint64_t& len) {
    len = 0;
    for (unsigned shift = 0; shift < 63; shift += 7) {
      if (p_ == n_) return false;
      const unsigned char c = b_[p_++];
      len |= std::uint64_t(c & 0x7F) << shift;
      if (c < 0x80) return true;
    }
    return false;
  }

  bool have(std::uint64_t k) const { return k <= n_ - p_; }

  // Whether the unsigned magnitude of the k bytes at p is at most 2^63 - 1.
  bool fitsSigned(std::size_t p, std::size_t k) const {
    while (k > 0 && b_[p] == 0) {
      ++p;
      --k;
    }
    return k < 8 || (k == 8 && b_[p] < 0x80);
  }

  bool scan(Item& it, int depth) {
    it.begin = p_;
    if (p_ == n_) return false;
    while (b_[p_] == kEmbeddedMark) {
      it.embedded = true;
      ++p_;
      if (++depth > depthLimit_ || p_ == n_) return false;
    }
    const std::size_t leadAt = p_;
    const unsigned char lead = b_[p_++];
    it.quick = true;
    switch (lead) {
      case 0x80:
      case 0x81:
        it.kind = ckBoolean;
        it.integer = lead == 0x81;
        break;
      case 0x82: {
        if (!have(4)) return false;
        const float f = binary_load::float32At(b_ + p_);
        p_ += 4;
        it.kind = ckFloat;
        it.number = f;
        it.nan = f != f;
        break;
      }
      case 0x83: {
        if (!have(8)) return false;
        const double d = binary_load::float64At(b_ + p_);
        p_ += 8;
        it.kind = ckDouble;
        it.number = d;
        it.nan = d != d;
        break;
      }
      case 0xB0: {
        std::uint64_t len;
        if (json() || !length(len) || !have(len)) return false;
        it.quick = false;
        it.kind = ckBigInteger;
        it.smallBigTop = fitsSigned(p_, static_cast<std::size_t>(len));
        p_ += static_cast<std::size_t>(len);
        break;
      }
      case 0xB1:
      case 0xB2:
      case 0xB3: {
        std::uint64_t len;
        if (!length(len) || !have(len)) return false;
        it.kind = lead == 0xB1 ? ckString : lead == 0xB2 ? ckByteString : ckSymbol;
        it.text = std::string_view(reinterpret_cast<const char*>(b_ + p_), static_cast<std::size_t>(len));
        p_ += static_cast<std::size_t>(len);
        if (json() && lead != 0xB1 &&
            (lead == 0xB2 || (it.text != "true" && it.text != "false" && it.text != "null")))
          return false;
        break;
      }
      case 0xB4:
      case 0xB5:
      case 0xB6:
      case 0xB7:
        if (++depth > depthLimit_) return false;
        it.quick = false;
        if (lead == 0xB7) {
          it.kind = ckDictionary;
          if (!dictionary(it, leadAt, depth)) return false;
        } else if (lead == 0xB6) {
          it.kind = ckSet;
          if (json() || !set(it, leadAt, depth)) return false;
        } else {
          it.kind = lead == 0xB4 ? ckRecord : ckSequence;
          if (lead == 0xB4 && (json() || !member(it, depth))) return false;  // the label
          if (!elements(it, depth)) return false;
        }
        break;
      default:
        if ((lead & 0xF0) == 0x90) {
          it.kind = ckSignedInteger;
          it.integer = lead <= 0x9C ? lead - 0x90 : lead - 0xA0;
        } else if ((lead & 0xF0) == 0xA0) {
          const std::size_t k = (lead & 0x0F) + 1u;
          if (!have(k)) return false;
          if (k > 8) {
            if (json()) return false;
            it.quick = false;
            it.kind = ckBigInteger;
            it.smallBigTop = fitsSigned(p_, k);
          } else {
            it.kind = ckSignedInteger;
            it.integer = binary_load::signedAt(b_ + p_, k);
          }
          p_ += k;
        } else {
          return false;  // an unused lead byte, or an end byte where a value begins
        }
    }
    it.end = p_;
    return true;
  }

  // One member of the compound `into`, whose flags take in the member's.
  bool member(Item& into, int depth, Item* out = nullptr) {
    Item local;
    Item& m = out ? *out : local;
    if (!scan(m, depth)) return false;
    into.nan |= m.nan;
    into.smallBigBelow |= m.smallBigTop || m.smallBigBelow;
    return true;
  }

  // True when there is a next member; false at the end byte, which is taken,
  // and at the end of the input (ok then turns false).
  bool more(bool& ok) {
    if (p_ == n_) {
      ok = false;
      return false;
    }
    if (b_[p_] != kEnd) return true;
    ++p_;
    return false;
  }

  // The common scalars where nobody compares them (sequence and record
  // members, dictionary values): taken in place, without an Item or a call.
  // 1 when taken, 0 when the value is not one of them, -1 when the bytes are
  // not plain.
  int quickScalar(Item& into) {
    const unsigned char lead = b_[p_];
    if ((lead & 0xF0) == 0x90 || lead == 0x80 || lead == 0x81) {
      ++p_;
      return 1;
    }
    if (lead == 0x83) {
      if (!have(9)) return -1;
      const double d = binary_load::float64At(b_ + p_ + 1);
      into.nan |= d != d;
      p_ += 9;
      return 1;
    }
    if (lead >= 0xB1 && lead <= 0xB3) {
      ++p_;
      std::uint64_t len;
      if (!length(len) || !have(len)) return -1;
      const std::string_view text(reinterpret_cast<const char*>(b_ + p_), static_cast<std::size_t>(len));
      p_ += static_cast<std::size_t>(len);
      if (json() && lead != 0xB1 && (lead == 0xB2 || (text != "true" && text != "false" && text != "null")))
        return -1;
      return 1;
    }
    if ((lead & 0xF8) == 0xA0) {  // a medium integer of up to eight bytes
      const std::size_t k = (lead & 0x0F) + 2u;
      if (!have(k)) return -1;
      p_ += k;
      return 1;
    }
    return 0;
  }

  // A member nobody compares with another: its flags still count for the
  // compound holding it.
  bool uncompared(Item& into, int depth) {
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

  // x < y, as operator< on the built values would answer; false with
  // exhausted_ set when the two could not be built.
  bool less(Member& x, Member& y) {
    const Item& a = x.item;
    const Item& b = y.item;
    if (a.embedded != b.embedded) return b.embedded;
    if (a.kind != b.kind && !(isInteger(a.kind) && isInteger(b.kind))) return a.kind < b.kind;
    if (!a.quick || !b.quick) return build(x) && build(y) && x.value < y.value;
    switch (a.kind) {
      case ckFloat:
      case ckDouble: return a.number < b.number;
      case ckString:
      case ckByteString:
      case ckSymbol: return a.text < b.text;  // char_traits<char> compares unsigned, as std::string does
      default: return a.integer < b.integer;
    }
  }

  // A set stays as it came when none of its members may break the order and
  // none sorts before the one ahead of it.
  bool set(Item& it, std::size_t leadAt, int depth) {
    Member slots[2];
    int cur = 0;
    std::size_t count = 0;
    bool inOrder = true, breaks = false, ok = true;
    while (more(ok)) {
      Member& m = slots[cur];
      m.item = Item();
      m.built = false;
      if (!member(it, depth, &m.item)) return false;
      breaks |= m.item.mayBreak();
      if (count++ > 0 && inOrder && !breaks && less(m, slots[1 - cur])) inOrder = false;
      if (exhausted_) return false;
      cur = 1 - cur;
    }
    if (!ok) return false;
    if (count > 1 && (breaks || !inOrder))
      rebuild_.push_back(leadAt);
    return true;
  }

  // A dictionary stays as it came when none of its keys may break the order
  // and each key sorts before the next (so none is replaced either).
  bool dictionary(Item& it, std::size_t leadAt, int depth) {
    Member slots[2];
    int cur = 0;
    std::size_t count = 0;
    bool inOrder = true, breaks = false, embeddedKey = false, ok = true;
    bool stringBefore = false;  // the previous key is an unflagged string
    while (more(ok)) {
      Member& k = slots[cur];
      k.built = false;
      if (b_[p_] == 0xB1) {
        // The common key, an unflagged string, taken in place and compared
        // with an unflagged string before it as bytes.
        Item& key = k.item;
        key.begin = p_++;
        std::uint64_t len;
        if (!length(len) || !have(len)) return false;
        key.text = std::string_view(reinterpret_cast<const char*>(b_ + p_), static_cast<std::size_t>(len));
        p_ += static_cast<std::size_t>(len);
        key.end = p_;
        key.quick = true;
        key.embedded = key.nan = key.smallBigTop = key.smallBigBelow = false;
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
        if (json() && k.item.kind != ckString) return false;
        embeddedKey |= k.item.embedded;
        breaks |= k.item.mayBreak();
        if (count++ > 0 && inOrder && !breaks && !less(slots[1 - cur], k)) inOrder = false;
        stringBefore = false;
      }
      if (exhausted_) return false;
      cur = 1 - cur;
      if (!uncompared(it, depth)) return false;  // the value; an end byte here fails in scan
    }
    if (!ok) return false;
    if ((count > 1 && (breaks || !inOrder)) || (json() && embeddedKey))
      rebuild_.push_back(leadAt);
    return true;
  }

  const unsigned char* b_;
  std::size_t n_;
  std::size_t p_ = 0;
  ScanTarget target_;
  int depthLimit_;
  std::vector<std::size_t> rebuild_;
  // Members built for comparison, in bytes of input: nested members may be
  // built once for each enclosing set or dictionary that compares them, so
  // past the size of the input itself the value is left to the reader, which
  // builds everything once.
  std::size_t budget_ = n_ + 4096;
  bool exhausted_ = false;
};

}  // namespace

BinaryShape scanBinary(std::string_view bytes, ScanTarget target) {
  return Scanner(bytes, target).run();
}

}  // namespace corvale
