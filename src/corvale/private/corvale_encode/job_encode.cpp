#include "corvale/binary.hpp"
#include "corvale/parse/parse.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"

namespace corvale {

// The whole document is parsed before the first byte is written, so a
// rejected document leaves standard output empty.
void encodeJob() {
  const Corvale value = parseCorvale(readStdin());
  write(stdoutStream(), value);
}

}  // namespace corvale
