// The binary syntax walked once, each form written as the JSON writer writes
// the node that the conversion would make of it.
#include "corvale/jsonhooks/binary_to_json.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "corvale/binary.hpp"
#include "corvale/binary/format.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/binary/walk.hpp"
#include "corvale/internal/plain_order.hpp"
#include "corvale/json_hooks.hpp"

namespace corvale {

namespace {

using format::Form;

// The scan vouched for every byte, but this writer's contract promises an
// assertion failure, never a read outside the bytes, for any others: it
// checks as it walks in every build.
class JsonVisitor {
 public:
  static constexpr bool kChecked = true;
  // Keys in order and unmarked: a marked key would meet its unmarked twin in
  // one member, so its dictionary is one of those built.
  static constexpr bool kStringKeys = true;
  static constexpr bool accepts(Form f) { return kindMayHaveJsonForm(format::kindOf(f)); }

  explicit JsonVisitor(JsonTextWriter out) : out_(out) {}

  void embedded() {}  // the flag plays no part
  void boolean(bool b) { out_.boolean(b); }
  void float32(float f) { out_.number(static_cast<double>(f)); }
  void float64(double d) { out_.number(d); }
  void integer(std::int64_t i) { out_.integer(i); }
  void bigInteger(const unsigned char*, std::size_t) { scannedBytesBroken(); }
  void string(std::string_view s) { out_.string(s); }
  void byteString(std::string_view) { scannedBytesBroken(); }
  void symbol(std::string_view name) {
    switch (jsonSymbol(name)) {
      case JsonSymbol::null: out_.null(); return;
      case JsonSymbol::trueValue: out_.boolean(true); return;
      case JsonSymbol::falseValue: out_.boolean(false); return;
      case JsonSymbol::none: scannedBytesBroken();
    }
  }

  void open(Form f) { out_.put(f == Form::dictionary ? '{' : '['); }
  void separator(Form) { out_.put(','); }
  void keyEnd() { out_.put(':'); }
  void close(Form f) { out_.put(f == Form::dictionary ? '}' : ']'); }

  // A dictionary whose entries the builder puts in another order (or whose
  // keys meet in one member): converted and written as the tree path does.
  void rebuilt(Corvale&& v) {
    std::optional<JsonNode> tree = corvaleTo(std::move(v));
    if (!tree) scannedBytesBroken();
    out_.node(*tree);
  }

 private:
  // By value: the writer is a pointer to the sink, and a copy of it saves a
  // load for every piece written.
  JsonTextWriter out_;
};

}  // namespace

void writeJsonFromBinary(JsonTextWriter& out, std::string_view bytes, const Listing& listing) {
  JsonVisitor visitor(out);
  walkScanned(visitor, bytes, listing);
}

bool binaryToJson(ByteSink& sink, std::string_view bytes) {
  const BinaryShape shape = scanBinary(bytes, ScanTarget::json);
  if (!shape.plain) return false;
  JsonTextWriter out(sink);
  writeJsonFromBinary(out, bytes.substr(0, shape.end), shape);
  return true;
}

}  // namespace corvale
