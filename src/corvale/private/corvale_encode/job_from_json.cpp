#include "corvale/json/json_reader.hpp"
#include "corvale/jsonhooks/json_to_binary.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"

namespace corvale {

// The tree is read whole before the first byte is written, so a rejected
// document leaves stdout empty; the encoding comes straight from the tree,
// with no value built in between.
//
// The tree is freed with the process: taking a large tree apart node by node
// costs a tenth of the run, and exit gives all of it back at once. So its
// blocks come from an arena, with no per-block cost or header. Both stay
// reachable from here (a leak checker sees no leak); a second run in the
// same process frees the first's.
void fromJsonJob() {
  static JsonArena* arena = nullptr;
  static JsonNode* held = nullptr;
  delete held;
  held = nullptr;
  delete arena;
  arena = new JsonArena;
  held = new JsonNode(readJsonDocument(stdinStream(), arena));
  writeJsonAsCorvale(stdoutStream(), *held);
}

}  // namespace corvale
