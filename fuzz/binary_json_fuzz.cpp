// To-JSON on arbitrary bytes, straight from the bytes against the built value
// and tree: whenever the scan lets the input through, the built path must
// succeed and write the same text, and nothing but a write may fail after the
// scan; whenever the scans answer that there is no JSON form, the built path
// must answer the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/jsonhooks/binary_to_json.hpp"
#include "corvale/stream.hpp"

namespace {

// The built path's text, or "!" and why there is none (no JSON text starts
// with "!").
std::string treePath(std::string_view bytes) {
  try {
    std::optional<corvale::JsonNode> tree = corvale::corvaleTo(corvale::decodeCorvale(bytes));
    if (!tree) return "!no JSON form";
    return corvale::writeJsonCompact(*tree);
  } catch (const corvale::NestingStop&) {
    return "!nesting";
  } catch (const corvale::CorvaleError& e) {
    return std::string("!") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  corvale::StringSink sink;
  corvale::JsonFromBinary way = corvale::JsonFromBinary::built;
  try {
    way = corvale::binaryToJsonOrFormless(sink, input);
  } catch (...) {
    std::abort();
  }
  if (way != corvale::JsonFromBinary::written) {
    if (!sink.str().empty()) std::abort();  // nothing written for the built path to repeat
    if (way == corvale::JsonFromBinary::formless && treePath(input) != "!no JSON form") std::abort();
    return 0;
  }
  const std::string want = treePath(input);
  if (want.empty() || want[0] == '!' || sink.str() != want) std::abort();
  return 0;
}
