// The text syntax straight to the binary syntax. The matcher's actions write
// each scalar's form as its rule matches, into one block that holds the whole
// encoding until the document is accepted.
//
// The two syntaxes keep almost the same order: a record's label comes first
// in both, and a sequence's elements, a set's members and a dictionary's
// pairs follow one another in the text as in the bytes. A compound's lead
// byte (an embedded value's mark) goes into the block when the compound's
// opening bytes match, and is taken back with whatever followed it if the
// rule then fails; the grammar lets an alternative fail after an action only
// in a text that is rejected as a whole, so the block then holds exactly the
// values of the parse so far. A compound's action writes its end byte; a
// set or a dictionary first puts its members in their order, which it reads
// off their bytes.
//
// The value stack is still there in outline, as a count of its entries: the
// matcher's marks are heights of it, and a compound's members are the entries
// above its mark, exactly as in the built value's stack. Only the members of
// sets and dictionaries need to be found again, so only they have their
// offsets kept. Where an annotation leaves entries that do not fall into
// place in text order, the count shows it (an odd count in a dictionary, two
// entries under an embedded mark or at the top), and the document goes the
// way of the built value.
#include "corvale/parse/text_to_binary.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/binary/block_writer.hpp"
#include "corvale/binary/format.hpp"
#include "corvale/internal/failure.hpp"
#include "corvale/internal/held_output.hpp"
#include "corvale/internal/member_order.hpp"
#include "corvale/internal/plain_order.hpp"
#include "corvale/parse/conversions.hpp"
#include "corvale/parse/matcher.hpp"
#include "corvale/text/base64.hpp"

namespace corvale {

namespace {

// Thrown where the document needs its value built; never leaves this unit.
struct NeedsBuiltValue {};

// Offsets of listed entries, one pushed for every member of every set and
// dictionary: the push stays inline and only the growth is a call.
class OffsetList {
 public:
  std::size_t size() const { return size_; }
  std::uint32_t operator[](std::size_t k) const { return store_[k]; }
  std::span<const std::uint32_t> from(std::size_t k) const { return {store_.data() + k, size_ - k}; }
  void shrink(std::size_t n) { size_ = n; }

  [[gnu::always_inline]] void push(std::uint32_t offset) {
    if (size_ == capacity_) [[unlikely]]
      grow();
    store_[size_++] = offset;
  }

 private:
  [[gnu::noinline]] void grow() {
    store_.resize(std::max<std::size_t>(256, 2 * store_.size()));
    capacity_ = store_.size();
  }

