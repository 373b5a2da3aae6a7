// The four jobs against a hostile environment: standard output that cannot
// be written, standard input that cannot be read, input that is empty, cut
// short or nested past every bound, and limits on memory, stack and file
// size, and an interrupt. Each row gives the exact message line and status;
// a job whose reader failed writes nothing to standard output.
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "cli_harness.hpp"

namespace corvale::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define CORVALE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALE_TEST_ASAN 1
#endif
#endif

// About 2 MiB: the program's loaded image and a margin past it, enough for
// the C library's start-up and too little for the first buffers of a run.
// Taken from the image itself, so that the row does not move from one
// outcome to the other as the program grows by a page.
std::size_t smallAddressSpaceLimit() {
  std::ifstream in(std::string(CORVALE_BIN_DIR) + "/corvale", std::ios::binary);
  Elf64_Ehdr header{};
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  std::uint64_t first = ~std::uint64_t{0}, last = 0;
  for (unsigned i = 0; in && i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + i * std::uint64_t{header.e_phentsize}));
    in.read(reinterpret_cast<char*>(&segment), sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    first = std::min<std::uint64_t>(first, segment.p_vaddr);
    last = std::max<std::uint64_t>(last, segment.p_vaddr + segment.p_memsz);
  }
  constexpr std::uint64_t kPage = 4096, kMargin = 416 << 10;
  if (!in || last <= first) return std::size_t{2048} << 10;  // not an image this reads: the old figure
  return static_cast<std::size_t>((last - first + kPage - 1) / kPage * kPage + kMargin);
}

enum Job { kEncode, kDecode, kFromJson, kToJson };
const char* const kJobNames[] = {"corvale_encode", "corvale_decode", "corvale_from_json", "corvale_to_json"};

// One input for each job, in the syntax it reads.
struct Inputs {
  std::string forJob[4];
};

Inputs same(const std::string& text, const std::string& binary) { return {{text, binary, text, binary}}; }

// A sequence of 200,000 strings of 50 bytes: about 10 MB in each syntax.
const Inputs& large() {
  static const Inputs inputs = [] {
    const std::string item(50, 'q');
    std::string text = "[", json = "[", binary = hex("B5");
    for (int i = 0; i < 200000; ++i) {
      text += '"' + item + "\" ";
      json += (i ? ",\"" : "\"") + item + '"';
      binary += hex("B1 32") + item;
    }
    text += "]";
    json += "]";
    binary += hex("84");
    return Inputs{{text, binary, json, binary}};
  }();
  return inputs;
}

// Ten million small members in about 20 MB, which as values and trees need
// several hundred MB. Encode and decode write a value straight from its text
// or bytes, so encode's text holds an annotation under an embedded mark,
// which makes it build the value, and decode's set, written in its members'
// order, ends in a lenient reading (a string cut short by the end of the
// input) and must be built whole first; to-JSON likewise, with a value
// without a JSON form at the end of a dictionary's value (which a later
// entry of the same key could replace: only the built value tells).
const Inputs& outgrowsMemory() {
  static const Inputs inputs = [] {
    const std::size_t n = 10'000'000;
    std::string json = "[", text = "[#!@a b ";
    for (std::size_t i = 0; i < n; ++i) text += "1 ";
    // From JSON holds only its encoding: floats of nine bytes each, more of
    // them than fit.
    for (std::size_t i = 0; i < 3 * n / 2; ++i) json += ".,";
    json += "1]";
    text += "]";
    std::string unorderedSet = hex("B6 92");
    unorderedSet.append(n, '\x91');
    unorderedSet += hex("B1 05 61");
    std::string unconvertible = hex("B7 B1 01 61 B5");
    unconvertible.append(n, '\x91');
    unconvertible += hex("B2 00 84 84");
    return Inputs{{text, unorderedSet, json, unconvertible}};
  }();
  return inputs;
}

Inputs nested(std::size_t depth) {
  return same(std::string(depth, '[') + "1" + std::string(depth, ']'),
              std::string(depth, '\xB5') + hex("91") + std::string(depth, '\x84'));
}

const std::string kNestingStop = "nesting too deep: more than 2000 levels of nested calls\n";
const std::string kStackBound =
    "nesting too deep: more than [0-9]+ levels of nested calls \\(as many as the stack has room for\\)\n";

struct Row {
  const char* name;
  Inputs input;
  RunOptions options;
  // Per job: the exact message line, or (with a leading '~') a pattern the
  // whole of standard error matches; status 1 unless the line is empty.
  std::vector<std::string> err;
  std::vector<std::string> out = {};  // standard output where captured; none when empty
  // An address-space limit, which the address sanitizer cannot run under, or
  // a stack too small for even the reserve its frames need below the deepest.
  bool notUnderAsan = false;
};

