// The four jobs. Each reads standard input, writes standard output and raises
// on failure; the driver owns the trap, the streams' flushing and the status.
#pragma once

namespace corvale {

void encodeJob();    // text syntax in, binary out
void decodeJob();    // binary in, text syntax and "\n" out
void fromJsonJob();  // JSON in, binary out
void toJsonJob();    // binary in, compact JSON and "\n" out

}  // namespace corvale
