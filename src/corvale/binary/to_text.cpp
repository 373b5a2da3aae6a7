// The text form from the bytes of a plain value: the forms of the text writer,
// each read off the bytes where the reader would have built its value.
#include "corvale/binary/to_text.hpp"

#include <cstdint>

#include "corvale/binary.hpp"
#include "corvale/binary/format.hpp"
#include "corvale/binary/walk.hpp"
#include "corvale/text/value_forms.hpp"

namespace corvale {

namespace {

using format::Form;
using text_forms::put;
using text_forms::SinkOut;

class TextVisitor {
 public:
  static constexpr bool kChecked = false;
  static constexpr bool kStringKeys = false;
  static constexpr bool accepts(Form) { return true; }

  explicit TextVisitor(SinkOut out) : out_(out) {}

  void embedded() { put(out_, "#!"); }
  void boolean(bool b) {
    if (b) {
      put(out_, "#t");
    } else {
      put(out_, "#f");
    }
  }
  void float32(float f) { text_forms::appendFloatForm(out_, f); }
  void float64(double d) { text_forms::appendDoubleForm(out_, d); }
  void integer(std::int64_t i) { text_forms::appendInteger(out_, i); }
  void bigInteger(const unsigned char* magnitude, std::size_t n) {
    text_forms::appendBig(out_, n ? BigInteger::fromBytes(magnitude, n) : BigInteger());
  }
  void string(std::string_view s) { text_forms::appendString(out_, s); }
  void byteString(std::string_view s) { text_forms::appendByteString(out_, s); }
  void symbol(std::string_view s) { escapeInto(out_, s); }

  void open(Form f) {
    switch (f) {
      case Form::record: put(out_, '<'); return;
      case Form::sequence: put(out_, '['); return;
      case Form::set: put(out_, "#{"); return;
      default: put(out_, '{'); return;
    }
  }
  void separator(Form f) {
    if (f == Form::dictionary) {
      put(out_, ", ");
    } else {
      put(out_, ' ');
    }
  }
  void keyEnd() { put(out_, ": "); }
  void close(Form f) {
    switch (f) {
      case Form::record: put(out_, '>'); return;
      case Form::sequence: put(out_, ']'); return;
      default: put(out_, '}'); return;
    }
  }

  // Written as the text writer writes it; the listed compounds inside it come
  // out with it.
  void rebuilt(Corvale&& v) { text_forms::concatTo(out_, v); }

 private:
  // By value: the view is a pointer to the sink, and a copy of it saves a
  // load for every piece written.
  SinkOut out_;
};

}  // namespace

void writeBinaryAsText(ByteSink& out, std::string_view bytes, const BinaryShape& shape) {
  SinkOut sink(out);
  TextVisitor visitor(sink);
  walkScanned(visitor, bytes, shape);
}

}  // namespace corvale
