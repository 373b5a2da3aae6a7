// The text form from the bytes of a plain value: the forms of the text writer,
// each read off the bytes where the reader would have built its value.
#include "corvale/binary/to_text.hpp"

#include <cstdint>

#include "corvale/binary.hpp"
#include "corvale/binary/format.hpp"
#include "corvale/binary/walk.hpp"
#include "corvale/text.hpp"
#include "corvale/text/value_forms.hpp"

namespace corvale {

namespace {

using format::Form;
using text_forms::put;

struct TextVisitor {
  static constexpr bool kChecked = false;
  static constexpr bool kStringKeys = false;
  static constexpr bool accepts(Form) { return true; }

  static void embedded(SinkCursor& o) { put(o, "#!"); }
  static void boolean(SinkCursor& o, bool b) {
    if (b) {
      put(o, "#t");
    } else {
      put(o, "#f");
    }
  }
  static void float32(SinkCursor& o, float f) { text_forms::appendFloatForm(o, f); }
  static void float64(SinkCursor& o, double d) { text_forms::appendDoubleForm(o, d); }
  static void integer(SinkCursor& o, std::int64_t i) { text_forms::appendInteger(o, i); }
  static void bigInteger(SinkCursor& o, const unsigned char* magnitude, std::size_t n) {
    o.outOfLine([magnitude, n](SinkCursor& c) {
      text_forms::appendBig(c, n ? BigInteger::fromBytes(magnitude, n) : BigInteger());
    });
  }
  static void string(SinkCursor& o, std::string_view s, const char* readable) {
    if (s.size() <= kShortQuoted && writeShortQuoted(o, s.data(), s.size(), readable)) return;
    o.outOfLine([s](SinkCursor& c) { text_forms::appendString(c, s); });
  }
  static void byteString(SinkCursor& o, std::string_view s) {
    o.outOfLine([s](SinkCursor& c) { text_forms::appendByteString(c, s); });
  }
  static void symbol(SinkCursor& o, std::string_view s, const char* readable) {
    // Most symbols are short words: one load, one test, one store, in the
    // walk's loop.
    if (s.size() < 16 && writeWithin<false>(o, s.data(), s.size(), readable)) return;
    o.outOfLine([s, readable](SinkCursor& c) {
      if (s.size() > kShortWithin || !writeWithin<false>(c, s.data(), s.size(), readable)) escapeInto(c, s);
    });
  }

  static void open(SinkCursor& o, Form f) {
    switch (f) {
      case Form::record: put(o, '<'); return;
      case Form::sequence: put(o, '['); return;
      case Form::set: put(o, "#{"); return;
      default: put(o, '{'); return;
    }
  }
  static void separator(SinkCursor& o, Form f) {
    if (f == Form::dictionary) {
      put(o, ", ");
    } else {
      put(o, ' ');
    }
  }
  static void keyEnd(SinkCursor& o) { put(o, ": "); }
  static void close(SinkCursor& o, Form f) {
    switch (f) {
      case Form::record: put(o, '>'); return;
      case Form::sequence: put(o, ']'); return;
      default: put(o, '}'); return;
    }
  }

  // Written as the text writer writes it; the listed compounds inside it come
  // out with it.
  static void rebuilt(ByteSink& sink, Corvale&& v) { concat(sink, v); }
};

}  // namespace

void writeBinaryAsText(ByteSink& out, std::string_view bytes, const BinaryShape& shape) {
  walkScanned<TextVisitor>(out, bytes, shape);
}

}  // namespace corvale
