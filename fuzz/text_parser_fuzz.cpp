// The text parser on arbitrary bytes: a CorvaleError or the nesting stop is a
// normal outcome. A comment in front of a document changes nothing, neither
// the value nor the message; anything parsed must encode, decode and encode
// again to a fixed point.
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
std::string outcome(std::string_view text) {
  try {
    return encode(corvale::parseCorvale(text));
  } catch (const corvale::NestingStop&) {
    return "!nesting";
  } catch (const corvale::CorvaleError& e) {
    return std::string("!") + e.what();
  }
}

std::string reencode(std::string_view bytes) {
  try {
    return encode(corvale::decodeCorvale(bytes));
  } catch (...) {
    std::abort();  // the writer's output always reads back
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = outcome(text);
  // The comment and the whitespace before a document take no stack entries
  // and quote nothing of their own, so the outcome is the same.
  std::string commented = ";x\n ";
  commented += text;
  if (outcome(commented) != once) std::abort();
  if (!once.empty() && once[0] == '!') return 0;
  // The Compact form can hold big integers below 2^63, which come back
  // signed: from the second encoding on it must be a fixed point.
  const std::string twice = reencode(once);
  if (reencode(twice) != twice) std::abort();
  try {
    corvale::toText(corvale::parseCorvale(text));
  } catch (...) {
    std::abort();  // every parsed value has a text form
  }
  return 0;
}
