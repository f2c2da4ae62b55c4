#include "share/open_retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "share/share.h"
#include "support/recording_os.h"
#include "support/share_fixture.h"

namespace strbank::share {
namespace {

using std::chrono::milliseconds;

class ChosenWait : public test::ShareTest {
  protected:
    // The pauses of one open of a held file with that wait, in order.
    std::vector<std::int64_t> pauses_of(milliseconds wait) {
        os.log.clear();
        os.hold_every_file();
        EXPECT_LT(open_shared("t.tbl", O_RDWR, S_IREAD | S_IWRITE, wait), 0);
        std::vector<std::int64_t> pauses;
        for (const std::string& call : os.log) {
            if (call.rfind("pause_us ", 0) == 0)
                pauses.push_back(std::stoll(call.substr(9)));
        }
        return pauses;
    }
};

// Each pause lies between half and the whole of a ceiling that doubles from
// first_backoff_us to 10 ms; the last is cut to what is left of the wait,
// so the pauses add up to the wait (this Os's pauses take no time).
TEST_F(ChosenWait, PausesBackOffFromMicrosecondsToTenMilliseconds) {
    const std::vector<std::int64_t> pauses = pauses_of(milliseconds(1000));
    ASSERT_GT(pauses.size(), 100u);
    std::int64_t ceiling = first_backoff_us, sum = 0;
    for (std::size_t k = 0; k + 1 < pauses.size(); ++k) {
        EXPECT_GE(pauses[k], ceiling / 2) << "pause " << k;
        EXPECT_LE(pauses[k], ceiling) << "pause " << k;
        ceiling = std::min(2 * ceiling, last_backoff_us);
        sum += pauses[k];
    }
    EXPECT_LE(pauses.back(), last_backoff_us);
    sum += pauses.back();
    EXPECT_LE(sum, 1'000'000);
    EXPECT_GT(sum, 990'000) << "the last attempt comes at the end of the wait";
    EXPECT_EQ(os.open_calls, static_cast<int>(pauses.size()) + 1);
    EXPECT_EQ(os.pause_calls, 0) << "no pause of the slot interface";
    EXPECT_EQ(os.idle_calls, 0);
}

// The pauses at the ceiling are drawn, not the same: waiters that started
// together do not retry in step.
TEST_F(ChosenWait, PausesAtTheCeilingAreSpreadOverItsUpperHalf) {
    std::vector<std::int64_t> pauses = pauses_of(milliseconds(1000));
    pauses.erase(pauses.begin(), pauses.begin() + 12);  // past the doubling
    pauses.pop_back();                                  // cut to the end of the wait
    ASSERT_GT(pauses.size(), 50u);
    const auto [low, high] = std::minmax_element(pauses.begin(), pauses.end());
    EXPECT_LT(*low, last_backoff_us * 6 / 10);
    EXPECT_GT(*high, last_backoff_us * 9 / 10);
}

TEST_F(ChosenWait, AHoldThatEndsIsTriedAgainWithinMicroseconds) {
    int refusals = 3;
    os.on_open = [&](const os::OpenRequest&) {
        if (refusals-- > 0)
            return os::OpenResult{-1, os::OpenStatus::access_denied, EBUSY};
        return os::OpenResult{7, os::OpenStatus::ok};
    };
    os.on_exists = [](const char*) { return true; };
    EXPECT_EQ(open_shared("t.tbl", O_RDONLY, S_IREAD, milliseconds(500)), 7);
    EXPECT_EQ(os.open_calls, 4);
    EXPECT_EQ(os.pause_us_calls, 3);
    EXPECT_LE(os.paused_us, first_backoff_us * (1 + 2 + 4));
}

// On the system's own pauses, which may wake early on no platform.
TEST(ChosenWaitOnTheSystem, LastsAtLeastItsLength) {
    test::RecordingOs real{test::Waits::forwarded};
    real.hold_every_file();
    test::ScopedOs use{real};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LT(open_shared("t.tbl", O_RDWR, S_IREAD | S_IWRITE, milliseconds(100)), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(100));
    EXPECT_TRUE(last_open_failure().held);
}

}  // namespace
}  // namespace strbank::share
