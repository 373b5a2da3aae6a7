// One walk over the bytes of a value that the scan passed, for the writers
// that turn those bytes straight into text: the walk owns the syntax (the
// dispatch on lead bytes, the lengths, the marks, the sets and dictionaries
// that the scan listed, written in their members' order or built) and hands
// each form to a visitor, whose functions are inlined into it.
//
// It is one loop over the bytes, with the compounds open around the cursor
// on a stack of its own rather than the call stack: both cursors (into the
// bytes, and into the sink's buffer) stay in registers for the whole walk,
// and a compound costs no call. A listed compound written in its members'
// order is the exception, out of line: a call that runs the same loop over
// each member in turn, wherever it lies, so the common walk never asks
// whether its compound is one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "corvale/binary.hpp"
#include "corvale/binary/format.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/internal/failure.hpp"
#include "corvale/stream.hpp"

namespace corvale {

// The bytes broke the promise of the scan (or the list does not fit them).
[[noreturn]] inline void scannedBytesBroken() {
  failAssertion("scanBinary(bytes).plain", "bytes that the scan does not find plain");
}

// A visitor V provides, each called where its form is met and each given the
// walk's cursor into the sink first (SinkCursor& o):
//   static constexpr bool kChecked: check every byte whatever the build
//     (otherwise only where format::kCheckScanned is set);
//   static constexpr bool accepts(format::Form): the forms it can write
//     (a value of another form breaks the contract);
//   static constexpr bool kStringKeys: a dictionary key must be an unflagged
//     string, handed to string();
//   embedded(o) once before a value that carries marks; boolean(o, bool),
//   float32(o, float), float64(o, double), integer(o, std::int64_t),
//   bigInteger(o, magnitude bytes, count), byteString(o, std::string_view),
//   string and symbol (o, std::string_view, the end of the bytes that hold
//   the text, up to which a visitor may read past it); open(o, Form), separator(o, Form) between
//   members, close(o, Form) for records, sequences, sets and dictionaries,
//   and keyEnd(o) between a key and its value; rebuilt(ByteSink&, Corvale&&)
//   for a listed set or dictionary that is to be built, written to the sink
//   itself (the cursor is handed back around it).
// None of them may keep the cursor's address: long pieces go out of line
// through SinkCursor::outOfLine.
template <class V>
class ScannedWalk {
 public:
  static constexpr bool kChecked = format::kCheckScanned || V::kChecked;

  // listing: the scan's lead-byte offsets of the listed sets and
  // dictionaries, ascending, and how each is written.
  ScannedWalk(std::string_view bytes, const Listing& listing)
      : bytes_(bytes),
        base_(reinterpret_cast<const Byte*>(bytes.data())),
        end_(base_ + bytes.size()),
        rebuild_(listing.rebuild),
        orders_(listing.orders),
        members_(listing.members) {
    if constexpr (kChecked) {
      if (!orders_.empty() && orders_.size() != rebuild_.size()) scannedBytesBroken();
    }
  }

  // The value at the start of the bytes, written to the sink (not flushed).
  // Inlined with everything it calls but the rare pieces, so that the walk's
  // own state, like its cursors, is held in registers rather than in an
  // object reached through a pointer.
  [[gnu::always_inline]] void run(ByteSink& sink) {
    SinkCursor o(sink);
    const Byte* p = base_;
    std::size_t next = 0;  // the first listed offset not yet passed
    Level levels[kScanDepth];
    walkValue(p, o, next, levels, 0, false);
    if constexpr (kChecked) {
      if (next != rebuild_.size()) broken(o);
    }
    o.done();
  }

 private:
  using Byte = unsigned char;
  using Form = format::Form;

  // A compound open around the cursor: its form, and whether it is itself
  // a key of the dictionary around it.
  struct Level {
    Form form;
    bool isKey;
  };

  // Where the walk goes on after a compound written out of line.
  struct Rebuilt {
    std::size_t after;  // the offset just past the compound
    std::size_t next;   // the first listed offset not passed
  };

  // Levels of the call stack, counted where every byte is checked.
  struct NoGuard {};
  using Guard = std::conditional_t<kChecked, DepthGuard, NoGuard>;

