#include "json/json_writer.hpp"

#include <charconv>
#include <cstring>
#include <memory>

#include "corvale/error.hpp"
#include "corvale/text_format.hpp"

namespace corvale {

namespace {

// The text is built in a fixed block through a raw pointer and handed on a
// block at a time: no per-byte bounds check against a growing string, and no
// copy of everything written so far each time a string would double. Strings
// longer than a block go to the destination straight from the tree.
class BlockWriter {
 public:
  using Drain = void (*)(void* target, const char* data, std::size_t n);

  // Larger than a ByteSink's own buffer, so that a whole block passes
  // straight through the sink instead of being copied into it.
  static constexpr std::size_t kBlock = 1 << 17;
  // Room that the writer guarantees before a number or a keyword is
  // formatted in place.
  static constexpr std::size_t kScalarRoom = kNumberTextCap;

  BlockWriter(Drain drain, void* target)
      : block_(std::make_unique<char[]>(kBlock)),
        pos_(block_.get()),
        end_(block_.get() + kBlock),
        drain_(drain),
        target_(target) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  void put(char c) {
    if (pos_ == end_) spill();
    *pos_++ = c;
  }

  // The interface escapeInto() writes through.
  void append(const char* data, std::size_t n) {
    if (n <= static_cast<std::size_t>(end_ - pos_)) {
      std::memcpy(pos_, data, n);
      pos_ += n;
      return;
    }
    appendSlow(data, n);
  }

  // At least kScalarRoom writable bytes at the returned pointer; commit()
  // takes the ones used.
  char* room() {
    if (static_cast<std::size_t>(end_ - pos_) < kScalarRoom) spill();
    return pos_;
  }
  void commit(char* upTo) { pos_ = upTo; }

  void flush() {
    if (pos_ != block_.get()) spill();
  }

 private:
  void spill() {
    const std::size_t n = static_cast<std::size_t>(pos_ - block_.get());
    pos_ = block_.get();
    drain_(target_, block_.get(), n);
  }

  void appendSlow(const char* data, std::size_t n) {
    flush();
    if (n >= kBlock) {
      drain_(target_, data, n);
    } else {
      std::memcpy(pos_, data, n);
      pos_ += n;
    }
  }

  std::unique_ptr<char[]> block_;
  char* pos_;
  char* end_;
  Drain drain_;
  void* target_;
};

void writeQuoted(BlockWriter& out, std::string_view bytes) {
  out.put('"');
  escapeInto(out, bytes);
  out.put('"');
}

void writeNode(BlockWriter& out, const JsonNode& node) {
  switch (node.kind()) {
    case JsonKind::jkNull:
      out.append("null", 4);
      break;
    case JsonKind::jkBoolean:
      if (node.asBool()) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      break;
    case JsonKind::jkInteger: {
      char* at = out.room();
      out.commit(std::to_chars(at, at + BlockWriter::kScalarRoom, node.asInt()).ptr);
      break;
    }
    case JsonKind::jkFloat: {
      char* at = out.room();
      out.commit(at + formatDouble(at, node.asDouble()));
      break;
    }
    case JsonKind::jkString:
      writeQuoted(out, node.text());
      break;
    case JsonKind::jkArray: {
      DepthGuard guard;
      out.put('[');
      bool first = true;
      for (const JsonNode& item : node.items()) {
        if (!first) out.put(',');
        first = false;
        writeNode(out, item);
      }
      out.put(']');
      break;
    }
    case JsonKind::jkObject: {
      DepthGuard guard;
      out.put('{');
      bool first = true;
      for (const JsonMember& member : node.members()) {
        if (!first) out.put(',');
        first = false;
        writeQuoted(out, member.key.text());
        out.put(':');
        writeNode(out, member.value);
      }
      out.put('}');
      break;
    }
  }
}

// What precedes a nesting stop still reaches the destination, as it would
// have with any other way of writing the text piece by piece.
void writeTo(BlockWriter& out, const JsonNode& root) {
  try {
    writeNode(out, root);
  } catch (const NestingStop&) {
    out.flush();
    throw;
  }
  out.flush();
}

}  // namespace

void appendJsonCompact(std::string& out, const JsonNode& node) {
  BlockWriter writer(
      [](void* target, const char* data, std::size_t n) {
        static_cast<std::string*>(target)->append(data, n);
      },
      &out);
  writeTo(writer, node);
}

std::string writeJsonCompact(const JsonNode& root) {
  std::string out;
  appendJsonCompact(out, root);
  return out;
}

void writeJsonCompact(ByteSink& sink, const JsonNode& root) {
  BlockWriter writer(
      [](void* target, const char* data, std::size_t n) {
        static_cast<ByteSink*>(target)->write(data, n);
      },
      &sink);
  writeTo(writer, root);
}

}  // namespace corvale
