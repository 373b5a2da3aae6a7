#include "corvale/binary.hpp"
#include "corvale/jsonhooks/json_hooks.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "json/json_reader.hpp"

namespace corvale {

// The tree is consumed while the value is built, and the value is complete
// before the first byte is written: a rejected document leaves stdout empty.
void fromJsonJob() {
  Corvale value = toCorvale(readJsonDocument(stdinStream()));
  write(stdoutStream(), value);
}

}  // namespace corvale