  // The value at p whole, its compounds on the levels from `base` on; isKey:
  // it is a dictionary's key.
  [[gnu::always_inline]] void walkValue(const Byte*& p, SinkCursor& o, std::size_t& next, Level* levels,
                                        const int base, bool isKey) {
    int depth = base;
    for (;;) {
      if (item(p, o, next, levels, depth, isKey)) continue;  // a compound opened: its first member
      if (!afterItem(p, o, levels, depth, base, isKey)) break;
    }
  }

  // Hands back what was written, then stops: nothing is dropped. The cursor
  // by value, as everywhere out of line.
  [[noreturn, gnu::noinline]] static void broken(SinkCursor o) {
    o.done();
    scannedBytesBroken();
  }

  [[gnu::always_inline]] Byte take(const Byte*& p, const SinkCursor& o) const {
    if constexpr (kChecked) {
      if (p == end_) broken(o);
    }
    return *p++;
  }
  [[gnu::always_inline]] Byte peek(const Byte* p, const SinkCursor& o) const {
    if constexpr (kChecked) {
      if (p == end_) broken(o);
    }
    return *p;
  }
  [[gnu::always_inline]] const Byte* block(const Byte*& p, std::uint64_t n, const SinkCursor& o) const {
    if constexpr (kChecked) {
      if (n > static_cast<std::uint64_t>(end_ - p)) broken(o);
    }
    const Byte* at = p;
    p += n;
    return at;
  }
  [[gnu::always_inline]] std::size_t length(const Byte*& p, const SinkCursor& o) const {
    if constexpr (kChecked) {
      std::uint64_t n;
      if (!format::readValidVarint(p, end_, n)) broken(o);
      return static_cast<std::size_t>(n);
    } else {
      return static_cast<std::size_t>(format::readScannedVarint(p));
    }
  }
  const char* readable() const { return reinterpret_cast<const char*>(end_); }
  [[gnu::always_inline]] std::string_view text(const Byte*& p, const SinkCursor& o) const {
    const std::size_t n = length(p, o);
    return {reinterpret_cast<const char*>(block(p, n, o)), n};
  }

  // A form the visitor does not write breaks the contract; decided when
  // the walk is compiled.
  template <Form F>
  static void require(const SinkCursor& o) {
    if constexpr (!V::accepts(F)) broken(o);
  }

  // One item at p: a scalar written whole, a listed compound built and
  // written, an empty compound, or the opening of a compound, which is then
  // on the levels (true: its first member comes next, and isKey tells
  // whether that is a key).
  [[gnu::always_inline]] bool item(const Byte*& p, SinkCursor& o, std::size_t& next, Level* levels, int& depth,
                                   bool& isKey) {
    if constexpr (V::kStringKeys) {
      if (isKey) {
        if (take(p, o) != format::kString) broken(o);
        V::string(o, text(p, o), readable());
        return false;
      }
    }
    Byte lead = take(p, o);
    if (lead == format::kEmbeddedMark) {
      do lead = take(p, o);
      while (lead == format::kEmbeddedMark);
      V::embedded(o);
    }
    switch (format::formOf(lead)) {
      case Form::boolean: V::boolean(o, lead == format::kTrue); return false;
      case Form::float32:
        require<Form::float32>(o);
        V::float32(o, format::float32At(block(p, format::kFloat32Size, o)));
        return false;
      case Form::float64:
        require<Form::float64>(o);
        V::float64(o, format::float64At(block(p, format::kFloat64Size, o)));
        return false;
      case Form::small: V::integer(o, format::smallValue(lead)); return false;
      case Form::mediumSigned: {
        require<Form::mediumSigned>(o);
        const std::size_t n = format::mediumWidth(lead);
        V::integer(o, format::signedAt(block(p, n, o), n, end_));
        return false;
      }
      case Form::mediumBig: {
        require<Form::mediumBig>(o);
        const std::size_t n = format::mediumWidth(lead);
        V::bigInteger(o, block(p, n, o), n);
        return false;
      }
      case Form::big: {
        require<Form::big>(o);
        const std::size_t n = length(p, o);
        V::bigInteger(o, block(p, n, o), n);
        return false;
      }
      case Form::string: V::string(o, text(p, o), readable()); return false;
      case Form::byteString: require<Form::byteString>(o); V::byteString(o, text(p, o)); return false;
      case Form::symbol: require<Form::symbol>(o); V::symbol(o, text(p, o), readable()); return false;
      case Form::record: require<Form::record>(o); return open<Form::record>(p, o, levels, depth, isKey);
      case Form::sequence: require<Form::sequence>(o); return open<Form::sequence>(p, o, levels, depth, isKey);
      case Form::set:
        require<Form::set>(o);
        if (listed(p, next, o)) return writeListed<Form::set>(p, o, next, levels, depth, isKey);
        return open<Form::set>(p, o, levels, depth, isKey);
      case Form::dictionary:
        require<Form::dictionary>(o);
        if (listed(p, next, o)) return writeListed<Form::dictionary>(p, o, next, levels, depth, isKey);
        return open<Form::dictionary>(p, o, levels, depth, isKey);
      case Form::end:
      case Form::embeddedMark:
      case Form::unused: break;
    }
    broken(o);
  }