  std::vector<std::uint32_t> store_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class BinaryActions {
 public:
  explicit BinaryActions(std::string_view text) : inputEnd_(text.data() + text.size()) {}

  // The encoding so far: the whole document's once the match has succeeded.
  const HeldOutput& block() const { return out_; }
  // Room for an encoding of n bytes, asked for before the first.
  void reserve(std::size_t n) { out_.reserve(n); }

  std::size_t height() const { return height_; }
  bool complete() const { return height_ == 1 && frames_.empty(); }

  // --- compounds

  void onOpen(Compound c) {
    Frame f{out_.size(), height_, offsets_.size(), c, false};
    if (c == Compound::embedded) {
      // A mark directly inside a mark flags the same value: the flag is
      // set once, and the first mark stands for both.
      if (!frames_.empty() && frames_.back().kind == Compound::embedded && frames_.back().valueAt() == f.lead) {
        f.markless = true;
      } else {
        w().room(1);
        w().byte(format::kEmbeddedMark);
      }
    } else {
      w().room(1);
      w().byte(leadOf(c));
    }
    frames_.push_back(f);
    listing_ = c == Compound::set || c == Compound::dictionary;
    if (listing_) listBase_ = f.lead + 1;
  }

  void onAbandon() {
    const Frame f = pop();
    out_.truncate(f.lead);
    height_ = f.mark;
    offsets_.shrink(f.members);
  }

  void onRecord(std::size_t, std::size_t) { closeInTextOrder(); }
  void onSequence(std::size_t, std::size_t) { closeInTextOrder(); }

  // A set's members go in their order, read off their bytes: each one
  // already written as the writer writes it, with every set and dictionary
  // inside it in order.
  void onSet(std::size_t, std::size_t) {
    const Frame f = pop();
    spanChecked(f);
    const std::span<const std::uint32_t> members = offsets_.from(f.members);
    const std::size_t base = f.lead + 1;
    if (!membersAscend(base, Members{members.data(), members.size(), 1}, false) &&
        !placedFew(base, members)) {
      // Ordered as one encoded set, lead to end, which the ordering walks
      // in one pass (numbers read on the way) rather than member by member.
      w().end();
      const bool moved = orderEncodedSet(orderable(f.lead), members.size(), order_);
      out_.truncate(out_.size() - 1);
      if (moved) {
        Placer place(*this, base, members);
        // Offsets from the lead byte, the members' from the first member.
        for (std::size_t k = 0; k < order_.size(); ++k) {
          if (k + kAhead < order_.size()) place.ahead(order_[k + kAhead] - 1);
          place.member(order_[k] - 1);
        }
        place.done();
      }
    }
    closeListed(f);
  }

  // Pairs are taken last to first: of equal keys the first in the text
  // keeps its value, the last its key and its place among the others.
  void onDictionary(std::size_t, std::size_t) {
    // An annotation inside the braces shifts the pairing and leaves the
    // lowest entry to the enclosing compound.
    if ((height_ - frames_.back().mark) % 2 != 0) throw NeedsBuiltValue{};
    const Frame f = pop();
    spanChecked(f);
    const std::size_t base = f.lead + 1;
    const std::size_t count = (offsets_.size() - f.members) / 2;
    const std::span<const std::uint32_t> entries = offsets_.from(f.members);
    if (!membersAscend(base, Members{entries.data(), count, 2}, true)) {
      keys_.clear();
      for (std::size_t k = count; k-- > 0;) keys_.push_back(entries[2 * k]);
      const bool moved = orderEncodedEntries(orderable(base), keys_, entries_);
      Placer place(*this, base, offsets_.from(f.members));
      if (moved) {
        for (std::size_t k = 0; k < entries_.size(); ++k) {
          if (k + kAhead < entries_.size()) place.ahead(entries_[k + kAhead].key);
          place.entry(entries_[k].key, entries_[k].value);
        }
      } else {
        // The arrivals, last pair first, each keeping its own value.
        for (const std::uint32_t k : keys_) place.entry(k, k);
      }
      place.done();
    }
    closeListed(f);
  }

  void onEmbedded(std::size_t) {
    // `#!@a b` flags b alone and leaves a unflagged before it.
    if (height_ != frames_.back().mark + 1) throw NeedsBuiltValue{};
    const Frame f = pop();
    height_ = f.mark;
    pushed(f.lead);
    if (f.lossy) markLossy();
  }

  // The byte string just written is replaced by the encoding of the value
  // it holds, as the binary writer writes that value once decoded: not its
  // bytes, which may hold members out of order and forms the writer never
  // uses. The reader's failures pass through.
  void onCompact(std::size_t) {
    const std::size_t at = lastAt_;
    const Corvale v = decodeCorvale(writtenText(at));
    out_.truncate(at);
    write(compactSink_, v);
    std::string_view bytes = compactSink_.str();
    // A flagged value directly under marks that flag it already.
    if (v.embedded() && !frames_.empty() && frames_.back().kind == Compound::embedded &&
        frames_.back().valueAt() == at)
      bytes.remove_prefix(1);
    out_.write(bytes.data(), bytes.size());
    compactBytes_.clear();
    // The entry stays where it was, as the value now.
    if (holdsBigBelowSignedTop(v)) markLossy();
  }

  // --- scalars, each written in place and then one more entry

  void onBoolean(std::size_t, std::string_view text) {
    const std::size_t at = begin();
    w().byte(text == "#t" ? format::kTrue : format::kFalse);
    pushed(at);
  }

  void onFloat(std::size_t, std::string_view floatText, const DecimalParts& parts) {
    const std::size_t at = begin();
    w().float32(convertFloat(floatText, parts));
    pushed(at);
  }

  [[gnu::always_inline]] void onDouble(std::size_t, std::string_view text, const DecimalParts& parts) {
    const std::size_t at = begin();
    w().float64(convertDouble(text, parts));
    pushed(at);
  }

  // An integer in range is written in place; the rest (which raises) goes
  // out of line.
  [[gnu::always_inline]] void onSignedInteger(std::size_t, std::string_view text, const IntegerParts& parts) {
    std::int64_t v;
    if (!parts.known || !signedInRange(parts.magnitude, parts.digits, parts.negative, v)) [[unlikely]]
      v = convertInteger(text);
    const std::size_t at = begin();
    w().signedInteger(v);
    pushed(at);
  }

  [[gnu::always_inline]] void onString(std::size_t, std::string_view quoted, bool escaped) {
    if (escaped) [[unlikely]] {
      unescapedForm(format::kString, quoted, &unescapeQuoted);
      return;
    }
    textOfInput(format::kString, {quoted.data() + 1, quoted.size() - 2});
  }

  void onRawBytes(std::size_t, std::string_view quoted) {
    const std::string_view inner(quoted.data() + 1, quoted.size() - 2);
    if (std::memchr(inner.data(), '\\', inner.size()) == nullptr) [[likely]] {
      textOfInput(format::kByteString, inner);
      return;
    }
    unescapedForm(format::kByteString, quoted, &unescapeRawBytes);
  }

  void onHexBytes(std::size_t, std::string_view pairs) {
    const std::string bytes = decodeHexBytes(pairs);
    const std::size_t at = begin();
    w().text(format::kByteString, bytes);
    pushed(at);
  }

  void onBase64Bytes(std::size_t, std::string_view symbols) {
    scratch_.clear();
    decodeBase64(symbols, scratch_);
    const std::size_t at = begin();
    w().text(format::kByteString, scratch_);
    pushed(at);
  }

  [[gnu::always_inline]] void onSymbol(std::size_t, std::string_view text) { textOfInput(format::kSymbol, text); }

 private:
  // A compound whose opening bytes have matched and whose action has not
  // run yet.
  struct Frame {
    // Where its lead byte (an embedded value's mark) lies; for a markless
    // embedded value, where the value begins.
    std::size_t lead;
    std::size_t mark;     // the height when it opened
    std::size_t members;  // where its members' offsets begin in offsets_
    Compound kind;
    bool markless;
    bool lossy = false;  // holds an entry that markLossy marked

    std::size_t valueAt() const { return markless ? lead : lead + 1; }
  };

  static unsigned char leadOf(Compound c) {
    switch (c) {
      case Compound::record: return format::kRecord;
      case Compound::sequence: return format::kSequence;
      case Compound::dictionary: return format::kDictionary;
      case Compound::set: return format::kSet;
      case Compound::embedded: break;
    }
    return format::kEmbeddedMark;
  }

  // Room for a form, and the offset where it will begin.
  [[gnu::always_inline]] std::size_t begin() {
    w().room(BinaryBlockWriter::kRoom);
    return out_.size();
  }

  // The value just written from `at` is one more entry; inside a set or a
  // dictionary its offset is kept, counted from the first member's.
  [[gnu::always_inline]] void pushed(std::size_t at) {
    lastAt_ = at;
    ++height_;
    if (listing_) [[unlikely]]
      list(at);
  }

  // The bytes of the string, byte string or symbol form written at `at`.
  std::string_view writtenText(std::size_t at) const {
    const auto* p = reinterpret_cast<const unsigned char*>(out_.at(0)) + at + 1;
    const auto* end = reinterpret_cast<const unsigned char*>(out_.at(0)) + out_.size();
    std::uint64_t length = 0;
    format::readValidVarint(p, end, length);
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(length)};
  }

