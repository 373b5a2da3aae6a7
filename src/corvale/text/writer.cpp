// The text writer: every form appended to one output as the value is walked
// once. The output is a string or a byte stream; the walk is one template
// over both, so they cannot drift apart.
#include "corvale/text.hpp"

#include "corvale/text/value_forms.hpp"

namespace corvale {

using text_forms::concatTo;
using text_forms::SinkOut;

void concat(std::string& out, const Corvale& value) { concatTo(out, value); }

void concat(ByteSink& out, const Corvale& value) {
  SinkOut sink(out);
  // What was written before a refused form still reaches the stream.
  try {
    concatTo(sink, value);
  } catch (...) {
    sink.flush();
    throw;
  }
  sink.flush();
}

std::string toText(const Corvale& value) {
  std::string out;
  concat(out, value);
  return out;
}

}  // namespace corvale
