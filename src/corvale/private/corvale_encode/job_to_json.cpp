#include "corvale/private/corvale_encode/jobs.hpp"

#include "corvale/error.hpp"

namespace corvale {

void toJsonJob() { fail("corvale_to_json is not available in this build yet"); }

}  // namespace corvale
