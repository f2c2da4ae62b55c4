#include "share/os.h"

#include <gtest/gtest.h>

#include "support/recording_os.h"

namespace {

TEST(Os, InstalledOsReplacesTheSystemOneUntilRemoved) {
    EXPECT_EQ(&strbank::os::current(), &strbank::os::system_os());
    {
        strbank::test::RecordingOs recording{strbank::test::Waits::forwarded};
        strbank::test::ScopedOs use{recording};
        EXPECT_EQ(&strbank::os::current(), &recording);
    }
    EXPECT_EQ(&strbank::os::current(), &strbank::os::system_os());
}

}  // namespace
