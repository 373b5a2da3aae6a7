#include "corvale/binary.hpp"
#include "corvale/parse/text_to_binary.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "corvale/text.hpp"

namespace corvale {

// The whole document is accepted before the first byte is written, so a
// rejected document leaves standard output empty. Its encoding is written
// straight from the text where the document allows; otherwise the text is
// parsed again into its value (whose failures are then the ones reported),
// which is kept until the process exits: taking a large value apart node by
// node costs a tenth of the run, and exit gives all of it back at once.
JobEnd encodeJob(JobInput& in, ByteSink& out) {
  const std::string_view text = in.held().bytes();
  if (!encodeTextDirectly(out, text)) write(out, keepUntilExit<Corvale>(parseCorvale(text)));
  return JobEnd::written;
}

}  // namespace corvale
