// The JSON reader and both conversions on arbitrary bytes: a CorvaleError or
// the nesting stop is a normal outcome; the reader must agree with itself
// however the input is split, every document must convert to a value and
// back, the encodings written straight from the tree and straight from the
// text must be the value's (and the text route must fail as the reader does,
// writing nothing), and the written text must read back to itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/json/json_reader.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/jsonhooks/json_to_binary.hpp"
#include "corvale/stream.hpp"

namespace {

bool hasNonFinite(const corvale::JsonNode& n) {
  switch (n.kind()) {
    case corvale::JsonKind::jkFloat:
      return !std::isfinite(n.asDouble());
    case corvale::JsonKind::jkArray:
      for (const auto& item : n.items())
        if (hasNonFinite(item)) return true;
      return false;
    case corvale::JsonKind::jkObject:
      for (const auto& m : n.members())
        if (hasNonFinite(m.value)) return true;
      return false;
    default:
      return false;
  }
}

// The encoding straight from the text, or the failure marked as outcome()
// marks it; nothing may be written before a failure.
std::string textRoute(std::string_view input, std::size_t chunk) {
  corvale::StringSource source(input, chunk);
  corvale::StringSink sink;
  try {
    corvale::writeJsonTextAsCorvale(sink, source);
    return sink.str();
  } catch (const corvale::NestingStop&) {
    if (!sink.str().empty()) std::abort();
    return "!nesting";
  } catch (const corvale::CorvaleError& e) {
    if (!sink.str().empty()) std::abort();
    return std::string("!") + e.what();
  }
}

// The to-JSON text of the document's value, or the failure marked so it
// cannot equal one.
std::string outcome(std::string_view input, std::size_t chunk, bool* nonFinite = nullptr) {
  const std::string fromText = textRoute(input, chunk);
  try {
    corvale::StringSource source(input, chunk);
    corvale::JsonNode root = corvale::readJsonDocument(source);
    // The encoding written straight from the tree is the value's.
    corvale::StringSink direct;
    corvale::writeJsonAsCorvale(direct, root);
    {
      // A tree read into an arena is the same tree.
      corvale::JsonArena arena;
      corvale::StringSource again(input, chunk);
      corvale::JsonNode inArena = corvale::readJsonDocument(again, &arena);
      corvale::StringSink fromArena;
      corvale::writeJsonAsCorvale(fromArena, inArena);
      if (fromArena.str() != direct.str()) std::abort();
    }
    corvale::Corvale value = corvale::toCorvale(std::move(root));
    // The binary form decodes to a value with the same JSON form.
    corvale::StringSink sink;
    corvale::write(sink, value);
    if (direct.str() != sink.str()) std::abort();
    if (fromText != sink.str()) std::abort();
    std::optional<corvale::JsonNode> tree = corvale::corvaleTo(value);
    std::optional<corvale::JsonNode> again = corvale::corvaleTo(corvale::decodeCorvale(sink.str()));
    if (!tree || !again) std::abort();  // every value made from JSON has a JSON form
    std::string text = corvale::writeJsonCompact(*tree);
    if (corvale::writeJsonCompact(*again) != text) std::abort();
    if (nonFinite) *nonFinite = hasNonFinite(*tree);
    return text;
  } catch (const corvale::NestingStop&) {
    if (fromText != "!nesting") std::abort();
    return "!nesting";
  } catch (const corvale::CorvaleError& e) {
    if (fromText != std::string("!") + e.what()) std::abort();
    return std::string("!") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool nonFinite = false;
  std::string once = outcome(input, SIZE_MAX, &nonFinite);
  if (outcome(input, 1 + size % 5) != once) std::abort();
  if (once.empty() || once[0] == '!' || nonFinite) return 0;
  // Written text is strict JSON apart from infinities and NaNs: it reads
  // back, and writes the same again.
  if (outcome(once, SIZE_MAX) != once) std::abort();
  return 0;
}
