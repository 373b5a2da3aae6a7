// The text syntax written straight into the binary syntax, against the built
// value written (parseCorvale, then write), on arbitrary bytes: where the
// direct way takes a text it gives the built way's bytes, or its failure's
// message; where it leaves the text to the built way it has written nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/parse/text_to_binary.hpp"
#include "corvale/stream.hpp"
#include "corvale/text.hpp"

namespace {

// The encoding, or the failure's message marked so that it cannot equal one.
std::string built(std::string_view text) {
  try {
    corvale::StringSink sink;
    corvale::write(sink, corvale::parseCorvale(text));
    return sink.str();
  } catch (const corvale::NestingStop&) {
    return "!nesting";
  } catch (const corvale::CorvaleError& e) {
    return std::string("!") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string direct;
  try {
    corvale::StringSink sink;
    const bool took = corvale::encodeTextDirectly(sink, text);
    direct = sink.str();
    if (!took) {
      if (!direct.empty()) std::abort();
      return 0;
    }
  } catch (const corvale::NestingStop&) {
    direct = "!nesting";
  } catch (const corvale::CorvaleError& e) {
    direct = std::string("!") + e.what();
  }
  if (direct != built(text)) std::abort();
  return 0;
}
