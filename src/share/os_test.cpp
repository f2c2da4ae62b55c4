#include "share/os.h"

#include <gtest/gtest.h>

#include "share/forwarding_os.h"
#include "support/recording_os.h"

namespace {

using strbank::test::RecordingOs;
using strbank::test::Waits;

TEST(Os, InstalledOsReplacesTheSystemOneUntilRemoved) {
    EXPECT_EQ(&strbank::os::current(), &strbank::os::system_os());
    {
        RecordingOs recording{Waits::forwarded};
        strbank::test::ScopedOs use{recording};
        EXPECT_EQ(&strbank::os::current(), &recording);
    }
    EXPECT_EQ(&strbank::os::current(), &strbank::os::system_os());
}

// Counts the waits that reach it instead of waiting.
struct WaitCounter : strbank::os::ForwardingOs {
    int pauses = 0, idles = 0, keys = 0;
    void pause_ms(int) override { ++pauses; }
    void idle() override { ++idles; }
    int read_key() override {
        ++keys;
        return 'k';
    }
};

// A recorder logs the waits either way; only a test that asks for it keeps
// them from the Os underneath.
TEST(Os, RecordingOsPassesWaitsOnUnlessTheTestSkipsThem) {
    for (Waits waits : {Waits::forwarded, Waits::skipped}) {
        const bool forwarded = waits == Waits::forwarded;
        SCOPED_TRACE(forwarded ? "forwarded" : "skipped");
        WaitCounter inner;
        RecordingOs os{waits, inner};
        os.keys = {'y'};
        os.pause_ms(10);
        os.idle();
        EXPECT_EQ(os.read_key(), forwarded ? 'k' : 'y');
        EXPECT_EQ(os.log, (std::vector<std::string>{"pause 10", "idle", "key"}));
        EXPECT_EQ(inner.pauses + inner.idles + inner.keys, forwarded ? 3 : 0);
    }
}

}  // namespace
