#include "corvale/jsonhooks/json_to_binary.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"

namespace corvale {

// The encoding is written straight from the tokens, with no tree or value
// built in between, into memory held until the document is accepted: a
// rejected document leaves stdout empty. The input is pulled as it goes.
JobEnd fromJsonJob(JobInput& in, ByteSink& out) {
  writeJsonTextAsCorvale(out, in.source());
  return JobEnd::written;
}

}  // namespace corvale
