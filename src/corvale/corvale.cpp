// The one-call conversions: each is the library's own reader or writer with
// the plumbing (a source, a sink, the JSON tree) made and dropped inside.
#include "corvale/corvale.hpp"

namespace corvale {

namespace {

// Appends to a string the caller keeps, so the bytes are handed back by
// moving that string rather than copying the whole encoding out of a sink.
class AppendingSink : public ByteSink {
 public:
  explicit AppendingSink(std::string& out) : out_(out) {}

 protected:
  void drain(const char* data, std::size_t n) override { out_.append(data, n); }

 private:
  std::string& out_;
};

}  // namespace

Corvale fromJson(std::string_view json) {
  StringSource source(json);
  return toCorvale(readJsonDocument(source));
}

std::string toBinary(const Corvale& value) {
  std::string bytes;
  AppendingSink sink(bytes);
  write(sink, value);
  sink.flush();
  return bytes;
}

Corvale fromBinary(std::string_view bytes) { return decodeCorvale(bytes); }

Corvale fromText(std::string_view text) { return parseCorvale(text); }

std::optional<std::string> toJson(const Corvale& value) {
  std::optional<JsonNode> tree = corvaleTo(value);
  if (!tree) return std::nullopt;
  return writeJsonCompact(*tree);
}

}  // namespace corvale
