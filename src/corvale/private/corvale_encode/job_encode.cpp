#include "corvale/private/corvale_encode/jobs.hpp"

#include "corvale/error.hpp"

namespace corvale {

void encodeJob() { fail("corvale_encode is not available in this build yet"); }

}  // namespace corvale
