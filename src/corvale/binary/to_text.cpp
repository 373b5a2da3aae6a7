// The text form from the bytes of a plain value: the forms of the text writer,
// each read off the bytes where the reader would have built its value.
#include "corvale/binary/to_text.hpp"

#include <cstdint>

#include "corvale/binary.hpp"
#include "corvale/binary/load.hpp"
#include "corvale/text/value_forms.hpp"

namespace corvale {

namespace {

using text_forms::put;
using text_forms::SinkOut;

constexpr unsigned char kEnd = 0x84;
constexpr unsigned char kEmbeddedMark = 0x86;

class TextEmitter {
 public:
  TextEmitter(SinkOut& out, std::string_view bytes, const BinaryShape& shape)
      : out_(out),
        base_(reinterpret_cast<const unsigned char*>(bytes.data())),
        size_(bytes.size()),
        p_(base_),
        rebuild_(shape.rebuild.data()),
        rebuildEnd_(shape.rebuild.data() + shape.rebuild.size()) {}

  // The scan bounded the depth, so the recursion stays shallow.
  void value() {
    if (*p_ == kEmbeddedMark) {
      while (*p_ == kEmbeddedMark) ++p_;
      put(out_, "#!");
    }
    const unsigned char lead = *p_++;
    switch (lead) {
      case 0x80: put(out_, "#f"); return;
      case 0x81: put(out_, "#t"); return;
      case 0x82: {
        text_forms::appendFloatForm(out_, binary_load::float32At(p_));
        p_ += 4;
        return;
      }
      case 0x83: {
        text_forms::appendDoubleForm(out_, binary_load::float64At(p_));
        p_ += 8;
        return;
      }
      case 0xB0: {
        const std::size_t n = length();
        big(n);
        return;
      }
      case 0xB1: text_forms::appendString(out_, text()); return;
      case 0xB2: text_forms::appendByteString(out_, text()); return;
      case 0xB3: escapeInto(out_, text()); return;
      case 0xB4: record(); return;
      case 0xB5: elements("[", ']'); return;
      case 0xB6:
        if (listed()) return rebuilt();
        elements("#{", '}');
        return;
      case 0xB7:
        if (listed()) return rebuilt();
        dictionary();
        return;
      default:
        if (lead <= 0x9F) {
          text_forms::appendInteger(out_, lead <= 0x9C ? lead - 0x90 : lead - 0xA0);
          return;
        }
        medium(lead);
    }
  }

 private:
  // A plain value's varints have at most nine groups and are whole.
  std::size_t length() {
    std::uint64_t len = 0;
    for (unsigned shift = 0;; shift += 7) {
      const unsigned char c = *p_++;
      len |= std::uint64_t(c & 0x7F) << shift;
      if (c < 0x80) return static_cast<std::size_t>(len);
    }
  }

  std::string_view text() {
    const std::size_t n = length();
    std::string_view s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

  [[gnu::noinline]] void big(std::size_t n) {
    text_forms::appendBig(out_, n ? BigInteger::fromBytes(p_, n) : BigInteger());
    p_ += n;
  }

  void medium(unsigned char lead) {
    const std::size_t k = (lead & 0x0F) + 1u;
    if (k > 8) return big(k);
    text_forms::appendInteger(out_, binary_load::signedAt(p_, k));
    p_ += k;
  }

  [[gnu::noinline]] void record() {
    put(out_, '<');
    value();  // the label comes first in the bytes as in the text
    while (*p_ != kEnd) {
      put(out_, ' ');
      value();
    }
    ++p_;
    put(out_, '>');
  }

  template <std::size_t N>
  [[gnu::noinline]] void elements(const char (&open)[N], char close) {
    put(out_, open);
    if (*p_ != kEnd) {
      value();
      while (*p_ != kEnd) {
        put(out_, ' ');
        value();
      }
    }
    ++p_;
    put(out_, close);
  }

  [[gnu::noinline]] void dictionary() {
    put(out_, '{');
    bool first = true;
    while (*p_ != kEnd) {
      if (!first) put(out_, ", ");
      first = false;
      value();
      put(out_, ": ");
      value();
    }
    ++p_;
    put(out_, '}');
  }

  // Whether the compound whose lead byte was just taken must be built.
  bool listed() const {
    return rebuild_ != rebuildEnd_ && *rebuild_ == static_cast<std::size_t>(p_ - 1 - base_);
  }

  // The compound built as the reader builds it and written as the text writer
  // writes it; the listed compounds inside it come out with it.
  [[gnu::noinline]] void rebuilt() {
    const std::size_t at = static_cast<std::size_t>(p_ - 1 - base_);
    BinaryInput in(std::string_view(reinterpret_cast<const char*>(base_ + at), size_ - at));
    const Corvale v = decodeCorvale(in);
    text_forms::concatTo(out_, v);
    const std::size_t end = at + static_cast<std::size_t>(in.position());
    p_ = base_ + end;
    while (rebuild_ != rebuildEnd_ && *rebuild_ < end) ++rebuild_;
  }

  SinkOut& out_;
  const unsigned char* base_;
  std::size_t size_;
  const unsigned char* p_;
  const std::size_t* rebuild_;
  const std::size_t* rebuildEnd_;
};

}  // namespace

void writeBinaryAsText(ByteSink& out, std::string_view bytes, const BinaryShape& shape) {
  SinkOut sink(out);
  TextEmitter(sink, bytes, shape).value();
  sink.flush();
}

}  // namespace corvale
