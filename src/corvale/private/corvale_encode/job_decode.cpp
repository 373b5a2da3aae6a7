// corvale_decode: one value in the binary syntax on stdin, its text form and a
// newline on stdout.
#include "corvale/binary.hpp"
#include "corvale/binary_scan.hpp"
#include "corvale/binary_to_text.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "corvale/text_writer.hpp"

namespace corvale {

namespace {

// The input and the decoded value stay reachable until the process ends and
// are freed with it: taking apart millions of nodes one at a time would only
// delay the exit.
InputBlock* gInput = nullptr;
Corvale* gDecoded = nullptr;

}  // namespace

// All of standard input is read first, to its end, so a producer in a
// pipeline never meets a closed pipe; what follows the value is ignored.
//
// A value that the reader takes without failure or lenient reading, and not
// nested deeply, is written straight from its bytes, building only the sets
// and dictionaries whose members are out of order: nothing can fail then but
// the writes and memory, and the text goes out as it is made. Any other input
// is decoded in full before any output, as it always was, so a failed decode
// leaves standard output empty and every message and stop is the reader's own.
// Either way the text goes out as it is walked rather than gathered first: a
// text held whole would double the peak memory of a large document.
void decodeJob() {
  gInput = new InputBlock(readStdinInPlace());
  const std::string_view bytes = gInput->bytes();
  // The line stream, which the driver flushes on every path: text already
  // written still goes out if the run ends early (out of memory).
  ByteSink& out = stdoutLineStream();
  const BinaryShape shape = scanBinary(bytes, ScanTarget::text);
  if (shape.plain) {
    writeBinaryAsText(out, bytes, shape);
  } else {
    gDecoded = new Corvale(decodeCorvale(bytes));
    concat(out, *gDecoded);  // the text form ($) of the value
  }
  out.put('\n');
}

}  // namespace corvale
