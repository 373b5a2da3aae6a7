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

}  // namespace

// The value is decoded in full before any output, so a failed decode leaves
// standard output empty. The input is decoded as it is read rather than held
// whole beside the value it becomes; what follows the value is still read to
// the end (and ignored), so a producer in a pipeline never meets a closed pipe.
// The text then goes out as the value is walked instead of being gathered
// first: writing a decoded value cannot fail (its records have labels and its
// depth passed the same bound), and a text held whole would double the peak
// memory of a large document.
void decodeJob() {
  ByteSource& source = stdinStream();
  {
    BinaryInput in(source);
    gDecoded = new Corvale(decodeCorvale(in));
  }
  char rest[1 << 16];
  while (source.read(rest, sizeof rest) != 0) {
  }
  // The line stream, which the driver flushes on every path: text already
  // walked still goes out if the run ends early (out of memory).
  ByteSink& out = stdoutLineStream();
  concat(out, *gDecoded);  // the text form ($) of the value
  out.put('\n');
}

}  // namespace corvale
