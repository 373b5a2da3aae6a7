#include "corvale/binary.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "corvale/text_writer.hpp"

namespace corvale {

// The whole text exists before anything is written, so a failed decode leaves
// standard output empty.
void decodeJob() {
  std::string input = readStdin();
  Corvale value = decodeCorvale(input);
  std::string().swap(input);  // the input is no longer needed while the text grows
  std::string text = toText(value);
  writeLine(text);
}

}  // namespace corvale
