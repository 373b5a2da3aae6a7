// One walk over the bytes of a value that the scan passed, for the writers
// that turn those bytes straight into text: the walk owns the syntax (the
// dispatch on lead bytes, the lengths, the marks, the sets and dictionaries
// that the scan listed, written in their members' order or built) and hands
// each form to a visitor, whose calls are inlined into it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <string_view>
#include <utility>

#include "corvale/binary.hpp"
#include "corvale/binary/format.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/internal/failure.hpp"

namespace corvale {

// The bytes broke the promise of the scan (or the list does not fit them).
[[noreturn]] inline void scannedBytesBroken() {
  failAssertion("scanBinary(bytes).plain", "bytes that the scan does not find plain");
}

// A visitor V provides, each called where its form is met:
//   static constexpr bool kChecked: check every byte whatever the build
//     (otherwise only where format::kCheckScanned is set);
//   static constexpr bool accepts(format::Form): the forms it can write
//     (a value of another form breaks the contract);
//   static constexpr bool kStringKeys: a dictionary key must be an unflagged
//     string, handed to string();
//   embedded() once before a value that carries marks; boolean(bool),
//   float32(float), float64(double), integer(std::int64_t),
//   bigInteger(magnitude bytes, count), string, byteString, symbol
//   (std::string_view); open(Form), separator(Form) between members,
//   close(Form) for records, sequences, sets and dictionaries, and keyEnd()
//   between a key and its value; rebuilt(Corvale&&) for a listed set or
//   dictionary that is to be built.
template <class V>
class ScannedWalk {
 public:
  static constexpr bool kChecked = format::kCheckScanned || V::kChecked;

  // listing: the scan's lead-byte offsets of the listed sets and
  // dictionaries, ascending, and how each is written.
  ScannedWalk(V& visitor, std::string_view bytes, const Listing& listing)
      : v_(visitor),
        bytes_(bytes),
        base_(reinterpret_cast<const unsigned char*>(bytes.data())),
        p_(base_),
        end_(base_ + bytes.size()),
        rebuild_(listing.rebuild),
        orders_(listing.orders),
        members_(listing.members) {
    if constexpr (kChecked) {
      if (!orders_.empty() && orders_.size() != rebuild_.size()) scannedBytesBroken();
    }
  }

  // The value at the start of the bytes.
  void run() {
    value();
    if constexpr (kChecked) {
      if (next_ != rebuild_.size()) scannedBytesBroken();
    }
  }

 private:
  using Form = format::Form;

  unsigned char take() {
    if constexpr (kChecked) {
      if (p_ == end_) scannedBytesBroken();
    }
    return *p_++;
  }
  unsigned char peek() {
    if constexpr (kChecked) {
      if (p_ == end_) scannedBytesBroken();
    }
    return *p_;
  }
  const unsigned char* block(std::uint64_t n) {
    if constexpr (kChecked) {
      if (n > static_cast<std::uint64_t>(end_ - p_)) scannedBytesBroken();
    }
    const unsigned char* at = p_;
    p_ += n;
    return at;
  }
  std::size_t length() {
    if constexpr (kChecked) {
      std::uint64_t n;
      if (!format::readValidVarint(p_, end_, n)) scannedBytesBroken();
      return static_cast<std::size_t>(n);
    } else {
      return static_cast<std::size_t>(format::readScannedVarint(p_));
    }
  }
  std::string_view text() {
    const std::size_t n = length();
    return {reinterpret_cast<const char*>(block(n)), n};
  }

  // A form the visitor does not write breaks the contract; decided when
  // the walk is compiled.
  template <Form F>
  static void require() {
    if constexpr (!V::accepts(F)) scannedBytesBroken();
  }

