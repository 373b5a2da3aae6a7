// The text written straight from the bytes against the built value's text:
// whenever the scan calls the bytes plain, the reader must take them without
// failure, end where the scan ended, and give the same text byte for byte;
// whatever the reader refuses must not be plain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvale/binary.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/binary/to_text.hpp"
#include "corvale/error.hpp"
#include "corvale/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const corvale::BinaryShape shape = corvale::scanBinary(input, corvale::ScanTarget::text);
  const corvale::BinaryShape json = corvale::scanBinary(input, corvale::ScanTarget::json);
  if (json.plain && (!shape.plain || json.end != shape.end)) std::abort();
  std::string built;
  std::uint64_t end = 0;
  try {
    corvale::BinaryInput in(input);
    built = corvale::toText(corvale::decodeCorvale(in));
    end = in.position();
  } catch (const corvale::NestingStop&) {
    if (shape.plain) std::abort();
    return 0;
  } catch (const corvale::CorvaleError&) {
    if (shape.plain) std::abort();
    return 0;
  }
  if (!shape.plain) return 0;
  if (end != shape.end) std::abort();
  for (const corvale::BinaryShape* s : {&shape, &json}) {
    if (!s->plain) continue;
    corvale::StringSink sink;
    corvale::writeBinaryAsText(sink, input, *s);
    if (sink.str() != built) std::abort();
  }
  return 0;
}
