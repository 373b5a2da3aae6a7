#include "cli_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include "support/hex.hpp"

namespace corvale::testing {

std::string programPath(std::string_view name) {
  return std::string(CORVALE_BIN_DIR) + "/" + std::string(name);
}

std::string hex(std::string_view text) { return test::bytesFromHex(text); }

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

RunResult run(std::string_view program, std::string_view input, const RunOptions& options) {
  if (options.signalAfterInput != 0 && input.empty())
    throw std::invalid_argument("signalAfterInput needs input to see the program read it");
  if ((!options.stdinPath.empty() || options.closeStdin) && !input.empty())
    throw std::invalid_argument("input goes through the stdin pipe, which stdinPath and closeStdin replace");
  // A test process started without stdin (as CI may do) would get its pipes
  // on fds 0 to 2, which the child's dup2 calls then clobber.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0) check(open("/dev/null", O_RDWR) == fd, "open /dev/null");
  std::string path = program.find('/') == std::string_view::npos ? programPath(program)
                                                                  : std::string(program);
  std::string argv0 = options.argv0 ? *options.argv0 : std::string(program);
  int in[2], out[2], err[2];
  check(pipe(in) == 0 && pipe(out) == 0 && pipe(err) == 0, "pipe");
  // Closed before the fork, so no process ever reads the child's stdout.
  if (options.closeStdout) close(out[0]);
  pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    signal(SIGINT, options.ignoreSigint ? SIG_IGN : SIG_DFL);
    sigset_t mask;
    sigemptyset(&mask);
    if (options.blockSignals)
      for (int s : {SIGINT, SIGPIPE, SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS}) sigaddset(&mask, s);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (options.addressSpaceLimit) {
      rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.stackLimit) {
      rlimit limit{};
      if (getrlimit(RLIMIT_STACK, &limit) != 0) _exit(126);
      limit.rlim_cur = options.stackLimit;
      if (options.hardStackLimit) limit.rlim_max = options.stackLimit;
      if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(126);
    }
    if (options.fileSizeLimit) {
      rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.closeStdin) {
      close(0);
    } else if (!options.stdinPath.empty()) {
      int fd = open(options.stdinPath.c_str(), O_RDONLY);
      if (fd < 0) _exit(127);
      dup2(fd, 0);
      close(fd);
    } else {
      dup2(in[0], 0);
    }
    if (options.noStdout) {
      close(1);
    } else if (options.stdoutPath.empty()) {
      dup2(out[1], 1);
    } else {
      int fd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(127);
      dup2(fd, 1);
      close(fd);
    }
    dup2(err[1], 2);
    if (options.nonBlocking) {
      fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
      if (options.stdoutPath.empty()) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    }
    for (int fd : {in[0], in[1], out[1], err[0], err[1]}) close(fd);
    if (!options.closeStdout) close(out[0]);
    std::vector<char*> argv;
    if (!options.noArguments) {
      argv.push_back(const_cast<char*>(argv0.c_str()));
      for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The child may stop reading early (a failure, or a reader that ignores
  // trailing bytes): a write to its closed stdin must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  auto msUntil = [](Clock::time_point t, Clock::time_point now) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count()) + 1;
  };
  RunResult result;
  std::size_t sent = 0;
  int inFd = in[1];
  // Non-blocking, so that a child busy writing a full stdout pipe never
  // leaves the harness stuck in a write to its stdin.
  fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
  bool sending = !input.empty();
  bool signalPending = options.signalAfterInput != 0;
  if (!sending) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = !options.closeStdout, errOpen = true;
  const auto pause = std::chrono::milliseconds(options.pauseMs);
  auto readOutFrom = Clock::time_point::min();
  if (options.pauseMs) {
    std::this_thread::sleep_for(pause);
    readOutFrom = sending ? Clock::time_point::max() : Clock::now() + pause;
  }
  while (outOpen || errOpen || sending) {
    auto now = Clock::now();
    if (now >= deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    int waitMs = msUntil(deadline, now);
    if (!sending && signalPending) {
      // The child has read everything once the pipe is empty; by then it
      // runs its own code, with its handlers in place.
      int queued = 0;
      check(ioctl(inFd, FIONREAD, &queued) == 0, "ioctl");
      if (queued == 0) {
        kill(pid, options.signalAfterInput);
        signalPending = false;
        // The handler runs before the child can return from a read and see
        // the end of input, so closing now cannot beat the signal.
        close(inFd);
        inFd = -1;
      } else {
        waitMs = std::min(waitMs, 2);
      }
    }
    bool readOut = outOpen && now >= readOutFrom;
    if (outOpen && !readOut && readOutFrom != Clock::time_point::max())
      waitMs = std::min(waitMs, msUntil(readOutFrom, now));
    pollfd fds[3];
    int n = 0;
    if (readOut) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (sending) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), waitMs) < 0) {
      if (errno == EINTR) continue;
      check(false, "poll");
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (sending && fds[i].fd == inFd) {
        ssize_t w = ::write(inFd, input.data() + sent, input.size() - sent);
        if (w > 0) sent += static_cast<std::size_t>(w);
        bool failed = w < 0 && errno != EAGAIN && errno != EINTR;
        if (failed || sent == input.size()) {
          sending = false;
          if (options.pauseMs) readOutFrom = Clock::now() + pause;
          // A child that stopped reading cannot be caught waiting for input.
          if (failed) signalPending = false;
          if (!signalPending) {
            close(inFd);
            inFd = -1;
          }
        }
        continue;
      }
      char buf[65536];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (fds[i].fd == out[0]) outOpen = false;
        else errOpen = false;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (!options.closeStdout) close(out[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace corvale::testing
