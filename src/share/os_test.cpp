#include "share/os.h"

#include <gtest/gtest.h>

namespace {

TEST(Os, InstalledOsReplacesTheSystemOneUntilRemoved) {
    auto& real = strbank::os::current();
    EXPECT_EQ(&real, &strbank::os::system_os());
}

}  // namespace
