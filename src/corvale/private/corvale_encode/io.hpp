// The driver's standard streams, as the jobs use them.
#pragma once

#include <string>
#include <string_view>

#include "corvale/stream.hpp"

namespace corvale {

// All of standard input, up to its end; a read error raises
// "errno: N `text`".
std::string readStdin();

// A byte stream over standard input, for readers that pull incrementally.
ByteSource& stdinStream();

// The buffered byte stream over standard output. A write the system does not
// complete raises "cannot write to stream". The driver flushes it when the job
// returns and when it fails.
ByteSink& stdoutStream();

// Writes text and "\n" to standard output (after anything buffered in
// stdoutStream()); a write the system does not complete raises
// "cannot write string to file".
void writeLine(std::string_view text);

}  // namespace corvale