  // A big integer below 2^63 is written as a signed integer is, and its
  // bytes read back as one: such a value cannot be ordered by its bytes.
  static bool holdsBigBelowSignedTop(const Corvale& v) {
    switch (v.kind()) {
      case ckBigInteger: return v.asBigInt().fitsInt64();
      case ckRecord:
      case ckSequence:
      case ckSet: {
        DepthGuard guard;
        for (const Corvale& e : v.elements())
          if (holdsBigBelowSignedTop(e)) return true;
        return false;
      }
      case ckDictionary: {
        DepthGuard guard;
        for (const DictEntry& e : v.entries())
          if (holdsBigBelowSignedTop(e.key) || holdsBigBelowSignedTop(e.value)) return true;
        return false;
      }
      default: return false;
    }
  }

  // The top entry holds a value that its bytes do not tell apart from
  // another: fine in text order, but not as a member of a set or a key of a
  // dictionary, which then take the way of the built value.
  void markLossy() {
    if (frames_.empty()) return;
    Frame& f = frames_.back();
    const bool ordered = f.kind == Compound::set || (f.kind == Compound::dictionary && (height_ - f.mark) % 2 == 1);
    if (ordered) throw NeedsBuiltValue{};
    f.lossy = true;
  }

  // Offsets past 32 bits are caught where the members are read back
  // (spanChecked), not at every member.
  [[gnu::always_inline]] void list(std::size_t at) { offsets_.push(static_cast<std::uint32_t>(at - listBase_)); }

