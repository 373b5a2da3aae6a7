#include "corvale/private/corvale_encode/io.hpp"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "corvale/internal/failure.hpp"

namespace corvale {

std::string readStdin() { return readAll(STDIN_FILENO); }

InputBlock readStdinInPlace() { return readAllInPlace(STDIN_FILENO); }

ByteSource& stdinStream() {
  static FdSource source(STDIN_FILENO);
  return source;
}

namespace {

// The two streams over standard output once each is whole. The out-of-memory
// stop may run while one is being built (its buffer is the allocation that
// failed), and asking for that one again there would re-enter its unfinished
// construction; so only the streams recorded here are flushed.
ByteSink* gBuiltStdout[2] = {nullptr, nullptr};

class StdoutSink : public FdSink {
 public:
  StdoutSink(std::string failureMessage, ByteSink*& built)
      : FdSink(STDOUT_FILENO, std::move(failureMessage)) {
    built = this;
  }
};

}  // namespace

ByteSink& stdoutStream() {
  static StdoutSink sink("cannot write to stream", gBuiltStdout[0]);
  return sink;
}

ByteSink& stdoutLineStream() {
  static StdoutSink sink("cannot write string to file", gBuiltStdout[1]);
  return sink;
}

void flushStdoutStreams() noexcept {
  for (ByteSink* sink : gBuiltStdout) {
    if (!sink) continue;
    try {
      sink->flush();
    } catch (...) {
    }
  }
}

void writeStderr(const char* data, std::size_t n) noexcept {
  while (n > 0) {
    ssize_t w = ::write(STDERR_FILENO, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void writeLine(std::string_view text) {
  stdoutStream().flush();
  stdoutLineStream().flush();
  // The text can be hundreds of megabytes: hand it to the system as it is,
  // with the newline as a second piece, instead of copying it into a buffer.
  static const char kNewline = '\n';
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()},
                    {const_cast<char*>(&kNewline), 1}};
  int first = 0;
  while (first < 2) {
    ssize_t w = ::writev(STDOUT_FILENO, parts + first, 2 - first);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard output can be a pipe left non-blocking by whoever shares
      // it: a full pipe means wait, not failure.
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&out, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (w <= 0) fail("cannot write string to file");
    auto done = static_cast<std::size_t>(w);
    while (first < 2 && done >= parts[first].iov_len) {
      done -= parts[first].iov_len;
      ++first;
    }
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
}

}  // namespace corvale
