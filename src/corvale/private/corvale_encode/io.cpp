#include "corvale/private/corvale_encode/io.hpp"

#include <unistd.h>

#include <cerrno>

namespace corvale {

const KeptUntilExit* gKeptUntilExit = nullptr;

InputBlock& JobInput::held() {
  if (!held_) held_ = &keepUntilExit<InputBlock>(readAllInPlace(STDIN_FILENO));
  return *held_;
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

}  // namespace corvale
