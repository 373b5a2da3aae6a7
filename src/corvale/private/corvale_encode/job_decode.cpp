#include "corvale/private/corvale_encode/jobs.hpp"

#include "corvale/error.hpp"

namespace corvale {

void decodeJob() { fail("corvale_decode is not available in this build yet"); }

}  // namespace corvale