  // One value: scalars are written in place, so that the members of a
  // compound cost no call; only compounds recurse.
  [[gnu::always_inline]] void value() {
    unsigned char lead = take();
    if (lead == format::kEmbeddedMark) {
      do lead = take();
      while (lead == format::kEmbeddedMark);
      v_.embedded();
    }
    switch (format::formOf(lead)) {
      case Form::boolean: return v_.boolean(lead == format::kTrue);
      case Form::float32:
        require<Form::float32>();
        return v_.float32(format::float32At(block(format::kFloat32Size)));
      case Form::float64:
        require<Form::float64>();
        return v_.float64(format::float64At(block(format::kFloat64Size)));
      case Form::small: return v_.integer(format::smallValue(lead));
      case Form::mediumSigned: {
        require<Form::mediumSigned>();
        const std::size_t n = format::mediumWidth(lead);
        return v_.integer(format::signedAt(block(n), n));
      }
      case Form::mediumBig: require<Form::mediumBig>(); return big(format::mediumWidth(lead));
      case Form::big: require<Form::big>(); return big(length());
      case Form::string: return v_.string(text());
      case Form::byteString: require<Form::byteString>(); return v_.byteString(text());
      case Form::symbol: require<Form::symbol>(); return v_.symbol(text());
      case Form::record: require<Form::record>(); return compound<Form::record>();
      case Form::sequence: require<Form::sequence>(); return compound<Form::sequence>();
      case Form::set: {
        require<Form::set>();
        const std::size_t at = listed();
        return at == kNotListed ? compound<Form::set>() : writeListed<Form::set>(at);
      }
      case Form::dictionary: {
        require<Form::dictionary>();
        const std::size_t at = listed();
        return at == kNotListed ? dictionary() : writeListed<Form::dictionary>(at);
      }
      case Form::end:
      case Form::embeddedMark:
      case Form::unused: break;
    }
    scannedBytesBroken();
  }

  [[gnu::noinline]] void big(std::size_t n) { v_.bigInteger(block(n), n); }

  // A record (its label first, as in the bytes), a sequence or a set.
  template <Form F>
  [[gnu::noinline]] void compound() {
    [[maybe_unused]] Guard guard;
    v_.open(F);
    if (F == Form::record || peek() != format::kEnd) {
      value();
      while (peek() != format::kEnd) {
        v_.separator(F);
        value();
      }
    }
    ++p_;
    v_.close(F);
  }

  [[gnu::noinline]] void dictionary() {
    [[maybe_unused]] Guard guard;
    v_.open(Form::dictionary);
    bool first = true;
    while (peek() != format::kEnd) {
      if (!first) v_.separator(Form::dictionary);
      first = false;
      key();
      v_.keyEnd();
      value();
    }
    ++p_;
    v_.close(Form::dictionary);
  }

  void key() {
    if constexpr (V::kStringKeys) {
      if (take() != format::kString) scannedBytesBroken();
      v_.string(text());
    } else {
      value();
    }
  }

  static constexpr std::size_t kNotListed = SIZE_MAX;

  // Where in the list the set or dictionary whose lead byte was just taken
  // is, or kNotListed.
  std::size_t listed() {
    const std::size_t at = static_cast<std::size_t>(p_ - 1 - base_);
    if (next_ == rebuild_.size()) return kNotListed;
    if constexpr (kChecked) {
      if (rebuild_[next_] < at) scannedBytesBroken();  // a listed offset that is no set or dictionary
    }
    if (rebuild_[next_] != at) return kNotListed;
    return next_++;
  }