  // The ordering names members by 32-bit offsets: a set or a dictionary
  // longer than they reach goes the way of the built value.
  void spanChecked(const Frame& f) const {
    if (out_.size() - f.lead > UINT32_MAX) [[unlikely]] throw NeedsBuiltValue{};
  }

  Frame pop() {
    const Frame f = frames_.back();
    frames_.pop_back();
    const bool listing = !frames_.empty() && (frames_.back().kind == Compound::set ||
                                              frames_.back().kind == Compound::dictionary);
    listing_ = listing;
    if (listing) listBase_ = frames_.back().lead + 1;
    return f;
  }

  // The bytes of the innermost set or dictionary's members so far, from
  // `base`, where the first begins; members are named by offsets from there.
  std::string_view listed(std::size_t base) const { return {out_.at(0) + base, out_.size() - base}; }

  // The bytes from `from` to the end, for the ordering, which names them by
  // 32-bit offsets: more go the way of the built value.
  std::string_view orderable(std::size_t from) const {
    if (out_.size() - from > UINT32_MAX) throw NeedsBuiltValue{};
    return listed(from);
  }

  // Whether each member sorts before the next (strictly, for keys; or is
  // equal to it, for a set's members, which keep their arrival order then):
  // then the order is theirs already, whatever order they came in. Texts and
  // integers, most keys and members, are told apart by the scanned order's
  // shortcut; the rest, and pairs it does not find in order, by their bytes.
  // The offsets of a set's members, or of a dictionary's keys among its
  // entries.
  struct Members {
    const std::uint32_t* first;
    std::size_t count;
    std::size_t stride;

    std::size_t size() const { return count; }
    std::uint32_t operator[](std::size_t k) const { return first[k * stride]; }
  };

  bool membersAscend(std::size_t base, Members members, bool strictly) const {
    const std::string_view bytes = listed(base);
    const std::size_t from = textsAscendTo(bytes, members);
    if (from >= members.size()) return true;
    ScannedOrder x, y;
    bool quick = scannedOrder(bytes, members[from - 1], y);
    for (std::size_t k = from; k < members.size(); ++k) {
      std::swap(x, y);
      const bool wasQuick = quick;
      quick = scannedOrder(bytes, members[k], y);
      if (wasQuick && quick) {
        if (quickLess(x, y) == Quick::less) continue;
        if (strictly) return false;
        // Integers and texts that neither sorts before are equal: a set
        // keeps them as they came.
        if (quickLess(y, x) == Quick::notLess) continue;
        return false;
      }
      const Standing s = compareEncoded(bytes, members[k - 1], members[k]);
      if (s != Standing::less && (strictly || s != Standing::equal)) return false;
    }
    return true;
  }

  // Texts of one form side by side, most keys, sort by their bytes, and
  // mostly the words of their first eight bytes tell them apart, read
  // straight off the forms; where those tie, the rest of the bytes. The
  // index of the first member from which the general walk has to go on
  // (comparing it with the one before): where a text does not sort after
  // the one before it, a member of another form comes, or the end.
  static std::size_t textsAscendTo(std::string_view bytes, Members members) {
    if (members.size() < 2) return members.size();
    const auto* const b = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = b + bytes.size();
    const format::Form form = format::formOf(b[members[0]]);
    if (!format::isTextForm(form)) return 1;
    // The block's own forms, as the writer wrote them: their lengths need
    // no checking.
    auto textAt = [](const unsigned char* p) {
      ++p;
      const std::uint64_t length = format::readScannedVarint(p);
      return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    };
    auto wordOf = [end](std::string_view text) {
      return keyPrefix(text.data(), text.size(), reinterpret_cast<const char*>(end));
    };
    std::string_view before = textAt(b + members[0]);
    std::uint64_t beforeWord = wordOf(before);
    std::size_t k = 1;
    for (; k < members.size(); ++k) {
      const unsigned char* p = b + members[k];
      if (format::formOf(*p) != form) break;
      const std::string_view text = textAt(p);
      const std::uint64_t word = wordOf(text);
      if (word < beforeWord || (word == beforeWord && !(before < text))) break;
      before = text;
      beforeWord = word;
    }
    return k;
  }

