#include "corvale/jsonhooks/json_to_binary.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "json/json_reader.hpp"

namespace corvale {

// The tree is read whole before the first byte is written, so a rejected
// document leaves stdout empty; the encoding comes straight from the tree,
// with no value built in between.
void fromJsonJob() {
  JsonNode tree = readJsonDocument(stdinStream());
  writeJsonAsCorvale(stdoutStream(), tree);
}

}  // namespace corvale
