#include "corvale/json/json_writer.hpp"

#include "corvale/internal/failure.hpp"
#include "corvale/json/internal/json_text.hpp"

namespace corvale {

JsonTextWriter::JsonTextWriter(Drain drain, void* target)
    : block_(std::make_unique<char[]>(kBlock)),
      pos_(block_.get()),
      end_(block_.get() + kBlock),
      drain_(drain),
      target_(target) {}

JsonTextWriter::JsonTextWriter(ByteSink& sink)
    : JsonTextWriter(
          [](void* target, const char* data, std::size_t n) {
            static_cast<ByteSink*>(target)->write(data, n);
          },
          &sink) {}

JsonTextWriter::JsonTextWriter(std::string& out)
    : JsonTextWriter(
          [](void* target, const char* data, std::size_t n) {
            static_cast<std::string*>(target)->append(data, n);
          },
          &out) {}

void JsonTextWriter::spill() {
  const std::size_t n = static_cast<std::size_t>(pos_ - block_.get());
  pos_ = block_.get();
  drain_(target_, block_.get(), n);
}

void JsonTextWriter::appendSlow(const char* data, std::size_t n) {
  flush();
  if (n >= kBlock) {
    drain_(target_, data, n);
  } else {
    std::memcpy(pos_, data, n);
    pos_ += n;
  }
}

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
      DepthGuard guard;
      put('[');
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
        string(member.key.text());
        put(':');
        node(member.value);
      }
      put('}');
      break;
    }
  }
}

namespace {

// What precedes a nesting stop still reaches the destination, as it would
// have with any other way of writing the text piece by piece.
void writeTo(JsonTextWriter& out, const JsonNode& root) {
  try {
    out.node(root);
  } catch (const NestingStop&) {
    out.flush();
    throw;
  }
  out.flush();
}

}  // namespace

void appendJsonCompact(std::string& out, const JsonNode& node) {
  JsonTextWriter writer(out);
  writeTo(writer, node);
}

std::string writeJsonCompact(const JsonNode& root) {
  std::string out;
  appendJsonCompact(out, root);
  return out;
}

void writeJsonCompact(ByteSink& sink, const JsonNode& root) {
  JsonTextWriter writer(sink);
  writeTo(writer, root);
}

}  // namespace corvale
