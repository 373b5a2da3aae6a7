// The frame around the jobs: choosing the job by name, the failure trap, the
// flush of standard output, and the program-wide stops (nesting, memory,
// signals). The real program is run through its names; the frame probe runs
// the same main around test-only jobs for what no real job can provoke.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli_harness.hpp"

namespace corvale::testing {
namespace {

// The probe reads "<action>\n<payload>" from stdin under any job name, and
// writes through that job's sink.
RunResult probe(std::string_view scenario, RunOptions options = {}, const char* job = "corvale_decode") {
  options.argv0 = job;
  return run(CORVALE_FRAME_PROBE, scenario, options);
}

// Each job name and the message its sink fails with; the probe under the
// from_json name pulls its input through the source, the others hold it.
struct JobName {
  const char* name;
  const char* cannotWrite;
};
const JobName kJobNames[] = {
    {"corvale_encode", "cannot write to stream\n"},
    {"corvale_decode", "cannot write string to file\n"},
    {"corvale_from_json", "cannot write to stream\n"},
    {"corvale_to_json", "cannot write string to file\n"},
};

std::string lastLine(const std::string& text) {
  if (text.empty() || text.back() != '\n') return "";
  auto start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A probe scenario and the one line it must leave on standard error.
struct ProbeCase {
  const char* name;
  std::string scenario;
  std::string err;
};

// A program (a real job or the probe, both run as corvale_decode), its input
// and the standard output it must give.
struct ProgramCase {
  const char* name;
  std::string program;
  std::string input;
  std::string out;
};

// --- the program name --------------------------------------------------------

TEST(Driver, UnknownNamesAreRejectedWithoutReadingInput) {
  struct Case {
    const char* argv0;
    const char* name;
  };
  const Case cases[] = {
      {"corvale", "corvale"},
      {"Corvale_decode", "Corvale_decode"},
      {"CORVALE_DECODE", "CORVALE_DECODE"},
      {"corvale_decode.exe", "corvale_decode.exe"},
      {"corvale_decode ", "corvale_decode "},
      {"xcorvale_decode", "xcorvale_decode"},
      {"/usr/bin/corvale_decode/", ""},
      {"corvale_decode/", ""},
      {"/", ""},
      {"", ""},
      // A backslash is not a separator.
      {"bin\\corvale_decode", "bin\\corvale_decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("argv0 '") + c.argv0 + "'");
    RunOptions options;
    options.argv0 = c.argv0;
    // Input that decodes fine: a name that slipped through to the decode job
    // would print "1".
    RunResult r = run(programPath("corvale"), hex("91"), options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("no behavior defined for ") + c.name + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// Only the last component of argument zero counts, however the program was
// reached.
TEST(Driver, LastPathComponentPicksTheJob) {
  const char* argv0s[] = {
      "corvale_decode",
      "./corvale_decode",
      "/usr/local/bin/corvale_decode",
      "a/b/c/d/corvale_decode",
      "//corvale_decode",
      "corvale_encode/corvale_decode",
      "dir.with.dots/corvale_decode",
  };
  for (const char* argv0 : argv0s) {
    SCOPED_TRACE(argv0);
    RunOptions options;
    options.argv0 = argv0;
    RunResult r = run(programPath("corvale"), hex("91"), options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.err, "");
  }
}

// Each link in the build folder runs its own job: on empty input every job
// fails with its own message, never the unknown-name one.
TEST(Driver, EachLinkRunsItsOwnJob) {
  for (const char* name :
       {"corvale_encode", "corvale_decode", "corvale_from_json", "corvale_to_json"}) {
    SCOPED_TRACE(name);
    RunResult r = run(name, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(startsWith(r.err, "no behavior defined")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  RunResult r = run("corvale_decode", hex("91"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\n");
}

TEST(Driver, ExtraArgumentsAreIgnored) {
  const std::vector<std::string> argLists[] = {
      {"/nonexistent/input/file"},
      {"--help"},
      {"-", "corvale_encode", ""},
  };
  for (const auto& args : argLists) {
    SCOPED_TRACE(args[0]);
    RunOptions options;
    options.args = args;
    RunResult r = run("corvale_decode", hex("91"), options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.err, "");
  }
}

// Without argument zero no job can be chosen. (Recent kernels hand such a
// program an empty argument zero, which names no job either.)
TEST(Driver, NoArgumentVectorFails) {
  RunOptions options;
  options.noArguments = true;
  RunResult r = run(programPath("corvale_decode"), hex("91"), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// --- the failure trap --------------------------------------------------------

// The message alone, cut at a zero byte, always followed by one "\n".
TEST(Driver, TrapWritesTheMessageLine) {
  const ProbeCase cases[] = {
      {"plain message", "fail\ninvalid thing", "invalid thing\n"},
      {"empty message", "fail\n", "\n"},
      {"message ending in newline", "fail\nline\n", "line\n\n"},
      {"zero byte ends the message", std::string("fail\nbefore\0after", 17), "before\n"},
      {"zero byte first", std::string("fail\n\0after", 11), "\n"},
      {"exception of no known type", "throw-int\n", "failure of unknown kind\n"},
      {"allocation failure thrown", "bad-alloc\n", "out of memory\n"},
  };
  for (const auto& job : kJobNames) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(job.name) + ", " + c.name);
      RunResult r = probe(c.scenario, {}, job.name);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    }
  }
}

// A value without a JSON form is the driver's own report, not the trap's:
// its line, status 1, and nothing on standard output.
TEST(Driver, NoJsonFormIsReportedByTheDriver) {
  RunResult r = probe("no-json-form\n", {}, "corvale_to_json");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Corvale not convertable to JSON\n");
  EXPECT_EQ(r.out, "");
}

// Bytes a job wrote before it failed are flushed, not withdrawn: whatever
// stopped it, a failure of its own, a writer refusing a value part way, or
// the nesting stop in the middle of a writer's walk.
TEST(Driver, OutputBeforeAFailureIsKept) {
  const std::string assertionOnBigInteger =
      "assertion failed: not contains(pr.bigint.flags, Negative): negative big integers not implemented\n";
  const struct {
    const char* scenario;
    std::string out;
    std::string err;  // exact, or with a trailing '*' the start of the line
  } cases[] = {
      {"write-then-fail\nboom", "partial", "boom\n"},
      {"binary-writer-asserts\n", hex("B5 91 92"), assertionOnBigInteger},
      {"text-writer-asserts\n", "[1 2 ", "assertion failed: 0 < pr.record.len\n"},
      {"write-then-nest\n", "partial", "nesting too deep*"},
      // As deep as the writers go below the bound (a chain of 2000 levels
      // stops): one opener a level.
      {"binary-writer-nests\n", std::string(1999, '\xB5'), "nesting too deep*"},
      {"json-writer-nests\n", std::string(1999, '['), "nesting too deep*"},
  };
  for (const auto& job : kJobNames) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(job.name) + ", " + c.scenario);
      RunResult r = probe(c.scenario, {}, job.name);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes out: " << r.out.substr(0, 40);
      if (c.err.back() == '*') {
        EXPECT_TRUE(startsWith(r.err, c.err.substr(0, c.err.size() - 1))) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      } else {
        EXPECT_EQ(r.err, c.err);
      }
    }
  }
}

// The sink over standard output reaches it when the job returns.
TEST(Driver, BufferedOutputOfASuccessfulJobIsFlushed) {
  std::string big(300'000, 'x');  // several buffer spills plus a tail
  for (const auto& job : kJobNames) {
    for (const std::string& payload : {std::string("abc"), big}) {
      SCOPED_TRACE(std::string(job.name) + ", " + std::to_string(payload.size()));
      RunResult r = probe("write\n" + payload, {}, job.name);
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(r.out == payload) << r.out.size() << " bytes out";
      EXPECT_EQ(r.err, "");
    }
  }
}

// --- write errors ------------------------------------------------------------

// A full device, or no standard output at all, must never end in success,
// even when the output is small enough to sit in the buffer until the job has
// returned; and when the job has already failed, its own message is the one
// reported.
struct Destination {
  const char* name;
  RunOptions options;
};
std::vector<Destination> unwritableStdouts() {
  Destination full{"full device", {}}, none{"no stdout", {}};
  full.options.stdoutPath = "/dev/full";
  none.options.noStdout = true;
  return {full, none};
}

TEST(Driver, WriteErrorsOnAnUnwritableStdout) {
  const struct {
    const char* name;
    std::string scenario;
    bool jobsMessage;  // the sink's write message; otherwise the failure's own, "boom"
  } cases[] = {
      {"small buffered output, error only at the final flush", "write\nabc", true},
      {"large buffered output, error while the job runs", "write\n" + std::string(300'000, 'y'), true},
      {"job failure with output still buffered", "write-then-fail\nboom", false},
  };
  for (const auto& d : unwritableStdouts()) {
    for (const auto& job : kJobNames) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(d.name) + ", " + job.name + ", " + c.name);
        RunResult r = probe(c.scenario, d.options, job.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.jobsMessage ? job.cannotWrite : "boom\n");
      }
    }
  }
}

// Every real job, on a small output, which stays in the sink until the final
// flush: each reports its own write message.
TEST(Driver, RealJobsReportAnUnwritableStdout) {
  struct Case {
    const char* job;
    std::string input;
    const char* err;
  };
  const Case cases[] = {
      {"corvale_encode", "1", "cannot write to stream\n"},
      {"corvale_decode", hex("91"), "cannot write string to file\n"},
      {"corvale_from_json", "1", "cannot write to stream\n"},
      {"corvale_to_json", hex("91"), "cannot write string to file\n"},
  };
  for (const auto& d : unwritableStdouts()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(d.name) + ", " + c.job);
      RunResult r = run(c.job, c.input, d.options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// --- read errors ------------------------------------------------------------

// A standard input that cannot be read fails every job with the system's error
// number and text, whether the job reads all of it at once or pulls it
// piecemeal (the JSON reader).
TEST(Driver, ReadErrorsNameTheSystemError) {
  struct Case {
    const char* name;
    RunOptions options;
    const char* err;
  };
  RunOptions directory, closed;
  directory.stdinPath = "/";
  closed.closeStdin = true;
  const Case cases[] = {
      {"stdin is a directory", directory, "errno: 21 `Is a directory`\n"},
      {"no stdin at all", closed, "errno: 9 `Bad file descriptor`\n"},
  };
  for (const auto& c : cases) {
    for (const char* job :
         {"corvale_encode", "corvale_decode", "corvale_from_json", "corvale_to_json"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + job);
      RunResult r = run(job, "", c.options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    }
  }
}

// A parent may leave the pipes non-blocking: an empty stdin or a full stdout
// then means wait, not failure, on every stream the jobs use: input held
// whole or pulled as it goes, output in blocks or a string larger than the
// sink's buffer going straight through.
TEST(Driver, NonBlockingPipesAreWaitedFor) {
  std::string text(1'000'000, 'a');
  // A string of 1,000,000 bytes: lead byte B1, then the length as a varint.
  std::string binaryString = hex("B1 C0 84 3D") + text;
  const struct {
    const char* name;
    std::string program;
    const char* job;
    std::string input;
    std::string out;
  } cases[] = {
      {"a long string's text", programPath("corvale"), "corvale_decode", binaryString, '"' + text + "\"\n"},
      {"JSON pulled as it goes", programPath("corvale"), "corvale_from_json", '"' + text + '"', binaryString},
      {"sink filled and flushed", CORVALE_FRAME_PROBE, "corvale_decode", "write\n" + text, text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.argv0 = c.job;
    options.nonBlocking = true;
    options.pauseMs = 100;
    RunResult r = run(c.program, c.input, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == c.out) << "output of " << r.out.size() << " bytes differs";
  }
}

// --- the nesting stop --------------------------------------------------------

TEST(Driver, NestingStopEndsTheRunWithOneLine) {
  const ProgramCase cases[] = {
      {"probe recursion", CORVALE_FRAME_PROBE, "nest\n", ""},
      {"probe recursion after buffered output", CORVALE_FRAME_PROBE, "write-then-nest\n",
       "partial"},
      // 100,000 sequence openers: far deeper than any walk may go.
      {"deep binary input", programPath("corvale_decode"), std::string(100'000, '\xB5'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.argv0 = "corvale_decode";
    RunResult r = run(c.program, c.input, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(startsWith(r.err, "nesting too deep")) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// Input nested well inside the bound must not run out of stack when the
// program is started with a small stack limit (ulimit -S -s 256): every walk,
// reader, writer and conversion, goes all the way down.
TEST(Driver, DeepInputFitsASmallStackLimit) {
  const int depth = 1000;
  const std::string opens(depth, '['), closes(depth, ']');
  const std::string binary = std::string(depth, '\xB5') + hex("91") + std::string(depth, '\x84');
  struct Case {
    const char* job;
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {"corvale_decode", binary, opens + "1" + closes + "\n"},
      {"corvale_to_json", binary, opens + "1" + closes + "\n"},
      {"corvale_from_json", opens + "1" + closes, binary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    RunOptions options;
    options.stackLimit = 256 * 1024;
    RunResult r = run(c.job, c.input, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == c.out) << "output of " << r.out.size() << " bytes differs";
  }
}

// --- exhausted memory --------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define CORVALE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALE_TEST_ASAN 1
#endif
#endif

TEST(Driver, ExhaustedMemoryEndsTheRun) {
#ifdef CORVALE_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
  RunOptions options;
  options.addressSpaceLimit = std::size_t{1} << 30;
  RunResult r = probe("write-then-alloc\n", options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "out of memory\n");
  EXPECT_EQ(r.out, "partial");
}

// Real jobs whose value outgrows the address space: ten million small members
// in about 20 MB of input need several hundred MB as values and trees. From
// JSON builds neither and holds only its encoding until the document is
// accepted: ten million floats, nine bytes each, outgrow a smaller space.
// And an encoding from the text that outgrows it: five million doubles.
TEST(Driver, RealJobsRunningOutOfMemoryEndTheRun) {
#ifdef CORVALE_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
  const std::size_t n = 10'000'000;
  // Encode writes the bytes straight from the text; an annotation under an
  // embedded mark (which flags the annotated value alone) makes it build the
  // value of the whole document.
  std::string json = "[", text = "[#!@a b ";
  for (std::size_t i = 0; i < n; ++i) {
    json += ".,";
    text += "1 ";
  }
  json += "1]";
  text += "]";
  std::string doubles = "[";
  for (std::size_t i = 0; i < n / 2; ++i) doubles += "0.5 ";
  doubles += "]";
  // Decode writes a value straight from its bytes, a set out of order in
  // its members' order; one that ends in a lenient reading (a string cut
  // short by the end of the input) must be built whole first.
  std::string unorderedSet = hex("B6 92");
  unorderedSet.append(n, '\x91');
  unorderedSet += hex("B1 05 61");
  // To-JSON likewise; a value with no JSON form at the end of a
  // dictionary's value is built whole before that is known (a later entry
  // of the same key could replace it).
  std::string unconvertible = hex("B7 B1 01 61 B5");
  unconvertible.append(n, '\x91');  // the integer 1
  unconvertible += hex("B2 00 84 84");
  struct Case {
    const char* job;
    const std::string& input;
    std::size_t limitMiB;
  };
  const Case cases[] = {
      {"corvale_encode", text, 256},
      // About 20 MB in, 45 MB out: the input and the output block grown
      // to hold it pass the limit.
      {"corvale_encode", doubles, 64},
      {"corvale_decode", unorderedSet, 256},
      {"corvale_from_json", json, 64},
      {"corvale_to_json", unconvertible, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.job << ", " << c.input.size() << " bytes in");
    RunOptions options;
    options.addressSpaceLimit = c.limitMiB << 20;
    RunResult r = run(c.job, c.input, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "out of memory\n");
    EXPECT_EQ(r.out, "");
  }
  // Outside a dictionary nothing can replace the value without a JSON form:
  // the answer comes without building, in the limit the built way outgrows.
  std::string formless = hex("B5");
  formless.append(n, '\x91');
  formless += hex("B2 00 84");
  RunOptions options;
  options.addressSpaceLimit = std::size_t(256) << 20;
  const RunResult r = run("corvale_to_json", formless, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Corvale not convertable to JSON\n");
  EXPECT_EQ(r.out, "");
}

// --- signals -----------------------------------------------------------------

// Each handled signal, arriving while a job waits for more input, ends the run
// with status 1 and a last line that names it.
TEST(Driver, HandledSignalsEndTheRun) {
  struct Case {
    int signal;
    const char* lastLine;  // exact where fixed, otherwise the prefix
    bool exact;
  };
  const Case cases[] = {
      {SIGINT, "SIGINT: Interrupted by Ctrl-C.\n", true},
      {SIGPIPE, "SIGPIPE: Pipe closed.\n", true},
      {SIGSEGV, "SIGSEGV: ", false},
      {SIGABRT, "SIGABRT: ", false},
      {SIGFPE, "SIGFPE: ", false},
      {SIGILL, "SIGILL: ", false},
      {SIGBUS, "SIGBUS: ", false},
  };
  for (const auto& c : cases) {
    // A mask the parent left blocked survives exec; the program lets the
    // handled signals through all the same.
    for (bool blocked : {false, true}) {
      SCOPED_TRACE(std::string(c.lastLine) + (blocked ? " (blocked by the parent)" : ""));
      RunOptions options;
      options.signalAfterInput = c.signal;
      options.blockSignals = blocked;
      // An unclosed sequence: the reader keeps waiting for its end.
      RunResult r = run("corvale_decode", hex("B5 91"), options);
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      std::string last = lastLine(r.err);
      if (c.exact) EXPECT_EQ(last, c.lastLine) << r.err;
      else EXPECT_TRUE(startsWith(last, c.lastLine)) << r.err;
    }
  }
}

// A background job started with SIGINT ignored keeps ignoring it and goes on
// to finish its input.
TEST(Driver, IgnoredInterruptStaysIgnored) {
  RunOptions options;
  options.signalAfterInput = SIGINT;
  options.ignoreSigint = true;
  RunResult r = run("corvale_decode", hex("B5 91"), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot read from stream\n");
}

// A reader that has gone away: the first write meets a closed pipe, whether it
// happens during the job or only at the final flush.
TEST(Driver, ClosedPipeEndsTheRun) {
  struct Case {
    const char* name;
    std::string program;
    std::string input;
  };
  const Case cases[] = {
      {"decode writes its line", programPath("corvale_decode"), hex("91")},
      {"small output, written at the final flush", CORVALE_FRAME_PROBE, "write\nabc"},
      {"large output, written while the job runs", CORVALE_FRAME_PROBE,
       "write\n" + std::string(300'000, 'z')},
  };
  // Whatever the parent did with SIGPIPE (ignored, as some runtimes leave it
  // for their children, or blocked), the closed pipe is reported as such.
  const struct {
    const char* name;
    bool ignored, blocked;
  } parents[] = {{"default", false, false}, {"ignored", true, false}, {"blocked", false, true}};
  for (const auto& c : cases) {
    for (const auto& parent : parents) {
      SCOPED_TRACE(std::string(c.name) + ", SIGPIPE " + parent.name + " by the parent");
      RunOptions options;
      options.argv0 = "corvale_decode";
      options.closeStdout = true;
      options.ignoreSigpipe = parent.ignored;
      options.blockSignals = parent.blocked;
      RunResult r = run(c.program, c.input, options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "SIGPIPE: Pipe closed.\n");
    }
  }
}

// A stack overflow that no guard caught still ends in a diagnostic: the
// handler has a stack of its own.
TEST(Driver, StackOverflowIsReported) {
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "SIGSEGV blocked by the parent" : "default mask");
    RunOptions options;
    options.blockSignals = blocked;
    RunResult r = probe("overflow\n", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(startsWith(lastLine(r.err), "SIGSEGV: ")) << r.err;
  }
}

}  // namespace
}  // namespace corvale::testing
