#include "corvale/binary.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "corvale/text.hpp"

namespace corvale {

// The whole document is parsed before the first byte is written, so a
// rejected document leaves standard output empty. The value is kept until
// the process exits: taking a large value apart node by node costs a tenth of
// the run, and exit gives all of it back at once.
JobEnd encodeJob(JobInput& in, ByteSink& out) {
  write(out, keepUntilExit<Corvale>(parseCorvale(in.held().bytes())));
  return JobEnd::written;
}

}  // namespace corvale
