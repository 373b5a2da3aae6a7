// Runs the built program under one of its names with given bytes on stdin.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::testing {

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;
  std::string err;
};

// Runs `program` (a path, or a name looked up in the build's program folder
// when it holds no "/") with argv[0] set to `argv0` (defaults to the program
// as given) and `input` on standard input. `args` are the further arguments.
// With `stdoutPath` set, standard output goes to that file instead of being
// captured (for example "/dev/full").
struct RunOptions {
  std::optional<std::string> argv0;
  std::vector<std::string> args;
  std::string stdoutPath;
};
RunResult run(std::string_view program, std::string_view input, const RunOptions& options = {});

// The path of a program name in the build's program folder.
std::string programPath(std::string_view name);

// Bytes from a hex text such as "B7 B1 01 61" (spaces optional).
std::string hex(std::string_view text);

}  // namespace corvale::testing
