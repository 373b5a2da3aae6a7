// The driver's standard streams, as the jobs use them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "corvale/stream.hpp"

namespace corvale {

// All of standard input, up to its end; a read error raises
// "errno: N `text`".
std::string readStdin();

// The same bytes in a block that grew in place as it was read, so a large
// input is never held twice (see InputBlock).
InputBlock readStdinInPlace();

// A byte stream over standard input, for readers that pull incrementally.
ByteSource& stdinStream();

// The buffered byte stream over standard output. A write the system does not
// complete raises "cannot write to stream". The driver flushes it when the job
// returns and when it fails.
ByteSink& stdoutStream();

// The buffered byte stream over standard output for a job whose output is its
// text line, written piece by piece as a value is walked: like stdoutStream(),
// but a write the system does not complete raises "cannot write string to
// file". The driver flushes it on every path as it does stdoutStream(). A job
// writes through one of the two, not both: they keep separate buffers.
ByteSink& stdoutLineStream();

// Hands what the two streams over standard output hold to the system, in the
// order they were built, and drops any write error: after a failure the
// failure's own message is the one to report. A stream not yet built (or
// being built) is left alone, so this is safe at any point of the run,
// memory exhausted included.
void flushStdoutStreams() noexcept;

// Writes the bytes to standard error with write(2) alone, so it is safe in a
// signal handler and allocates nothing. Errors are ignored: standard error is
// the last place a failure could be reported.
void writeStderr(const char* data, std::size_t n) noexcept;
inline void writeStderr(std::string_view s) noexcept { writeStderr(s.data(), s.size()); }

// Writes text and "\n" to standard output (after anything buffered in
// stdoutStream() and stdoutLineStream()); a write the system does not complete raises
// "cannot write string to file".
void writeLine(std::string_view text);

}  // namespace corvale