  // A compound whose lead byte was just taken: written whole when empty (a
  // record never is, its label comes first), else opened.
  template <Form F>
  [[gnu::always_inline]] bool open(const Byte*& p, SinkCursor& o, Level* levels, int& depth, bool& isKey) {
    V::open(o, F);
    if (F != Form::record && peek(p, o) == format::kEnd) {
      ++p;
      V::close(o, F);
      return false;
    }
    if (depth == kScanDepth) broken(o);  // deeper than the scan lets through
    levels[depth++] = Level{F, isKey};
    isKey = F == Form::dictionary;
    return true;
  }

  // After an item: the compounds that end here closed, then what comes
  // before the next item (the key's end, or a separator); false when the
  // value walked from `base` is whole. isKey then tells what the next item is.
  [[gnu::always_inline]] bool afterItem(const Byte*& p, SinkCursor& o, const Level* levels, int& depth,
                                        const int base, bool& isKey) {
    for (;;) {
      if (depth == base) return false;
      const Level& top = levels[depth - 1];
      if (top.form == Form::dictionary && isKey) {  // a key: its value comes next
        V::keyEnd(o);
        isKey = false;
        return true;
      }
      if (peek(p, o) == format::kEnd) {
        ++p;
        V::close(o, top.form);
        isKey = top.isKey;
        --depth;
        continue;
      }
      V::separator(o, top.form);
      isKey = top.form == Form::dictionary;
      return true;
    }
  }

  // Whether the set or dictionary whose lead byte was just taken must be
  // built.
  [[gnu::always_inline]] bool listed(const Byte* p, std::size_t next, const SinkCursor& o) const {
    const auto at = static_cast<std::size_t>(p - 1 - base_);
    if (next == rebuild_.size()) return false;
    if constexpr (kChecked) {
      if (rebuild_[next] < at) broken(o);  // a listed offset that is no set or dictionary
    }
    return rebuild_[next] == at;
  }

  // A listed set or dictionary whose lead byte was just taken: opened as it
  // came (true, as open does), written in its members' order, or built.
  template <Form F>
  [[gnu::always_inline]] bool writeListed(const Byte*& p, SinkCursor& o, std::size_t& next, Level* levels,
                                          int& depth, bool& isKey) {
    if (orders_.empty() || orders_[next].way == ListedOrder::build) return rebuilt(p, o, next);
    if (orders_[next].way == ListedOrder::arrival) {
      ++next;
      return open<F>(p, o, levels, depth, isKey);
    }
    o.done();
    const Rebuilt r = inOrder<F>(*this, o.sink(), static_cast<std::size_t>(p - 1 - base_), next, levels, depth);
    o = SinkCursor(o.sink());
    p = base_ + r.after;
    next = r.next;
    return false;
  }

