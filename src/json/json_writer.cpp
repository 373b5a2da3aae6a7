#include "json/json_writer.hpp"

#include <charconv>

#include "corvale/error.hpp"
#include "corvale/text_format.hpp"

namespace corvale {

namespace {

void appendQuoted(std::string& out, std::string_view bytes) {
  out += '"';
  appendEscaped(out, bytes);
  out += '"';
}

}  // namespace

void appendJsonCompact(std::string& out, const JsonNode& node) {
  switch (node.kind()) {
    case JsonKind::jkNull:
      out += "null";
      break;
    case JsonKind::jkBoolean:
      out += node.asBool() ? "true" : "false";
      break;
    case JsonKind::jkInteger: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, node.asInt());
      out.append(buf, r.ptr);
      break;
    }
    case JsonKind::jkFloat:
      appendDouble(out, node.asDouble());
      break;
    case JsonKind::jkString:
      appendQuoted(out, node.text());
      break;
    case JsonKind::jkArray: {
      DepthGuard guard;
      out += '[';
      bool first = true;
      for (const JsonNode& item : node.items()) {
        if (!first) out += ',';
        first = false;
        appendJsonCompact(out, item);
      }
      out += ']';
      break;
    }
    case JsonKind::jkObject: {
      DepthGuard guard;
      out += '{';
      bool first = true;
      for (const JsonMember& member : node.members()) {
        if (!first) out += ',';
        first = false;
        appendQuoted(out, member.key.text());
        out += ':';
        appendJsonCompact(out, member.value);
      }
      out += '}';
      break;
    }
  }
}

std::string writeJsonCompact(const JsonNode& root) {
  std::string out;
  appendJsonCompact(out, root);
  return out;
}

}  // namespace corvale
