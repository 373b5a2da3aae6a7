// corvale_decode: one value in the binary syntax on stdin, its text form and a
// newline on stdout.
#include <algorithm>
#include <cstring>

#include "corvale/binary.hpp"
#include "corvale/binary/scan.hpp"
#include "corvale/binary/to_text.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "corvale/text.hpp"

namespace corvale {

namespace {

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
//
// The input and the decoded value are kept until the process exits: taking
// apart millions of nodes one at a time would only delay the exit.
JobEnd decodeJob(JobInput& in, ByteSink& out) {
  InputBlock& input = in.held();
  const std::string_view bytes = input.bytes();
  const BinaryShape shape = scanBinary(bytes, ScanTarget::text);
  if (shape.plain) {
    writeBinaryAsText(out, bytes, shape);
  } else {
    DrainingSource source(input);
    BinaryInput from(source);
    concat(out, keepUntilExit<Corvale>(decodeCorvale(from)));  // the text form ($) of the value
  }
  out.put('\n');
  return JobEnd::written;
}

}  // namespace corvale