  // A listed set or dictionary, whose lead byte was just taken: the members
  // in their order, each from its bytes wherever it lies, or the built value.
  template <Form F>
  [[gnu::noinline]] void writeListed(std::size_t listedAt) {
    if (orders_.empty() || orders_[listedAt].way == ListedOrder::build) return rebuilt();
    const ListedOrder& order = orders_[listedAt];
    if (order.way == ListedOrder::arrival) {
      if constexpr (F == Form::set) {
        return compound<Form::set>();
      } else {
        return dictionary();
      }
    }
    [[maybe_unused]] Guard guard;
    const std::size_t lead = static_cast<std::size_t>(p_ - 1 - base_);
    // The listed compounds inside this one follow it in the list, up to the
    // first that lies past its end.
    const std::size_t inside = next_;
    const std::size_t after = static_cast<std::size_t>(
        std::lower_bound(rebuild_.begin() + static_cast<std::ptrdiff_t>(inside), rebuild_.end(), order.end) -
        rebuild_.begin());
    constexpr std::size_t kPerMember = F == Form::set ? 1 : 2;
    if constexpr (kChecked) {
      if (order.end > bytes_.size() || order.end <= lead || order.first > members_.size() ||
          order.count > (members_.size() - order.first) / kPerMember)
        scannedBytesBroken();
    }
    const std::uint32_t* offsets = members_.data() + order.first;
    v_.open(F);
    for (std::size_t k = 0; k < order.count; ++k) {
      // A large compound's members lie far apart: each is asked for early.
      constexpr std::size_t kAhead = 32;
      if (k + kAhead < order.count) __builtin_prefetch(base_ + lead + offsets[(k + kAhead) * kPerMember]);
      if (k > 0) v_.separator(F);
      seek(lead, offsets[k * kPerMember], inside, after, order.end);
      if constexpr (F == Form::set) {
        outOfLine<&ScannedWalk::value>();
      } else {
        outOfLine<&ScannedWalk::key>();
        v_.keyEnd();
        if (offsets[k * kPerMember + 1] != 0) seek(lead, offsets[k * kPerMember + 1], inside, after, order.end);
        outOfLine<&ScannedWalk::value>();
      }
    }
    p_ = base_ + order.end;
    next_ = after;
    v_.close(F);
  }

  // A value or key of a listed compound, through a call of its own: the
  // walk of members in order keeps the one body that value() is inlined
  // into for everything else.
  template <void (ScannedWalk::*Part)()>
  [[gnu::noinline]] void outOfLine() {
    (this->*Part)();
  }

  // To the member at `offset` from the lead byte of a listed compound, with
  // the list's place set for what lies there.
  void seek(std::size_t lead, std::uint32_t offset, std::size_t inside, std::size_t after, std::size_t end) {
    const std::size_t at = lead + offset;
    if constexpr (kChecked) {
      if (offset == 0 || at >= end) scannedBytesBroken();
    }
    p_ = base_ + at;
    next_ = inside == after ? after
                            : static_cast<std::size_t>(
                                  std::lower_bound(rebuild_.begin() + static_cast<std::ptrdiff_t>(inside),
                                                   rebuild_.begin() + static_cast<std::ptrdiff_t>(after), at) -
                                  rebuild_.begin());
  }

  // The compound built as the reader builds it, from its lead byte on; the
  // listed compounds inside it come with it.
  [[gnu::noinline]] void rebuilt() {
    const std::size_t at = static_cast<std::size_t>(p_ - 1 - base_);
    BinaryInput in(bytes_.substr(at));
    v_.rebuilt(decodeCorvale(in));
    const std::size_t after = at + static_cast<std::size_t>(in.position());
    p_ = base_ + after;
    while (next_ < rebuild_.size() && rebuild_[next_] < after) ++next_;
  }

  // The scan bounded the depth; a checked walk, which may be given any
  // bytes, counts it as every walk does.
  struct NoGuard {};
  using Guard = std::conditional_t<kChecked, DepthGuard, NoGuard>;

  V& v_;
  std::string_view bytes_;
  const unsigned char* const base_;
  const unsigned char* p_;
  const unsigned char* const end_;
  std::span<const std::size_t> rebuild_;
  std::span<const ListedOrder> orders_;
  std::span<const std::uint32_t> members_;
  std::size_t next_ = 0;  // the first listed offset not yet passed
};

// Walks the value at the start of bytes into the visitor.
template <class V>
void walkScanned(V& visitor, std::string_view bytes, const Listing& listing) {
  ScannedWalk<V>(visitor, bytes, listing).run();
}

}  // namespace corvale
