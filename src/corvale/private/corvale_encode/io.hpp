// What the jobs take from the process: standard input, one way or the other,
// standard error, and a place for what is kept until the process exits.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string_view>
#include <utility>

#include "corvale/stream.hpp"

namespace corvale {

// Things kept until the process exits, chained from one root: exit gives all
// of them back at once, where taking a large value or tree apart node by node
// would only delay it, and the chain keeps them reachable, so a leak checker
// sees no leak. The root has external linkage: stores to it cannot be dropped
// as unread.
struct KeptUntilExit {
  const KeptUntilExit* next;
};
extern const KeptUntilExit* gKeptUntilExit;

// A T built from args, freed with the process (never before).
template <class T, class... Args>
T& keepUntilExit(Args&&... args) {
  struct Kept : KeptUntilExit {
    T value;
  };
  auto* kept = new Kept{{gKeptUntilExit}, T(std::forward<Args>(args)...)};
  gKeptUntilExit = kept;
  return kept->value;
}

// Standard input as a job takes it: held whole, or pulled by a reader as it
// goes. A job asks for one of the two.
class JobInput {
 public:
  JobInput() : source_(STDIN_FILENO) {}
  JobInput(const JobInput&) = delete;
  JobInput& operator=(const JobInput&) = delete;

  // All of it, read to its end on the first call, in a block that grew in
  // place as it was read (a large input is never held twice) and is kept
  // until the process exits. A read error raises "errno: N `text`".
  InputBlock& held();
  // A source over it, for a reader that pulls as it goes; read errors as
  // held().
  ByteSource& source() { return source_; }

 private:
  FdSource source_;
  InputBlock* held_ = nullptr;
};

// Writes the bytes to standard error with write(2) alone, so it is safe in a
// signal handler and allocates nothing. Errors are ignored: standard error is
// the last place a failure could be reported.
void writeStderr(const char* data, std::size_t n) noexcept;
inline void writeStderr(std::string_view s) noexcept { writeStderr(s.data(), s.size()); }

}  // namespace corvale
