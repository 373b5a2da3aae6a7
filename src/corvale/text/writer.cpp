// The text writer: every form appended to one byte stream as the value is
// walked once; a string is written through a sink over it.
#include "corvale/text.hpp"

#include "corvale/text/value_forms.hpp"

namespace corvale {

using text_forms::concatTo;
using text_forms::SinkOut;

void concat(std::string& out, const Corvale& value) {
  StringSink sink(out);
  concat(sink, value);
  sink.flush();
}

void concat(ByteSink& out, const Corvale& value) {
  SinkOut sink(out);
  concatTo(sink, value);
}

std::string toText(const Corvale& value) {
  std::string out;
  concat(out, value);
  return out;
}

}  // namespace corvale
