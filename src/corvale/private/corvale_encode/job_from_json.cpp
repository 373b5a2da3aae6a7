#include "corvale/json/json_reader.hpp"
#include "corvale/jsonhooks/json_to_binary.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"

namespace corvale {

// The tree is read whole, from input pulled as it goes, before the first byte
// is written, so a rejected document leaves stdout empty; the encoding comes
// straight from the tree, with no value built in between.
//
// The tree is kept until the process exits: taking a large tree apart node by
// node costs a tenth of the run, and exit gives all of it back at once. So its
// blocks come from an arena, with no per-block cost or header.
JobEnd fromJsonJob(JobInput& in, ByteSink& out) {
  JsonArena& arena = keepUntilExit<JsonArena>();
  writeJsonAsCorvale(out, keepUntilExit<JsonNode>(readJsonDocument(in.source(), &arena)));
  return JobEnd::written;
}

}  // namespace corvale
