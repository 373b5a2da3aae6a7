#include "corvale/binary.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "corvale/text.hpp"

namespace corvale {

// The whole document is parsed before the first byte is written, so a
// rejected document leaves standard output empty.
//
// The value is freed with the process: taking a large value apart node by
// node costs a tenth of the run, and exit gives all of it back at once. It
// stays reachable from here (a leak checker sees no leak); a second run in
// the same process frees the first's.
void encodeJob() {
  static Corvale* held = nullptr;
  delete held;
  held = nullptr;
  held = new Corvale(parseCorvale(readStdin()));
  write(stdoutStream(), *held);
}

}  // namespace corvale