RunOptions stdoutTo(const char* path) {
  RunOptions o;
  o.stdoutPath = path;
  return o;
}

std::vector<Row> rows() {
  const std::string kCannotWrite = "cannot write to stream\n", kCannotWriteLine = "cannot write string to file\n";
  const std::vector<std::string> writeErrors = {kCannotWrite, kCannotWriteLine, kCannotWrite, kCannotWriteLine};
  const std::string pipeClosed = "SIGPIPE: Pipe closed.\n";
  const std::string outOfMemory = "out of memory\n";
  RunOptions closedPipe, noStdout, directory, noStdin, oneGiB, smallAddressSpace, hardStack64k, fileSize1k,
      interrupt;
  closedPipe.closeStdout = true;
  noStdout.noStdout = true;
  directory.stdinPath = "/";
  noStdin.closeStdin = true;
  oneGiB.addressSpaceLimit = std::size_t{256} << 20;
  smallAddressSpace.addressSpaceLimit = smallAddressSpaceLimit();
  hardStack64k.stackLimit = 64 << 10;
  hardStack64k.hardStackLimit = true;
  fileSize1k.fileSizeLimit = 1024;
  interrupt.signalAfterInput = SIGINT;
  const Inputs one = same("1", hex("91"));
  std::vector<Row> r = {
      {"stdout a full device, small output", one, stdoutTo("/dev/full"),
       writeErrors},
      {"stdout a full device, large output", large(), stdoutTo("/dev/full"),
       writeErrors},
      {"stdout a pipe without a reader, small output", one, closedPipe,
       {pipeClosed, pipeClosed, pipeClosed, pipeClosed}},
      {"stdout a pipe without a reader, large output", large(), closedPipe,
       {pipeClosed, pipeClosed, pipeClosed, pipeClosed}},
      {"no stdout, small output", one, noStdout, writeErrors},
      {"no stdout, large output", large(), noStdout,
       writeErrors},
      {"stdin a directory", {}, directory,
       {"errno: 21 `Is a directory`\n", "errno: 21 `Is a directory`\n", "errno: 21 `Is a directory`\n",
        "errno: 21 `Is a directory`\n"}},
      {"no stdin", {}, noStdin,
       {"errno: 9 `Bad file descriptor`\n", "errno: 9 `Bad file descriptor`\n", "errno: 9 `Bad file descriptor`\n",
        "errno: 9 `Bad file descriptor`\n"}},
      {"empty stdin", {}, {},
       {"failed to parse Corvale:\n\n", "cannot read from stream\n", "(1, 0) Error: { expected\n",
        "cannot read from stream\n"}},
      // The reader takes the bytes that remain: at the top that is the value;
      // nested, the next look for an element finds the end of the input.
      {"a top-level length far beyond the input", same("\"ab\"", hex("B1 FF FF FF 7F 61 62")), {},
       {"", "", "", ""}, {hex("B1 02 61 62"), "\"ab\"\n", hex("B1 02 61 62"), "\"ab\"\n"}},
      {"a nested length far beyond the input", same("[\"ab\"]", hex("B5 B1 FF FF FF 7F 61 62")), {},
       {"", "cannot read from stream\n", "", "cannot read from stream\n"},
       {hex("B5 B1 02 61 62 84"), "", hex("B5 B1 02 61 62 84"), ""}},
      {"a million levels", nested(1'000'000), {},
       {"return stack overflow, depth>1024\n", kNestingStop, kNestingStop, kNestingStop}},
      {"memory outgrown by a large input", outgrowsMemory(), oneGiB,
       {outOfMemory, outOfMemory, outOfMemory, outOfMemory}, {}, true},
      {"2 MiB of address space", one, smallAddressSpace, {outOfMemory, outOfMemory, outOfMemory, outOfMemory},
       {}, true},
      // The stack cannot be raised to what 2000 levels need: the bound is
      // what it holds, and input deeper ends in the stop that names it.
      {"a hard 64 KiB stack, 1,990 levels", nested(1990), hardStack64k,
       {"~" + kStackBound, "~" + kStackBound, "~" + kStackBound, "~" + kStackBound}},
      {"a hard 64 KiB stack, 10 levels", nested(10), hardStack64k, {"", "", "", ""},
       {nested(10).forJob[kDecode], "[[[[[[[[[[1]]]]]]]]]]\n", nested(10).forJob[kDecode],
        "[[[[[[[[[[1]]]]]]]]]]\n"},
       true},
      {"a file-size limit below the output", large(), fileSize1k,
       writeErrors},
      {"an interrupt during a large run", large(), interrupt,
       {"SIGINT: Interrupted by Ctrl-C.\n", "SIGINT: Interrupted by Ctrl-C.\n", "SIGINT: Interrupted by Ctrl-C.\n",
        "SIGINT: Interrupted by Ctrl-C.\n"}},
  };
  return r;
}

