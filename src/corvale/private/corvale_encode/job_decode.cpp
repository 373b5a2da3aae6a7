// corvale_decode: one value in the binary syntax on stdin, its text form and a
// newline on stdout.
#include <algorithm>
#include <cstring>

#include "corvale/binary.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/binary/to_text.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "corvale/text.hpp"

namespace corvale {

namespace {

// The input and the decoded value are freed with the process: taking apart
// millions of nodes one at a time would only delay the exit. They stay
// reachable from here, so a leak checker sees no leak; a pointer that nothing
// read again could be dropped by the optimizer, so a second run in the same
// process frees the first's.
InputBlock* gInput = nullptr;
Corvale* gDecoded = nullptr;

// Serves the input front to back and gives back what it has served every
// few megabytes, so the value being built takes the room the input leaves
// and the peak stays near the value's own size.
class DrainingSource : public ByteSource {
 public:
  explicit DrainingSource(InputBlock& block) : block_(block) {}
  std::size_t read(char* buf, std::size_t n) override {
    const std::string_view bytes = block_.bytes();
    const std::size_t k = std::min(n, bytes.size() - pos_);
    std::memcpy(buf, bytes.data() + pos_, k);
    pos_ += k;
    if (pos_ - released_ >= kReleaseStep) {
      block_.release(pos_);
      released_ = pos_;
    }
    return k;
  }

 private:
  static constexpr std::size_t kReleaseStep = std::size_t(4) << 20;
  InputBlock& block_;
  std::size_t pos_ = 0;
  std::size_t released_ = 0;
};

}  // namespace

// All of standard input is read first, to its end, so a producer in a
// pipeline never meets a closed pipe; what follows the value is ignored.
//
// A value that the reader takes without failure or lenient reading, and not
// nested deeply, is written straight from its bytes, building only the sets
// and dictionaries whose members are out of order: nothing can fail then but
// the writes and memory, and the text goes out as it is made. Any other input
// is decoded in full before any output, as it always was, so a failed decode
// leaves standard output empty and every message and stop is the reader's own;
// the input is given back as it is decoded.
// Either way the text goes out as it is walked rather than gathered first: a
// text held whole would double the peak memory of a large document.
void decodeJob() {
  delete gDecoded;
  gDecoded = nullptr;
  delete gInput;
  gInput = nullptr;
  gInput = new InputBlock(readStdinInPlace());
  const std::string_view bytes = gInput->bytes();
  // The line stream, which the driver flushes on every path: text already
  // written still goes out if the run ends early (out of memory).
  ByteSink& out = stdoutLineStream();
  const BinaryShape shape = scanBinary(bytes, ScanTarget::text);
  if (shape.plain) {
    writeBinaryAsText(out, bytes, shape);
  } else {
    DrainingSource source(*gInput);
    BinaryInput in(source);
    gDecoded = new Corvale(decodeCorvale(in));
    concat(out, *gDecoded);  // the text form ($) of the value
  }
  out.put('\n');
}

}  // namespace corvale
