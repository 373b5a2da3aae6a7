// The multi-call driver: the program name picks the job; every failure becomes
// one line on standard error and status 1, and so does each program-wide stop
// (nesting bound, exhausted memory, the handled signals).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "corvale/error.hpp"
#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/private/corvale_encode/jobs.hpp"

namespace {

using corvale::writeStderr;

constexpr std::string_view kNoBehavior = "no behavior defined for ";
constexpr std::string_view kNotConvertible = "Corvale not convertable to JSON\n";
constexpr std::string_view kNoProgramName = "no program name: cannot choose a job";
constexpr std::string_view kOutOfMemory = "out of memory\n";
constexpr std::string_view kUnknownFailure = "failure of unknown kind";

// A message line: the text up to its first zero byte, then "\n" (even when the
// text already ends with one).
void reportLine(std::string_view message) {
  std::string line(message.substr(0, message.find('\0')));
  line += '\n';
  writeStderr(line);
}

// --- standard output ---------------------------------------------------------

// The sink over standard output once it is whole. The out-of-memory stop may
// run while it is being built (its buffer is the allocation that failed), and
// must not flush a sink half made or already gone; so only the sink recorded
// here is flushed.
corvale::ByteSink* gStdout = nullptr;

class StdoutSink : public corvale::FdSink {
 public:
  explicit StdoutSink(std::string_view writeFailure)
      : FdSink(STDOUT_FILENO, std::string(writeFailure)) {
    gStdout = this;
  }
  ~StdoutSink() noexcept override { gStdout = nullptr; }
};

// Hands what standard output holds to the system and drops a write error:
// after a failure the failure's own message is the one to report.
void flushAfterFailure() noexcept {
  if (!gStdout) return;
  try {
    gStdout->flush();
  } catch (...) {
  }
}

// --- exhausted memory ------------------------------------------------------

bool gInNewHandler = false;

// Called by operator new when memory cannot be had. Bytes already buffered
// for standard output are handed over first (a failing flush allocates its
// message, which lands back here and ends the run at once).
void onOutOfMemory() {
  if (!gInNewHandler) {
    gInNewHandler = true;
    flushAfterFailure();
  }
  writeStderr(kOutOfMemory);
  _exit(1);
}

// --- signals ---------------------------------------------------------------

struct HandledSignal {
  int number;
  const char* line;  // the last line of the diagnostic, "\n" included
};

const HandledSignal kSignals[] = {
    {SIGINT, "SIGINT: Interrupted by Ctrl-C.\n"},
    {SIGPIPE, "SIGPIPE: Pipe closed.\n"},
    {SIGSEGV, "SIGSEGV: Invalid memory access (or the stack ran out).\n"},
    {SIGABRT, "SIGABRT: Aborted.\n"},
    {SIGFPE, "SIGFPE: Arithmetic fault.\n"},
    {SIGILL, "SIGILL: Illegal instruction.\n"},
    // Standard input is mapped when it is a regular file: a file cut short
    // by someone else while the job reads it loses pages under the reader.
    {SIGBUS, "SIGBUS: Bus error (the input file was cut short while it was read).\n"},
};

// Nothing buffered is flushed here: the buffer may be half-updated at the
// moment the signal lands, and only write(2) and _exit(2) are safe.
extern "C" void onSignal(int number) {
  for (const auto& s : kSignals)
    if (s.number == number) {
      writeStderr(s.line, std::strlen(s.line));
      break;
    }
  _exit(1);
}

// A stack overflow raises SIGSEGV with no stack left for the handler, so the
// handlers run on a stack of their own.
alignas(16) char gSignalStack[64 * 1024];

void installSignalHandlers() {
  stack_t alt{};
  alt.ss_sp = gSignalStack;
  alt.ss_size = sizeof gSignalStack;
  sigaltstack(&alt, nullptr);

  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_ONSTACK;
  sigfillset(&action.sa_mask);  // one diagnostic, not two interleaved
  for (const auto& s : kSignals) {
    // A shell starts background jobs with SIGINT ignored so that Ctrl-C
    // reaches only the foreground; keep that choice.
    if (s.number == SIGINT) {
      struct sigaction old {};
      if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    }
    sigaction(s.number, &action, nullptr);
  }
  // A write past a file-size limit (ulimit -f) would kill the run with
  // partial output and no message; ignored, it fails as every other write
  // error does, with the stream's message and status 1.
  signal(SIGXFSZ, SIG_IGN);
  // A blocked mask survives exec. Blocked, a stack overflow or a fault kills
  // the process with no diagnostic, and a closed pipe shows up as a plain
  // write error; so the handled signals are let through whatever the parent
  // left blocked.
  sigset_t handled;
  sigemptyset(&handled);
  for (const auto& s : kSignals) sigaddset(&handled, s.number);
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

// --- pipes -----------------------------------------------------------------

// Each job holds its whole input before it writes, so two of them in a
// pipeline take turns: the whole output crosses the pipe while the writer
// waits, in pieces as large as the pipe's buffer, each a wake-up of the
// other side. A larger buffer (as large as an unprivileged process may ask
// for by default) makes those pieces fewer. Either end may set it; where the
// system refuses, the pipe stays as it was.
void widenPipe(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
#ifdef F_SETPIPE_SZ
  constexpr int kPipeBuffer = 1 << 20;
  if (fcntl(fd, F_GETPIPE_SZ) < kPipeBuffer) fcntl(fd, F_SETPIPE_SZ, kPipeBuffer);
#endif
}

// --- the jobs --------------------------------------------------------------

struct Job {
  std::string_view name;
  // What a write to standard output that the system does not complete fails
  // with: the binary jobs write a stream, the text jobs a line.
  std::string_view writeFailure;
  corvale::JobEnd (*run)(corvale::JobInput& in, corvale::ByteSink& out);
};

constexpr std::string_view kCannotWriteStream = "cannot write to stream";
constexpr std::string_view kCannotWriteLine = "cannot write string to file";

// Tried in this order, by exact comparison.
constexpr Job kJobs[] = {
    {"corvale_encode", kCannotWriteStream, corvale::encodeJob},
    {"corvale_decode", kCannotWriteLine, corvale::decodeJob},
    {"corvale_from_json", kCannotWriteStream, corvale::fromJsonJob},
    {"corvale_to_json", kCannotWriteLine, corvale::toJsonJob},
};

// The last component of argument zero; "/" is the only separator.
std::string_view programName(std::string_view arg0) {
  auto slash = arg0.rfind('/');
  return slash == std::string_view::npos ? arg0 : arg0.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  installSignalHandlers();
  corvale::reserveStackForNesting();
  std::set_new_handler(onOutOfMemory);

  if (argc < 1 || argv[0] == nullptr) {
    reportLine(kNoProgramName);
    return 1;
  }
  std::string_view name = programName(argv[0]);
  const Job* job = nullptr;
  for (const auto& j : kJobs)
    if (name == j.name) {
      job = &j;
      break;
    }
  if (!job) {
    reportLine(std::string(kNoBehavior) + std::string(name));
    return 1;
  }

  widenPipe(STDIN_FILENO);
  widenPipe(STDOUT_FILENO);

  // Built before the job runs, so that memory for its buffer is had (or
  // found missing) here and not in the middle of the job's first write.
  StdoutSink out(job->writeFailure);
  corvale::JobInput in;

  corvale::JobEnd end = corvale::JobEnd::written;
  try {
    end = job->run(in, out);
    // A write error can show only here (a small output to a full disk), and
    // it must not end in success.
    out.flush();
  } catch (const corvale::NestingStop& stop) {
    flushAfterFailure();
    reportLine(stop.what());
    return 1;
  } catch (const std::bad_alloc&) {
    flushAfterFailure();
    writeStderr(kOutOfMemory);
    return 1;
  } catch (const std::exception& e) {
    flushAfterFailure();
    reportLine(e.what());
    return 1;
  } catch (...) {
    flushAfterFailure();
    reportLine(kUnknownFailure);
    return 1;
  }
  // Not a failure of the run's machinery: the job's own report, written
  // directly rather than through the trap.
  if (end == corvale::JobEnd::noJsonForm) {
    writeStderr(kNotConvertible);
    return 1;
  }
  return 0;
}
