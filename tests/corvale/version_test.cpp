#include "corvale/version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvale {
namespace {

// The header is generated at configure time; a stale copy, or a template that
// spells a part with the wrong variable, shows up as a mismatch with the
// version CMake configured the project with.
TEST(Version, AgreesWithTheProjectVersion) {
  EXPECT_EQ(kVersion, CORVALE_PROJECT_VERSION);
  EXPECT_EQ(std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                std::to_string(kVersionPatch),
            CORVALE_PROJECT_VERSION);
}

}  // namespace
}  // namespace corvale
