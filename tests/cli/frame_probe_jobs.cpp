// Test-only jobs for the driver's frame: linked with the real main.cpp and
// streams into the program corvale_frame_probe, so the trap, the flushes and
// the program-wide stops can be driven directly. Every job name runs the same
// scenario, with the job's own sink (and so its write message): the first line
// of standard input names an action, the rest is its payload. from_json pulls
// its input through the source, as the real one does; the others hold it.
#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvale/binary.hpp"
#include "corvale/internal/failure.hpp"
#include "corvale/json/json_writer.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"
#include "corvale/text.hpp"

namespace corvale {
namespace {

int nest(int depth) {
  DepthGuard guard;
  return depth > 1'000'000 ? depth : nest(depth + 1) + 1;
}

// Recurses without a guard until the stack is gone. The volatile frame keeps
// the compiler from turning the recursion into a loop.
int overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return depth < 0 ? frame[0] : overflow(depth + 1) + frame[0];
}

std::string pulled(ByteSource& source) {
  std::string all;
  char buf[4096];
  for (std::size_t n; (n = source.read(buf, sizeof buf)) != 0;) all.append(buf, n);
  return all;
}

// 1 and 2, then `last`: the writers emit the first two before they meet it.
Corvale afterOneAndTwo(Corvale last) {
  std::vector<Corvale> items;
  items.push_back(Corvale::integer(1));
  items.push_back(Corvale::integer(2));
  items.push_back(std::move(last));
  return Corvale::sequence(std::move(items));
}

// Sequences nested far past the bound; the walks stop part way down.
Corvale deepValue() {
  Corvale v = Corvale::sequence();
  for (int i = 0; i < 3 * kMaxDepth; ++i) {
    std::vector<Corvale> one;
    one.push_back(std::move(v));
    v = Corvale::sequence(std::move(one));
  }
  return v;
}

JsonNode deepTree() {
  JsonNode n = JsonNode::array(0);
  for (int i = 0; i < 3 * kMaxDepth; ++i) {
    JsonNode outer = JsonNode::array(1);
    outer.items()[0] = std::move(n);
    n = std::move(outer);
  }
  return n;
}

JobEnd scenario(std::string_view input, ByteSink& out) {
  auto eol = input.find('\n');
  std::string_view action = input.substr(0, eol);
  std::string_view payload = eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);

  if (action == "fail") fail(payload);
  if (action == "write") {  // payload through the sink, then success
    out.write(payload);
    return JobEnd::written;
  }
  if (action == "write-then-fail") {  // a few buffered bytes, then payload as the message
    out.write("partial");
    fail(payload);
  }
  // The real writers, stopped part way by a value they refuse or by the
  // nesting bound: what they wrote before is in the sink.
  if (action == "binary-writer-asserts") {
    write(out, afterOneAndTwo(Corvale::bigInteger(BigInteger(-1))));
    return JobEnd::written;
  }
  if (action == "text-writer-asserts") {
    concat(out, afterOneAndTwo(Corvale::record({})));
    return JobEnd::written;
  }
  if (action == "binary-writer-nests") {
    write(out, deepValue());
    return JobEnd::written;
  }
  if (action == "json-writer-nests") {
    writeJsonCompact(out, deepTree());
    return JobEnd::written;
  }
  if (action == "no-json-form") return JobEnd::noJsonForm;
  if (action == "nest") {
    nest(0);
    return JobEnd::written;
  }
  if (action == "write-then-nest") {
    out.write("partial");
    nest(0);
    return JobEnd::written;
  }
  if (action == "overflow") {
    overflow(0);
    return JobEnd::written;
  }
  if (action == "write-then-alloc") {  // more than any address space limit a test sets
    out.write("partial");
    // A direct call of the allocation function, not a new-expression or a
    // container: the compiler may leave out an allocation made by those
    // (clang does), and then nothing would run out.
    char* huge = static_cast<char*>(::operator new(std::size_t{1} << 34));
    volatile char* touch = huge;
    touch[0] = 1;
    out.put(static_cast<std::uint8_t>(touch[0]));
    ::operator delete(huge);
    return JobEnd::written;
  }
  if (action == "throw-int") throw 42;
  if (action == "bad-alloc") throw std::bad_alloc();
  fail("unknown probe action");
}

}  // namespace

JobEnd encodeJob(JobInput& in, ByteSink& out) { return scenario(in.held().bytes(), out); }
JobEnd decodeJob(JobInput& in, ByteSink& out) { return scenario(in.held().bytes(), out); }
JobEnd fromJsonJob(JobInput& in, ByteSink& out) {
  return scenario(keepUntilExit<std::string>(pulled(in.source())), out);
}
JobEnd toJsonJob(JobInput& in, ByteSink& out) { return scenario(in.held().bytes(), out); }

}  // namespace corvale
