#include <gtest/gtest.h>

#include "cli_harness.hpp"

namespace corvale::testing {
namespace {

TEST(Driver, UnknownNamesAreRejectedWithoutReadingInput) {
  struct Case {
    const char* argv0;
    const char* name;
  };
  const Case cases[] = {
      {"corvale", "corvale"},
      {"Corvale_decode", "Corvale_decode"},
      {"corvale_decode.exe", "corvale_decode.exe"},
      {"/usr/bin/corvale_decode/", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.argv0 = c.argv0;
    RunResult r = run(programPath("corvale"), "", options);
    EXPECT_EQ(r.status, 1) << c.argv0;
    EXPECT_EQ(r.err, std::string("no behavior defined for ") + c.name + "\n") << c.argv0;
    EXPECT_EQ(r.out, "") << c.argv0;
  }
}

}  // namespace
}  // namespace corvale::testing
