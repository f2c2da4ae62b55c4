/*
 * Checks share_check against scripted system versions and share statuses. The refusing paths end
 * the process, so they run as death tests in a child, where exit code 10 and the whole message are
 * matched; the accepting path runs in this process with captured output. One last test asks the
 * real system instead of a scripted one.
 */
#include "share/share.h"

#include <gtest/gtest.h>

#include <cstdio>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "support/recording_os.h"
#include "support/share_fixture.h"

namespace {

using strbank::test::RecordingOs;
using strbank::test::ScopedOs;
using strbank::test::Waits;

// Death tests see the child's standard error; the messages go to standard
// output, so the dying child sends one to the other.
void share_check_to_stderr() {
    // Flushed before the redirection, so that text already buffered does not land in the stream
    // the anchored patterns match.
    std::fflush(stdout);
#ifdef _WIN32
    _dup2(_fileno(stderr), _fileno(stdout));
#else
    dup2(fileno(stderr), fileno(stdout));
#endif
    share_check();
}

using ShareCheckTest = strbank::test::ShareTest;

TEST_F(ShareCheckTest, OldSystemVersionEndsTheProgramBeforeAskingForShare) {
    os.version = 2;
    os.share = 0x01;  // would give another message if it were asked
    EXPECT_EXIT(share_check_to_stderr(), testing::ExitedWithCode(10),
                "^\r\nIncorrect DOS version\\.\r\n$");
}

TEST_F(ShareCheckTest, EachShareStatusButInstalledEndsTheProgram) {
    struct Case {
        std::uint8_t status;
        const char* message;
    };
    // The two unexpected statuses are printed as unsigned decimals: 0x42 as 66, 0xFE as 254. Each
    // pattern is anchored at both ends, so extra output would fail the case.
    const Case cases[] = {
        {0x01, "^\r\nShare can not be loaded\\.\r\n$"},
        {0x00, "^\r\nShare should be INSTALLED in your config\\.sys\\.\r\n$"},
        {0x42, "^\r\nUnexpected result from SHARE TEST 66\\.\r\n$"},
        {0xFE, "^\r\nUnexpected result from SHARE TEST 254\\.\r\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.status});
        os.share = c.status;
        EXPECT_EXIT(share_check_to_stderr(), testing::ExitedWithCode(10), c.message);
    }
}

TEST_F(ShareCheckTest, InstalledShareReturnsQuietlyAtLevelZero) {
    os.share = 0xFF;
    testing::internal::CaptureStdout();
    share_check();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(os.key_calls, 0);
}

TEST_F(ShareCheckTest, InstalledShareIsConfirmedWhenTracing) {
    os.share = 0xFF;
    // A negative level confirms like a positive one but stays below the key wait, which needs a
    // level above 3.
    trace_level = -1;
    testing::internal::CaptureStdout();
    share_check();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\rShare is loaded.\r");
    EXPECT_EQ(os.key_calls, 0);
}

TEST_F(ShareCheckTest, KeyWaitAboveLevelThreeIgnoresNoPause) {
    os.share = 0xFF;
    trace_level = 4;
    no_pause = 1;
    testing::internal::CaptureStdout();
    share_check();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(os.key_calls, 1);
}

TEST(ShareCheck, SharingWorksOnThisSystem) {
    EXPECT_EQ(strbank::os::system_os().share_status(), 0xFF);
    share_check();  // returns
}

}  // namespace