  // The member at `at` as far as the scanned order's shortcut goes, where
  // it is a text or an integer of one word, unmarked.
  static bool scannedOrder(std::string_view bytes, std::size_t at, ScannedOrder& o) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    const auto* end = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
    const format::Form form = format::formOf(*p);
    o.kind = format::kindOf(form);
    o.quick = true;
    switch (form) {
      case format::Form::small: o.integer = format::smallValue(*p); return true;
      case format::Form::mediumSigned: o.integer = format::signedAt(p + 1, format::mediumWidth(*p)); return true;
      case format::Form::string:
      case format::Form::byteString:
      case format::Form::symbol: {
        ++p;
        std::uint64_t length = 0;
        format::readValidVarint(p, end, length);
        o.text = {reinterpret_cast<const char*>(p), static_cast<std::size_t>(length)};
        return true;
      }
      default: return false;
    }
  }

  // How many members ahead the placing asks for a member's bytes.
  static constexpr std::size_t kAhead = 16;

  // Up to this many members, a set whose members the scanned order's
  // shortcut tells apart is put in order by insertion: the general ordering's
  // fixed passes cost several times more on sets as small as #{4 0 11}.
  static constexpr std::size_t kFewMembers = 8;

  // A set of a few members, unmarked texts and integers of one word all,
  // put in order (equal ones as they came): false, with nothing changed,
  // where it is not such a set.
  bool placedFew(std::size_t base, std::span<const std::uint32_t> members) {
    const std::size_t n = members.size();
    if (n > kFewMembers) return false;
    const std::string_view bytes = listed(base);
    ScannedOrder keys[kFewMembers];
    for (std::size_t k = 0; k < n; ++k)
      if (!scannedOrder(bytes, members[k], keys[k])) return false;
    std::uint32_t order[kFewMembers];
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t j = k;
      for (; j > 0; --j) {
        const Quick q = quickLess(keys[k], keys[order[j - 1]]);
        if (q == Quick::unknown) return false;
        if (q == Quick::notLess) break;
        order[j] = order[j - 1];
      }
      order[j] = static_cast<std::uint32_t>(k);
    }
    Placer place(*this, base, members);
    for (std::size_t k = 0; k < n; ++k) place.member(members[order[k]]);
    place.done();
    return true;
  }

  // Rewrites the entries from `base` in the order given: a copy of them
  // staged past the end of the block, each member (a key and the value that
  // goes with it) then copied back into place from there. Staging may move
  // the block: views of it taken before do not hold. The entries lie one
  // after another, so each ends where the next begins: one bit per byte
  // marks where they begin, which finds an end without reading the member.
  class Placer {
   public:
    Placer(BinaryActions& a, std::size_t base, std::span<const std::uint32_t> entries) : a_(a) {
      const std::size_t size = a.out_.size() - base;
      std::vector<std::uint64_t>& starts = a.starts_;
      starts.assign(size / 64 + 1, 0);
      for (const std::uint32_t e : entries) starts[e / 64] |= std::uint64_t{1} << (e % 64);
      starts[size / 64] |= std::uint64_t{1} << (size % 64);
      starts_ = starts.data();
      char* stage = a.out_.room(size);
      std::memcpy(stage, a.out_.at(0) + base, size);
      stage_ = stage;
      to_ = a.out_.at(0) + base;
    }

    void member(std::uint32_t at) { copy(at, endOf(at)); }

    // A member placed soon, asked for ahead: the members lie in no order.
    void ahead(std::uint32_t at) const {
      __builtin_prefetch(stage_ + at);
      __builtin_prefetch(starts_ + at / 64);
    }

    // The key at `key` with the value that follows the key at `valueOf`.
    void entry(std::uint32_t key, std::uint32_t valueOf) {
      copy(key, endOf(key));
      const std::size_t value = endOf(valueOf);
      copy(value, endOf(value));
    }

    // A dictionary whose keys repeat comes out shorter.
    void done() { a_.out_.truncate(static_cast<std::size_t>(to_ - a_.out_.at(0))); }