TEST(Faults, EveryJobEndsInItsOneLine) {
  for (const Row& row : rows()) {
    for (int job = kEncode; job <= kToJson; ++job) {
      SCOPED_TRACE(std::string(row.name) + ", " + kJobNames[job]);
#ifdef CORVALE_TEST_ASAN
      if (row.notUnderAsan) continue;
#endif
      RunOptions options = row.options;
      std::string file;
      if (options.fileSizeLimit) {
        char path[] = "/tmp/corvale_faults_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        file = options.stdoutPath = path;
      }
      RunResult r = run(kJobNames[job], row.input.forJob[job], options);
      if (!file.empty()) {
        // The write that failed part way leaves what came before it: the
        // first bytes of the job's output, as many as the limit lets through.
        std::ifstream in(file, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        unlink(file.c_str());
        const RunResult whole = run(kJobNames[job], row.input.forJob[job]);
        ASSERT_GT(whole.out.size(), options.fileSizeLimit);
        EXPECT_TRUE(written == whole.out.substr(0, options.fileSizeLimit)) << written.size() << " bytes written";
      }
      const std::string& err = row.err[job];
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, err.empty() ? 0 : 1) << r.err;
      if (!err.empty() && err[0] == '~') {
        EXPECT_TRUE(std::regex_match(r.err, std::regex(err.substr(1)))) << r.err;
      } else {
        EXPECT_EQ(r.err, err);
      }
      if (options.stdoutPath.empty() && !options.noStdout && !options.closeStdout) {
        const std::string out = row.out.empty() ? std::string() : row.out[job];
        EXPECT_TRUE(r.out == out) << r.out.size() << " bytes out: " << r.out.substr(0, 80);
      }
    }
  }
}

// However little address space there is, from the least a static start-up
// of the C library takes up to what a run needs, the program ends in "out
// of memory" or succeeds: never in a second failure raised by the handler of
// the first. Below that the C library's own start-up fails first.
TEST(Faults, AnyAddressSpaceLimitEndsInOutOfMemoryOrSuccess) {
#ifdef CORVALE_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any such limit";
#endif
  for (int job = kEncode; job <= kToJson; ++job) {
    SCOPED_TRACE(kJobNames[job]);
    int outOfMemory = 0, succeeded = 0;
    for (std::size_t kib = 1024; kib <= 4096; kib += 64) {
      SCOPED_TRACE(std::to_string(kib) + " KiB");
      RunOptions options;
      options.addressSpaceLimit = kib << 10;
      RunResult r = run(kJobNames[job], job == kEncode || job == kFromJson ? "[1]" : hex("B5 91 84"), options);
      if (r.status == 0) {
        ++succeeded;
        EXPECT_EQ(r.err, "");
      } else if (r.status == 1) {
        ++outOfMemory;
        EXPECT_EQ(r.err, "out of memory\n");
        EXPECT_EQ(r.out, "");
      } else {
        // Ended by the C library before the program's own code ran (killed,
        // or after a fatal message of the library's own): only below every
        // limit under which the program got as far as its own code.
        EXPECT_EQ(succeeded + outOfMemory, 0) << "status " << r.status << " after the program had run: " << r.err;
      }
    }
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(succeeded, 0);
  }
}

// Encode reserves room for its output at the length of its input, but only
// as a reservation: a text whose encoding is far shorter than it (here one
// byte for 48 MiB of whitespace) still encodes where the address space holds
// the input and not that room besides.
TEST(Faults, EncodeReservesNoAddressSpaceItCannotHave) {
#ifdef CORVALE_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any such limit";
#endif
  char path[] = "/tmp/corvale_faults_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream text(path, std::ios::binary);
    text << std::string(std::size_t{48} << 20, ' ') << "1";
  }
  RunOptions options;
  options.stdinPath = path;
  options.addressSpaceLimit = std::size_t{80} << 20;
  const RunResult r = run("corvale_encode", "", options);
  unlink(path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string(1, '\x91'));
}

}  // namespace
}  // namespace corvale::testing
