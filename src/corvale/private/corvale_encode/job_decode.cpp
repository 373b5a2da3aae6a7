// corvale_decode: one value in the binary syntax on stdin, its text form and a
// newline on stdout.
#include "corvale/binary.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "corvale/text_writer.hpp"

namespace corvale {

namespace {

// The decoded value stays reachable until the process ends and is freed with
// it: taking apart millions of nodes one at a time would only delay the exit.
Corvale* gDecoded = nullptr;

// Room set aside for the text before it is written. Untouched capacity costs
// address space, not memory, so a generous guess spares the copies of a
// string that doubles its way up to hundreds of megabytes. Most documents
// print in under twice their binary size; those that do not simply grow.
std::size_t textEstimate(std::size_t inputSize) { return inputSize * 2 + 64; }

}  // namespace

// The whole text exists before anything is written, so a failed decode leaves
// standard output empty. The input is decoded as it is read rather than held
// whole beside the value it becomes; what follows the value is still read to
// the end (and ignored), so a producer in a pipeline never meets a closed pipe.
void decodeJob() {
  ByteSource& source = stdinStream();
  std::uint64_t taken = 0;
  {
    BinaryInput in(source);
    gDecoded = new Corvale(decodeCorvale(in));
    taken = in.position();
  }
  char rest[1 << 16];
  while (source.read(rest, sizeof rest) != 0) {
  }
  std::string text;
  text.reserve(textEstimate(static_cast<std::size_t>(taken)));
  concat(text, *gDecoded);  // the text form ($) of the value
  writeLine(text);
}

}  // namespace corvale