  // The members of the listed compound at `listedAt` in the list, whose lead
  // byte is at `lead`, each walked where it lies, in their order. The walk
  // by value and the sink's own cursor: the common loop keeps its state in
  // registers. The call stack deepens only by these, and only as deep as
  // the scan's own calls went on the same bytes.
  template <Form F>
  [[gnu::noinline]] static Rebuilt inOrder(ScannedWalk walk, ByteSink& sink, std::size_t lead, std::size_t listedAt,
                                           Level* levels, int depth) {
    [[maybe_unused]] Guard guard;
    SinkCursor o(sink);
    const ListedOrder& order = walk.orders_[listedAt];
    constexpr std::size_t kPerMember = F == Form::set ? 1 : 2;
    if constexpr (kChecked) {
      if (order.end > walk.bytes_.size() || order.end <= lead || order.first > walk.members_.size() ||
          order.count > (walk.members_.size() - order.first) / kPerMember)
        broken(o);
    }
    // The listed compounds inside this one follow it in the list, up to the
    // first that lies past its end.
    const std::size_t inside = listedAt + 1;
    const auto after = static_cast<std::size_t>(
        std::lower_bound(walk.rebuild_.begin() + static_cast<std::ptrdiff_t>(inside), walk.rebuild_.end(),
                         order.end) -
        walk.rebuild_.begin());
    const std::uint32_t* const offsets = walk.members_.data() + order.first;
    const Byte* const at = walk.base_ + lead;
    V::open(o, F);
    for (std::size_t k = 0; k < order.count; ++k) {
      // A large compound's members lie far apart: each is asked for early.
      constexpr std::size_t kAhead = 32;
      if (k + kAhead < order.count) __builtin_prefetch(at + offsets[(k + kAhead) * kPerMember]);
      if (k > 0) V::separator(o, F);
      const Byte* p;
      std::size_t next;
      walk.seek(p, next, o, lead, offsets[k * kPerMember], inside, after, order.end);
      if constexpr (F == Form::dictionary) {
        walk.walkValue(p, o, next, levels, depth, true);
        V::keyEnd(o);
        // The value assigned with the key follows it, unless a later repeat
        // of the key gave it (0 where none did).
        if (offsets[k * 2 + 1] != 0) walk.seek(p, next, o, lead, offsets[k * 2 + 1], inside, after, order.end);
      }
      walk.walkValue(p, o, next, levels, depth, false);
    }
    V::close(o, F);
    o.done();
    return {order.end, after};
  }

  // To the member at `offset` from the lead byte of a listed compound, with
  // the list's place set for what lies there.
  void seek(const Byte*& p, std::size_t& next, const SinkCursor& o, std::size_t lead, std::uint32_t offset,
            std::size_t inside, std::size_t after, std::size_t end) const {
    const std::size_t at = lead + offset;
    if constexpr (kChecked) {
      if (offset == 0 || at >= end) broken(o);
    }
    p = base_ + at;
    next = inside == after ? after
                           : static_cast<std::size_t>(
                                 std::lower_bound(rebuild_.begin() + static_cast<std::ptrdiff_t>(inside),
                                                  rebuild_.begin() + static_cast<std::ptrdiff_t>(after), at) -
                                 rebuild_.begin());
  }

  // The compound built as the reader builds it, from its lead byte on; the
  // listed compounds inside it come with it.
  [[gnu::always_inline]] bool rebuilt(const Byte*& p, SinkCursor& o, std::size_t& next) const {
    const auto at = static_cast<std::size_t>(p - 1 - base_);
    o.done();
    const Rebuilt r = build(bytes_, rebuild_, at, next, o.sink());
    o = SinkCursor(o.sink());
    p = base_ + r.after;
    next = r.next;
    return false;
  }

  [[gnu::noinline]] static Rebuilt build(std::string_view bytes, std::span<const std::size_t> rebuild,
                                         std::size_t at, std::size_t next, ByteSink& sink) {
    BinaryInput in(bytes.substr(at));
    V::rebuilt(sink, decodeCorvale(in));
    const std::size_t after = at + static_cast<std::size_t>(in.position());
    while (next < rebuild.size() && rebuild[next] < after) ++next;
    return {after, next};
  }

  std::string_view bytes_;
  const Byte* const base_;
  const Byte* const end_;
  std::span<const std::size_t> rebuild_;
  std::span<const ListedOrder> orders_;
  std::span<const std::uint32_t> members_;
};

// Walks the value at the start of bytes into the sink through the visitor V.
template <class V>
void walkScanned(ByteSink& sink, std::string_view bytes, const Listing& listing) {
  ScannedWalk<V>(bytes, listing).run(sink);
}

}  // namespace corvale
