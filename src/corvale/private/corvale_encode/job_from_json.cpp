#include "corvale/private/corvale_encode/jobs.hpp"

#include "corvale/error.hpp"

namespace corvale {

void fromJsonJob() { fail("corvale_from_json is not available in this build yet"); }

}  // namespace corvale
