// The binary reader on arbitrary bytes: a CorvaleError or the nesting stop is
// a normal outcome; anything decoded must encode, re-decode and print, and the
// buffered source must agree with the in-memory cursor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvale/binary.hpp"
#include "corvale/error.hpp"
#include "corvale/text.hpp"

namespace {

std::string encode(const corvale::Corvale& v) {
  corvale::StringSink sink;
  corvale::write(sink, v);
  return sink.str();
}

// The encoding, or the failure's message marked so it cannot equal one.
std::string outcome(std::string_view input, std::size_t chunk) {
  try {
    if (chunk == 0) return encode(corvale::decodeCorvale(input));
    corvale::StringSource source(input, chunk);
    corvale::BinaryInput in(source, chunk + 1);
    return encode(corvale::decodeCorvale(in));
  } catch (const corvale::NestingStop&) {
    return "!nesting";
  } catch (const corvale::CorvaleError& e) {
    return std::string("!") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string once = outcome(input, 0);
  if (outcome(input, 1 + size % 7) != once) std::abort();
  if (once.empty() || once[0] == '!') return 0;
  // Big integers below 2^63 come back signed, so the first re-encoding may
  // differ from the input's form; from then on it must be a fixed point.
  std::string twice = outcome(once, 0);
  if (twice.empty() || twice[0] == '!') std::abort();
  if (outcome(twice, 0) != twice) std::abort();
  try {
    corvale::toText(corvale::decodeCorvale(input));
  } catch (...) {
    std::abort();  // every decoded value has a text form
  }
  return 0;
}
