#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvale/binary.hpp"
#include "corvale/binary/reader.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/jsonhooks/binary_to_json.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"

namespace corvale {

namespace {

constexpr std::string_view kNotConvertible = "Corvale not convertable to JSON\n";

// The value has no JSON form: not a failure of the run's machinery, so the
// job reports it itself rather than through the driver's trap.
[[noreturn]] void notConvertible() {
  stdoutStream().flush();
  writeStderr(kNotConvertible);
  std::exit(1);
}

// Reachable until the process ends, and freed with it on the direct way:
// unmapping by hand would only delay the exit.
InputBlock* gInput = nullptr;

}  // namespace

// All of standard input is read first, to its end, so a producer in a
// pipeline never meets a closed pipe; what follows the value is ignored.
//
// Input that the scan finds plain (read without failure or lenient reading,
// not too deep, every value with a JSON form) is written straight from its
// bytes: after the scan nothing but a write can fail. Everything else goes
// through the value and its tree, which give the failures, the lenient
// readings and the nesting stop.
//
// On that path each stage's input is freed once the next stage has what it
// needs, so the input bytes, the value and the tree are never all held at
// once. The tree is complete, and so known to have a JSON form, before the
// first byte is written: the text goes out a block at a time and is never
// held whole, and only a write error can stop it partway.
void toJsonJob() {
  // Read in place: a large input is never copied as it grows, nor held twice.
  gInput = new InputBlock(readStdinInPlace());
  ByteSink& out = stdoutLineStream();
  if (binaryToJson(out, gInput->bytes())) {
    out.put('\n');
    out.flush();
    return;
  }
  std::optional<JsonNode> tree;
  {
    Corvale value = decodeForJsonForm(gInput->bytes());
    delete gInput;
    gInput = nullptr;
    tree = corvaleTo(std::move(value));
  }
  if (!tree) notConvertible();
  writeJsonCompact(out, *tree);
  out.put('\n');
  out.flush();
}

}  // namespace corvale
