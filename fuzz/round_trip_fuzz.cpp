// Round trips through the writers, on arbitrary bytes taken both as binary and
// as JSON; a CorvaleError or the nesting stop on the way in is a normal
// outcome, and nothing may fail after it.
//
// Binary: a value the reader accepts is written and read again. The reader
// takes exactly the written bytes, and the value that comes back has the same
// encoding, text and JSON text as the first; where the first holds a big
// integer in the signed 64-bit range (written in a signed integer's form, so
// it comes back as one), the same holds from the second value on. Wherever
// the scan lets the written bytes through, the text and JSON written straight
// from them are the built value's.
//
// JSON: from-JSON's output goes through to-JSON and from-JSON again and gives
// the same bytes, because every finite double is written with digits enough to
// read back. The written JSON is refused by the reader exactly when the value
// holds a NaN or an infinity, which are written as bare words.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/binary/to_text.hpp"
#include "corvale/error.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/jsonhooks/binary_to_json.hpp"
#include "corvale/jsonhooks/json_to_binary.hpp"
#include "corvale/stream.hpp"
#include "corvale/text.hpp"

namespace {

using corvale::Corvale;

// Visits v and every value inside it until pred holds for one; without
// recursion, so a value nested to the reader's bound is no risk to the stack.
template <class Pred>
bool anyInside(const Corvale& v, Pred pred) {
  std::vector<const Corvale*> work{&v};
  while (!work.empty()) {
    const Corvale* c = work.back();
    work.pop_back();
    if (pred(*c)) return true;
    if (c->kind() == corvale::ckDictionary) {
      for (const corvale::DictEntry& e : c->entries()) {
        work.push_back(&e.key);
        work.push_back(&e.value);
      }
    } else if (c->isCompound()) {
      for (const Corvale& e : c->elements()) work.push_back(&e);
    }
  }
  return false;
}

bool holdsInt64BigInteger(const Corvale& v) {
  return anyInside(v, [](const Corvale& c) {
    return c.kind() == corvale::ckBigInteger && c.asBigInt().fitsInt64();
  });
}

bool holdsNonFiniteDouble(const Corvale& v) {
  return anyInside(v, [](const Corvale& c) {
    return c.kind() == corvale::ckDouble && !std::isfinite(c.asDouble());
  });
}

std::string encode(const Corvale& v) {
  corvale::StringSink sink;
  corvale::write(sink, v);
  return sink.str();
}

// The value of bytes the writer wrote: the reader must take them, all of them
// and nothing more.
Corvale decodeWritten(std::string_view bytes) {
  corvale::BinaryInput in(bytes);
  Corvale v = corvale::decodeCorvale(in);
  if (in.position() != bytes.size()) std::abort();
  return v;
}

// The JSON text of the value's tree, or "!" and why there is none (no JSON text
// starts with "!"). The conversions may stop at the nesting bound below the
// reader's, which gives the same marker for every value of that depth.
std::string jsonText(const Corvale& v) {
  try {
    std::optional<corvale::JsonNode> tree = corvale::corvaleTo(v);
    if (!tree) return "!no JSON form";
    return corvale::writeJsonCompact(*tree);
  } catch (const corvale::NestingStop&) {
    return "!nesting";
  }
}

// What the jobs would print for a value: its encoding, its text and its JSON.
struct Outputs {
  std::string bytes;
  std::string text;
  std::string json;
  bool operator==(const Outputs&) const = default;
};

Outputs outputs(const Corvale& v) { return {encode(v), corvale::toText(v), jsonText(v)}; }

// Written bytes through the direct writers, wherever the scans let them
// through, against the outputs of the value read from them.
void checkDirect(std::string_view bytes, const Outputs& built) {
  const corvale::BinaryShape shape = corvale::scanBinary(bytes, corvale::ScanTarget::text);
  if (shape.plain) {
    if (shape.end != bytes.size()) std::abort();
    corvale::StringSink sink;
    corvale::writeBinaryAsText(sink, bytes, shape);
    if (sink.str() != built.text) std::abort();
  }
  corvale::StringSink sink;
  if (corvale::binaryToJson(sink, bytes) && sink.str() != built.json) std::abort();
}

void binaryRoundTrip(std::string_view input) {
  Corvale first;
  try {
    first = corvale::decodeCorvale(input);
  } catch (const corvale::CorvaleError&) {  // the nesting stop included
    return;
  }
  try {
    const Outputs once = outputs(first);
    const Corvale second = decodeWritten(once.bytes);
    const Outputs twice = outputs(second);
    checkDirect(once.bytes, twice);
    if (!holdsInt64BigInteger(first) && twice != once) std::abort();
    if (holdsInt64BigInteger(second)) std::abort();  // the writer gave it a signed form
    const Outputs thrice = outputs(decodeWritten(twice.bytes));
    if (thrice != twice) std::abort();
  } catch (...) {
    std::abort();  // a value the reader built is written, read and printed
  }
}

// from-JSON's output for a document, or nothing when the reader refuses it.
std::optional<std::string> fromJson(std::string_view json) {
  try {
    corvale::StringSource source(json);
    const corvale::JsonNode root = corvale::readJsonDocument(source);
    corvale::StringSink sink;
    corvale::writeJsonAsCorvale(sink, root);
    return sink.str();
  } catch (const corvale::CorvaleError&) {  // the nesting stop included
    return std::nullopt;
  }
}

// to-JSON's output for bytes from-JSON wrote: straight from the bytes where
// the scan lets them through, which must then be the built path's text too.
std::string toJson(std::string_view bytes) {
  const std::string built = jsonText(corvale::decodeCorvale(bytes));
  if (built.empty() || built[0] == '!') std::abort();  // every value made from JSON has a JSON form
  corvale::StringSink sink;
  if (corvale::binaryToJson(sink, bytes) && sink.str() != built) std::abort();
  return built;
}

void jsonRoundTrip(std::string_view input) {
  const std::optional<std::string> once = fromJson(input);
  if (!once) return;
  std::optional<std::string> twice;
  bool nonFinite = false;
  try {
    nonFinite = holdsNonFiniteDouble(corvale::decodeCorvale(*once));
    twice = fromJson(toJson(*once));
  } catch (...) {
    std::abort();  // from-JSON's output goes through to-JSON
  }
  if (twice.has_value() == nonFinite) std::abort();
  if (twice && *twice != *once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  binaryRoundTrip(input);
  jsonRoundTrip(input);
  return 0;
}
