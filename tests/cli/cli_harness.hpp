// Runs the built program under one of its names with given bytes on stdin.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::testing {

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;
  std::string err;
  bool timedOut = false;  // killed by the harness after RunOptions::timeoutSeconds
};

// Runs `program` (a path, or a name looked up in the build's program folder
// when it holds no "/") with argv[0] set to `argv0` (defaults to the program
// as given) and `input` on standard input. `args` are the further arguments.
// With `stdoutPath` set, standard output goes to that file instead of being
// captured (for example "/dev/full").
// The child starts with SIGINT and SIGPIPE at their defaults and no signal
// blocked, whatever the test process does with them.
struct RunOptions {
  std::optional<std::string> argv0;
  std::vector<std::string> args;
  std::string stdoutPath;
  // The child starts with no standard output at all (descriptor 1 closed).
  bool noStdout = false;
  // Standard output is a pipe whose reader has already gone: the first write
  // the program makes to it meets a closed pipe.
  bool closeStdout = false;
  // When non-zero: once the program has taken all of `input` (which must not
  // be empty) out of its stdin pipe, this signal is sent to it while stdin
  // is still open, so it arrives while the program waits for more input;
  // stdin is closed right after.
  int signalAfterInput = 0;
  // When non-zero, the program's address space is limited to this many bytes.
  std::size_t addressSpaceLimit = 0;
  // When non-zero, the program starts with this soft stack limit in bytes
  // (the hard limit is left as it is), as after `ulimit -S -s`.
  std::size_t stackLimit = 0;
  // The stack limit above is the hard limit too, as after `ulimit -s`: the
  // program cannot raise it.
  bool hardStackLimit = false;
  // When non-zero, files the program writes may grow to this many bytes
  // (`ulimit -f`, in bytes); with `stdoutPath` naming a regular file.
  std::size_t fileSizeLimit = 0;
  // The child starts with SIGINT ignored, as a shell starts a background job.
  bool ignoreSigint = false;
  // The child starts with SIGPIPE ignored, as some runtimes start their children.
  bool ignoreSigpipe = false;
  // The child starts with the six handled signals blocked, as a parent that
  // blocks them in its own threads may leave them.
  bool blockSignals = false;
  // Standard input comes from this path, opened for reading, instead of a
  // pipe (`input` must then be empty); for example a directory.
  std::string stdinPath;
  // The child starts with no standard input at all (descriptor 0 closed).
  bool closeStdin = false;
  // The child starts with no argument vector at all (not even argument zero).
  bool noArguments = false;
  // The child's stdin and stdout pipes are non-blocking, as a parent may
  // leave them; with `pauseMs` the harness first waits that long before it
  // writes stdin, and again after the last input byte before it reads
  // stdout, so the child meets an empty and then a full pipe.
  bool nonBlocking = false;
  int pauseMs = 0;
  // A program still running after this long is killed with SIGKILL.
  int timeoutSeconds = 60;
};
RunResult run(std::string_view program, std::string_view input, const RunOptions& options = {});

// The path of a program name in the build's program folder.
std::string programPath(std::string_view name);

// Bytes from a hex text such as "B7 B1 01 61" (spaces optional).
std::string hex(std::string_view text);

}  // namespace corvale::testing
