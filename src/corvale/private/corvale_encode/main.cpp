// The multi-call driver: the program name picks the job; every failure becomes
// one line on standard error and status 1, and so does each program-wide stop
// (nesting bound, exhausted memory, the handled signals).
#include <signal.h>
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

// --- exhausted memory ------------------------------------------------------

bool gInNewHandler = false;

// Called by operator new when memory cannot be had. Bytes already buffered
// for standard output are handed over first (a failing flush allocates its
// message, which lands back here and ends the run at once).
void onOutOfMemory() {
  if (!gInNewHandler) {
    gInNewHandler = true;
    corvale::flushStdoutStreams();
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

// --- the jobs --------------------------------------------------------------

struct Job {
  std::string_view name;
  void (*run)();
};

// Tried in this order, by exact comparison.
constexpr Job kJobs[] = {
    {"corvale_encode", corvale::encodeJob},
    {"corvale_decode", corvale::decodeJob},
    {"corvale_from_json", corvale::fromJsonJob},
    {"corvale_to_json", corvale::toJsonJob},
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

  // Built before the job runs, so that memory for their buffers is had (or
  // found missing) here and not in the middle of a job's first write.
  corvale::stdoutStream();
  corvale::stdoutLineStream();

  try {
    job->run();
    // A write error can show only here (a small output to a full disk), and
    // it must not end in success.
    corvale::stdoutStream().flush();
    corvale::stdoutLineStream().flush();
  } catch (const corvale::NestingStop& stop) {
    corvale::flushStdoutStreams();
    reportLine(stop.what());
    return 1;
  } catch (const std::bad_alloc&) {
    corvale::flushStdoutStreams();
    writeStderr(kOutOfMemory);
    return 1;
  } catch (const std::exception& e) {
    corvale::flushStdoutStreams();
    reportLine(e.what());
    return 1;
  } catch (...) {
    corvale::flushStdoutStreams();
    reportLine(kUnknownFailure);
    return 1;
  }
  return 0;
}
