// The four jobs, all of one shape: each takes standard input as it needs it,
// writes its output to the sink over standard output and raises on failure.
// The driver owns the trap, the sink (and so the write messages), the flush
// on every path and the status.
#pragma once

#include "corvale/private/corvale_encode/io.hpp"
#include "corvale/stream.hpp"

namespace corvale {

// How a job that returns ended: with its output written, or (to_json) with
// a value that has no JSON form, for which the driver reports its own
// message and nothing was written.
enum class JobEnd { written, noJsonForm };

JobEnd encodeJob(JobInput& in, ByteSink& out);    // text syntax in, binary out
JobEnd decodeJob(JobInput& in, ByteSink& out);    // binary in, text syntax and "\n" out
JobEnd fromJsonJob(JobInput& in, ByteSink& out);  // JSON in, binary out
JobEnd toJsonJob(JobInput& in, ByteSink& out);    // binary in, compact JSON and "\n" out

}  // namespace corvale
