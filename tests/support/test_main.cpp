// The main of every unit-test program. The stack limit is a process-wide
// setting that the program's own main raises; the tests raise it the same
// way, so their walks go as deep as the program's.
#include <gtest/gtest.h>

#include "corvale/error.hpp"

int main(int argc, char** argv) {
  corvale::reserveStackForNesting();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
