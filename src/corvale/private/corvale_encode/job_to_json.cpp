#include <optional>
#include <utility>

#include "corvale/binary.hpp"
#include "corvale/binary/reader.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/json_hooks.hpp"
#include "corvale/jsonhooks/binary_to_json.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"

namespace corvale {

// All of standard input is read first, to its end, so a producer in a
// pipeline never meets a closed pipe; what follows the value is ignored.
//
// Input that the scan finds plain (read without failure or lenient reading,
// not too deep, every value with a JSON form) is written straight from its
// bytes: after the scan nothing but a write can fail. Input that holds a
// value without a JSON form where nothing can replace it, and is otherwise
// plain, has its answer without a value built. Everything else goes
// through the value and its tree, which give the failures, the lenient
// readings and the nesting stop. That way reads every set's members, checks
// them and drops them: any set means no JSON form, so none is ever built.
//
// On that path each stage's input is given back once the next stage has what
// it needs, so the input bytes, the value and the tree are never all held at
// once. The tree is complete, and so known to have a JSON form, before the
// first byte is written: the text goes out as it is made and is never held
// whole, and only a write error can stop it partway. The tree is kept until
// the process exits.
JobEnd toJsonJob(JobInput& in, ByteSink& out) {
  InputBlock& input = in.held();
  const JsonFromBinary way = binaryToJsonOrFormless(out, input.bytes());
  if (way == JsonFromBinary::formless) return JobEnd::noJsonForm;
  if (way == JsonFromBinary::built) {
    std::optional<JsonNode> tree;
    {
      Corvale value = decodeForJsonForm(input.bytes());
      input.release(input.bytes().size());
      tree = corvaleTo(std::move(value));
    }
    if (!tree) return JobEnd::noJsonForm;
    writeJsonCompact(out, keepUntilExit<JsonNode>(std::move(*tree)));
  }
  out.put('\n');
  return JobEnd::written;
}

}  // namespace corvale
