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

// Bytes handed in from outside may be any bytes, and this writer's contract
// promises an assertion failure, never a read outside them: it checks as it
// walks in every build.
struct JsonVisitor {
  static constexpr bool kChecked = true;
  // Keys in order and unmarked: a marked key would meet its unmarked twin in
  // one member, so its dictionary is one of those built.
  static constexpr bool kStringKeys = true;
  static constexpr bool accepts(Form f) { return kindMayHaveJsonForm(format::kindOf(f)); }

  static void embedded(SinkCursor&) {}  // the flag plays no part
  static void boolean(SinkCursor& o, bool b) { json_text::boolean(o, b); }
  static void float32(SinkCursor& o, float f) { json_text::number(o, static_cast<double>(f)); }
  static void float64(SinkCursor& o, double d) { json_text::number(o, d); }
  static void integer(SinkCursor& o, std::int64_t i) { json_text::integer(o, i); }
  [[noreturn]] static void bigInteger(SinkCursor&, const unsigned char*, std::size_t) { scannedBytesBroken(); }
  static void string(SinkCursor& o, std::string_view s, const char* readable) {
    if (s.size() <= kShortQuoted && writeShortQuoted(o, s.data(), s.size(), readable)) return;
    o.outOfLine([s](SinkCursor& c) { json_text::string(c, s); });
  }
  [[noreturn]] static void byteString(SinkCursor&, std::string_view) { scannedBytesBroken(); }
  static void symbol(SinkCursor& o, std::string_view name, const char*) {
    switch (jsonSymbol(name)) {
      case JsonSymbol::null: json_text::null(o); return;
      case JsonSymbol::trueValue: json_text::boolean(o, true); return;
      case JsonSymbol::falseValue: json_text::boolean(o, false); return;
      case JsonSymbol::none: scannedBytesBroken();
    }
  }

  static void open(SinkCursor& o, Form f) { o.put(f == Form::dictionary ? '{' : '['); }
  static void separator(SinkCursor& o, Form) { o.put(','); }
  static void keyEnd(SinkCursor& o) { o.put(':'); }
  static void close(SinkCursor& o, Form f) { o.put(f == Form::dictionary ? '}' : ']'); }

  // A dictionary whose entries the builder puts in another order (or whose
  // keys meet in one member): converted and written as the tree path does.
  static void rebuilt(ByteSink& sink, Corvale&& v) {
    std::optional<JsonNode> tree = corvaleTo(std::move(v));
    if (!tree) scannedBytesBroken();
    JsonTextWriter(sink).node(*tree);
  }
};

// For bytes its own scan has just passed, the walk trusts the scan as the
// text walk does (checking again only where format::kCheckScanned is set):
// the check of every read cost a tenth of to_json's instructions.
struct ScannedJsonVisitor : JsonVisitor {
  static constexpr bool kChecked = false;
};

// Found plain by the check, the bytes are ones the reader takes without
// failure or lenient reading, not so deep that the conversion stops: the
// formless value then gives the built path's answer. The check puts no set
// in order, which the answer never needs (a set of signed and big integers
// of one number cost the text scan six times its sequence).
JsonFromBinary scanAndWrite(ByteSink& sink, std::string_view bytes, bool confirmFormless) {
  const BinaryShape shape = scanBinary(bytes, ScanTarget::json);
  if (shape.plain) {
    walkScanned<ScannedJsonVisitor>(sink, bytes.substr(0, shape.end), shape);
    return JsonFromBinary::written;
  }
  if (confirmFormless && shape.formless && scanBinary(bytes, ScanTarget::check).plain) return JsonFromBinary::formless;
  return JsonFromBinary::built;
}

}  // namespace

void writeJsonFromBinary(ByteSink& out, std::string_view bytes, const Listing& listing) {
  walkScanned<JsonVisitor>(out, bytes, listing);
}

bool binaryToJson(ByteSink& sink, std::string_view bytes) {
  return scanAndWrite(sink, bytes, false) == JsonFromBinary::written;
}

JsonFromBinary binaryToJsonOrFormless(ByteSink& sink, std::string_view bytes) {
  return scanAndWrite(sink, bytes, true);
}

}  // namespace corvale
