// Run once before the first input, by libFuzzer and by the replay main alike:
// the stack limit is the process's to raise, as the program's main does, so
// the targets walk as deep as the program.
#include "corvale/error.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvale::reserveStackForNesting();
  return 0;
}
