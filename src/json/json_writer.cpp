/*
 * Writes a JsonNode tree as compact JSON text, walking it depth first: node() hands scalars to the
 * writer's own methods and calls itself for children. The string-returning form goes through the
 * appending one, which wraps its string in a sink for the ByteSink form.
 */
#include "corvale/json/json_writer.hpp"

#include "corvale/internal/failure.hpp"
#include "corvale/json/internal/json_text.hpp"

namespace corvale {

void JsonTextWriter::node(const JsonNode& n) {
  switch (n.kind()) {
    case JsonKind::jkNull:
      null();
      break;
    case JsonKind::jkBoolean:
      boolean(n.asBool());
      break;
    case JsonKind::jkInteger:
      integer(n.asInt());
      break;
    case JsonKind::jkFloat:
      number(n.asDouble());
      break;
    case JsonKind::jkString:
      string(n.text());
      break;
    case JsonKind::jkArray: {
      // Held until the case ends, so one guard exists per open array or object during the
      // recursion.
      DepthGuard guard;
      put('[');
      // Two elements give [a,b]; none gives [].
      bool first = true;
      for (const JsonNode& item : n.items()) {
        if (!first) put(',');
        first = false;
        node(item);
      }
      put(']');
      break;
    }
    case JsonKind::jkObject: {
      DepthGuard guard;
      put('{');
      bool first = true;
      for (const JsonMember& member : n.members()) {
        if (!first) put(',');
        first = false;
        // Keys must be string nodes by now: on a key still null from object(n), text() would read
        // a length through a null pointer.
        string(member.key.text());
        put(':');
        node(member.value);
      }
      put('}');
      break;
    }
  }
}

void appendJsonCompact(std::string& out, const JsonNode& node) {
  StringSink sink(out);
  writeJsonCompact(sink, node);
  sink.flush();
}

std::string writeJsonCompact(const JsonNode& root) {
  std::string out;
  appendJsonCompact(out, root);
  return out;
}

void writeJsonCompact(ByteSink& sink, const JsonNode& root) { JsonTextWriter(sink).node(root); }

}  // namespace corvale