   private:
    std::size_t endOf(std::size_t at) const {
      const std::size_t from = at + 1;
      std::size_t w = from / 64;
      std::uint64_t bits = starts_[w] & (~std::uint64_t{0} << (from % 64));
      while (bits == 0) bits = starts_[++w];
      return w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    }

    void copy(std::size_t from, std::size_t end) {
      copyBytes(to_, stage_ + from, end - from);
      to_ += end - from;
    }

    BinaryActions& a_;
    const std::uint64_t* starts_;
    const char* stage_;
    char* to_;
  };

  // A set or dictionary whose members are in place: its end, and it is one
  // more entry of what holds it.
  void closeListed(const Frame& f) {
    offsets_.shrink(f.members);
    w().end();
    height_ = f.mark;
    pushed(f.lead);
    if (f.lossy) markLossy();
  }

  void closeInTextOrder() {
    const Frame f = pop();
    w().end();
    height_ = f.mark;
    pushed(f.lead);
    if (f.lossy) markLossy();
  }

  // A text form of bytes that lie in the input: a short one in one fixed
  // copy, where the input goes on far enough past it to be read.
  [[gnu::always_inline]] void textOfInput(unsigned char lead, std::string_view bytes) {
    const std::size_t at = begin();
    if (bytes.size() <= BinaryBlockWriter::kWidePadded && bytes.data() + BinaryBlockWriter::kWidePadded <= inputEnd_)
      w().paddedText<BinaryBlockWriter::kWidePadded>(lead, bytes.data(), bytes.size());
    else
      w().text(lead, bytes);
    pushed(at);
  }

  // A string or byte string whose text holds a backslash: what the
  // conversion makes of it, by way of a buffer kept from one to the next.
  [[gnu::noinline]] void unescapedForm(unsigned char lead, std::string_view quoted,
                                       void (*unescape)(std::string_view, std::string&)) {
    unescape(quoted, scratch_);
    const std::size_t at = begin();
    w().text(lead, scratch_);
    pushed(at);
  }

  const char* inputEnd_;
  // Held here rather than reached through a reference, and written through
  // a writer made at each use, so that the block's cursor is one load away.
  HeldOutput out_;
  BasicBinaryBlockWriter<HeldOutput> w() { return BasicBinaryBlockWriter<HeldOutput>(out_); }
  std::vector<Frame> frames_;
  std::size_t height_ = 0;
  // The offsets of the entries of open sets and dictionaries, innermost
  // last; where the innermost compound is one of them, its entries are
  // listed, from listBase_.
  OffsetList offsets_;
  // A set's order, a dictionary's keys and entries, kept from one to the next.
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> keys_;
  std::vector<EntryOrder> entries_;
  std::vector<std::uint64_t> starts_;  // where the entries begin, while they are put in order
  bool listing_ = false;
  std::size_t listBase_ = 0;
  std::size_t lastAt_ = 0;  // where the top entry begins
  std::string scratch_;  // decoded bytes on their way into the block
  // Where a compact form's value is written before it goes into the block.
  std::string compactBytes_;
  StringSink compactSink_{compactBytes_};
};

// Where the text that the quick match rejected fails furthest: the same
// match again, keeping it. The actions run as they did the first time, so
// they fail (or need the built value) no sooner.
std::size_t furthestFailure(std::string_view text) {
  BinaryActions actions(text);
  Matcher<BinaryActions> matcher(text, actions);
  return matcher.match().matchMax;
}

}  // namespace

bool encodeTextDirectly(ByteSink& out, std::string_view text) {
  BinaryActions actions(text);
  // The binary form of a text is seldom longer than the text. Only a
  // reservation: where the address space is too tight for it, the block
  // grows as it is written instead.
  try {
    actions.reserve(text.size());
  } catch (const std::bad_alloc&) {
  }
  try {
    // Most texts are documents: the match keeps no furthest failure until
    // one is not.
    Matcher<BinaryActions, false> matcher(text, actions);
    const MatchResult result = matcher.match();
    if (!result.success) failNotADocument(text, furthestFailure(text));
    // An annotation at the top leaves two values, which the built value's
    // check reports.
    if (!actions.complete()) return false;
  } catch (const NeedsBuiltValue&) {
    return false;
  }
  const HeldOutput& block = actions.block();
  out.write(block.at(0), block.size());
  return true;
}

}  // namespace corvale
