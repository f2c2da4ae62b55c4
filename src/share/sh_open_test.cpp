/*
 * Drives sh_open and its neighbours against a recording OS that counts and logs the calls made on
 * it. A test scripts the answers through os.on_open and os.on_exists, makes the call, then checks
 * the counters, the decoded requests in os.opens or the captured standard output. This pins the
 * retry schedule, the text printed at each trace level, and the sharing mode and creation flags
 * derived from access and pmode. trace_level and no_pause are process-wide, so they must be set
 * before the open they are to affect. The last test covers the shortened file name used in
 * messages and needs no OS.
 */
#include "share/share.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "share/message_name.h"
#include "support/recording_os.h"
#include "support/share_fixture.h"
#include "support/temp_dir.h"

namespace {

using strbank::os::OpenRequest;
using strbank::os::OpenResult;
using strbank::os::OpenStatus;
using strbank::test::RecordingOs;
using strbank::test::ScopedOs;
using strbank::test::Waits;

// The default path names nothing these tests create, so most of them script the OS's answers;
// those that need a real path take one from a TempDir.
class ShOpenTest : public strbank::test::ShareTest {
  protected:
    // Makes every open succeed with this handle, for tests that care about the request or the
    // trace text rather than about retries. The handle is captured by value, so the callback stays
    // valid after this returns.
    void open_gives(int handle) {
        os.on_open = [handle](const OpenRequest&) { return OpenResult{handle, OpenStatus::ok}; };
    }

    // Runs one sh_open at the given trace level and returns what it printed. The level has to be
    // set first because sh_open reads the global; it is left at that value afterwards. The handle
    // goes out through the optional pointer, so callers that only compare text can omit it.
    std::string output_of(std::int16_t level, std::uint16_t access, std::uint16_t pmode,
                          std::int16_t* handle = nullptr) {
        trace_level = level;
        ::testing::internal::CaptureStdout();
        std::int16_t h = sh_open(path, access, pmode);
        std::string out = ::testing::internal::GetCapturedStdout();
        if (handle)
            *handle = h;
        return out;
    }

    // A plain pointer, so a test may aim it at its own string, which must then outlive the calls.
    // Trace lines show this path in full, while the waiting and busy messages show just
    // strings.tbl.
    const char* path = "dir/sub/strings.tbl";
};

TEST_F(ShOpenTest, HeldFileCosts101AttemptsWith51PausesAnd49IdleCalls) {
    os.hold_every_file();
    std::int16_t handle = 0;
    std::string out = output_of(0, O_RDWR, S_IREAD | S_IWRITE, &handle);

    EXPECT_LT(handle, 0);
    // 101 attempts have 100 waits between them: 51 pauses and 49 idle calls. At 10 ms a pause that
    // makes the 510 ms below.
    EXPECT_EQ(os.open_calls, 101);
    EXPECT_EQ(os.pause_calls, 51);
    EXPECT_EQ(os.paused_ms, 510);
    EXPECT_EQ(os.idle_calls, 49);
    EXPECT_EQ(out, "");  // trace level 0 prints nothing, whatever happens

    // The first refusal asks whether the file is there at all and pauses
    // once; then 99 more attempts, the waits before them pause, idle, pause,
    // idle, ... : 49 rounds of the two, and a last pause.
    const std::string open = "open dir/sub/strings.tbl";
    // Two opens here, 98 in the rounds and one at the end add up to the 101 counted above.
    std::vector<std::string> expected = {open, "exists dir/sub/strings.tbl", "pause 10", open};
    for (int round = 0; round < 49; ++round)
        expected.insert(expected.end(), {"pause 10", open, "idle", open});
    expected.insert(expected.end(), {"pause 10", open});
    EXPECT_EQ(os.log, expected);
}

TEST_F(ShOpenTest, MissingFileIsTriedOnceWithoutPauseOrBusyMessage) {
    strbank::test::TempDir dir;
    std::string missing = dir.file("missing.tbl");
    path = missing.c_str();
    std::int16_t handle = 0;
    // Level 1 matters here: at level 0 the empty output would hold even if the open had been
    // retried and reported busy.
    std::string out = output_of(1, O_RDONLY | O_BINARY, S_IREAD, &handle);

    EXPECT_LT(handle, 0);
    EXPECT_EQ(os.open_calls, 1);
    EXPECT_EQ(os.pause_calls, 0);
    EXPECT_EQ(os.idle_calls, 0);
    EXPECT_EQ(out, "");
}

TEST_F(ShOpenTest, FailureOtherThanAccessDeniedEndsTheRetriesAfterOnePause) {
    int attempts = 0;
    os.on_open = [&attempts](const OpenRequest&) {
        ++attempts;
        // The first refusal looks like a sharing conflict and the second does not, so the loop has
        // to stop after attempt two instead of using up its 101.
        return OpenResult{-1, attempts == 1 ? OpenStatus::access_denied : OpenStatus::other};
    };
    os.on_exists = [](const char*) { return true; };
    std::int16_t handle = 0;
    std::string out = output_of(1, O_RDWR, S_IREAD | S_IWRITE, &handle);

    EXPECT_LT(handle, 0);
    EXPECT_EQ(os.open_calls, 2);
    EXPECT_EQ(os.pause_calls, 1);
    // The busy message appears without any countdown line, because the second attempt is made
    // before the countdown starts.
    EXPECT_EQ(out, "\rThe file strings.tbl is busy.  Try again later.\r\n");
}

// The kind of the first failure does not matter as long as the file exists: even a status other
// than access_denied is followed by one pause and a second attempt, which succeeds here with
// handle 9.
TEST_F(ShOpenTest, FirstFailureOfAnyKindEarnsOneMoreAttempt) {
    int attempts = 0;
    os.on_open = [&attempts](const OpenRequest&) {
        ++attempts;
        return attempts == 1 ? OpenResult{-1, OpenStatus::other} : OpenResult{9, OpenStatus::ok};
    };
    os.on_exists = [](const char*) { return true; };

    EXPECT_EQ(sh_open(path, O_RDONLY, S_IREAD), 9);
    EXPECT_EQ(os.open_calls, 2);
    EXPECT_EQ(os.pause_calls, 1);
}

TEST_F(ShOpenTest, OpenThatSucceedsLaterStopsRetrying) {
    int attempts = 0;
    os.on_open = [&attempts](const OpenRequest&) {
        ++attempts;
        return attempts < 6 ? OpenResult{-1, OpenStatus::access_denied}
                            : OpenResult{5, OpenStatus::ok};
    };
    os.on_exists = [](const char*) { return true; };
    std::int16_t handle = 0;
    std::string out = output_of(1, O_RDWR, S_IREAD | S_IWRITE, &handle);

    EXPECT_EQ(handle, 5);
    EXPECT_EQ(os.open_calls, 6);
    EXPECT_EQ(out,
              "\rWaiting to access strings.tbl 99.  \r\rWaiting to access strings.tbl 98.  \r"
              "\rWaiting to access strings.tbl 97.  \r\rWaiting to access strings.tbl 96.  \r");
}

TEST_F(ShOpenTest, CountdownRunsFrom99To1ThenTheBusyMessage) {
    std::string expected;
    // 99 lines for 101 attempts, since the first two print nothing.
    for (int n = 99; n >= 1; --n)
        expected += "\rWaiting to access strings.tbl " + std::to_string(n) + ".  \r";
    expected += "\rThe file strings.tbl is busy.  Try again later.\r\n";

    os.hold_every_file();
    // A negative level must print the same as level 1: the waiting texts depend on the level being
    // non-zero, not on it being positive.
    for (std::int16_t level : {std::int16_t{1}, std::int16_t{-1}}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(output_of(level, O_RDWR, S_IREAD | S_IWRITE), expected);
    }
}

TEST_F(ShOpenTest, TraceLinesDependOnTheLevel) {
    struct Case {
        std::int16_t level;
        int handle;
        const char* expected;
    };
    // 32772 is 0x8004, O_BINARY | O_RDWR: the trace shows the caller's flags, before the sharing
    // bits are merged in. Level -3 prints nothing because trace lines need a level above 1, and a
    // successful first attempt has no waiting text.
    const Case cases[] = {
        {0, 7, ""},
        {1, 7, ""},
        {-3, 7, ""},
        {2, 7, "\rsh_open dir/sub/strings.tbl, access=32772, handle=7.\r\n"},
        {3, 7,
         "\rsh_open dir/sub/strings.tbl, access=32772.\r\n"
         "\rsh_open dir/sub/strings.tbl, access=32772, handle=7.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        open_gives(c.handle);
        EXPECT_EQ(output_of(c.level, O_RDWR | O_BINARY, S_IREAD | S_IWRITE), c.expected);
    }
}

TEST_F(ShOpenTest, TraceLineShowsTheNegativeResultOfAFailedOpen) {
    os.on_open = [](const OpenRequest&) { return OpenResult{-1, OpenStatus::other}; };
    // Reporting the file as absent ends the open after one attempt, so no countdown or busy text
    // mixes with the trace line.
    os.on_exists = [](const char*) { return false; };
    EXPECT_EQ(output_of(2, O_RDONLY, S_IREAD),
              "\rsh_open dir/sub/strings.tbl, access=1, handle=-1.\r\n");
}

TEST_F(ShOpenTest, WaitsForAKeyAboveLevelThreeUnlessNoPause) {
    struct Case {
        std::int16_t level, no_pause;
        int keys;
    };
    // Level 3 is the last one without a key wait, level 4 the first with it, and a non-zero
    // no_pause cancels it.
    const Case cases[] = {{3, 0, 0}, {4, 0, 1}, {4, 1, 0}, {7, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << "/" << c.no_pause);
        // A fresh OS for each case starts key_calls at zero. It is declared before the ScopedOs
        // that refers to it, so it is destroyed after it.
        RecordingOs local{Waits::skipped};
        ScopedOs use{local};
        local.on_open = [](const OpenRequest&) { return OpenResult{4, OpenStatus::ok}; };
        no_pause = c.no_pause;
        output_of(c.level, O_RDONLY, S_IREAD);
        EXPECT_EQ(local.key_calls, c.keys);
    }
}

TEST_F(ShOpenTest, SharingModeFollowsAccessAndPmode) {
    struct Case {
        std::uint16_t access, pmode;
        bool read, write, deny_read, deny_write;
    };
    // Deny-all shows up as both deny flags, deny-write as deny_write alone. The second case asks
    // for reading only yet gets deny-all, because S_IWRITE in pmode is enough; the last gets it
    // from O_WRONLY although pmode lacks S_IWRITE.
    const Case cases[] = {
        {.access = O_RDONLY,
         .pmode = S_IREAD,
         .read = true,
         .write = false,
         .deny_read = false,
         .deny_write = true},
        {.access = O_RDONLY | O_BINARY,
         .pmode = S_IREAD | S_IWRITE,
         .read = true,
         .write = false,
         .deny_read = true,
         .deny_write = true},
        {.access = O_RDWR | O_CREAT | O_BINARY,
         .pmode = S_IREAD | S_IWRITE,
         .read = true,
         .write = true,
         .deny_read = true,
         .deny_write = true},
        {.access = O_WRONLY,
         .pmode = S_IWRITE,
         .read = false,
         .write = true,
         .deny_read = true,
         .deny_write = true},
        {.access = O_WRONLY,
         .pmode = S_IREAD,
         .read = false,
         .write = true,
         .deny_read = true,
         .deny_write = true},
    };
    open_gives(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.access << "/" << c.pmode);
        // Dropping the previous case's request keeps opens[0] the one made by this case.
        os.opens.clear();
        sh_open(path, c.access, c.pmode);
        ASSERT_EQ(os.opens.size(), 1u);
        const OpenRequest& r = os.opens[0];
        EXPECT_EQ(r.read, c.read);
        EXPECT_EQ(r.write, c.write);
        EXPECT_EQ(r.deny_read, c.deny_read);
        EXPECT_EQ(r.deny_write, c.deny_write);
    }
}

TEST_F(ShOpenTest, CreateTruncateAndBinaryReachTheRequest) {
    open_gives(3);
    sh_open(path, O_RDWR | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
    sh_open(path, O_RDONLY | O_CREAT, S_IREAD);
    ASSERT_EQ(os.opens.size(), 2u);
    EXPECT_TRUE(os.opens[0].create);
    EXPECT_TRUE(os.opens[0].truncate);
    EXPECT_TRUE(os.opens[0].binary);
    EXPECT_FALSE(os.opens[0].create_readonly);
    EXPECT_TRUE(os.opens[1].create);
    EXPECT_FALSE(os.opens[1].truncate);
    EXPECT_FALSE(os.opens[1].binary);
    EXPECT_TRUE(os.opens[1].create_readonly);  // no S_IWRITE: a new file is read-only
}

TEST_F(ShOpenTest, SimpleOpenDerivesPmodeFromAccess) {
    open_gives(3);
    // Read only: pmode S_IREAD, so deny-write and a read-only new file.
    sh_open_simple(path, O_RDONLY | O_BINARY);
    // Read/write: pmode S_IREAD | S_IWRITE.
    sh_open_simple(path, O_RDWR);
    // Write only: pmode S_IWRITE.
    sh_open_simple(path, O_WRONLY);
    ASSERT_EQ(os.opens.size(), 3u);
    // Had the derived pmode contained S_IWRITE, this open would have become deny-all, so the
    // missing deny_read shows that read-only access adds S_IREAD alone.
    EXPECT_FALSE(os.opens[0].deny_read);
    EXPECT_TRUE(os.opens[0].create_readonly);
    EXPECT_TRUE(os.opens[1].deny_read);
    EXPECT_FALSE(os.opens[1].create_readonly);
    EXPECT_FALSE(os.opens[2].create_readonly);
}

TEST_F(ShOpenTest, CloseHandleClosesAnythingButMinusOne) {
    // close_handle returns -1 whether or not it closed something, so the close count is what tells
    // the two cases apart.
    EXPECT_EQ(close_handle(-1), -1);
    EXPECT_EQ(os.close_calls, 0);

    strbank::test::TempDir dir;
    std::string file = dir.file("t.tbl");
    strbank::test::write_file(file, "x");
    std::int16_t handle = sh_open(file.c_str(), O_RDONLY, S_IREAD);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(close_handle(handle), -1);
    EXPECT_EQ(os.close_calls, 1);
}

TEST_F(ShOpenTest, IdleHookGoesToTheOs) {
    idle_hook();
    EXPECT_EQ(os.idle_calls, 1);
}

TEST(MessageName, KeepsEightCharactersOfNameAndFourOfExtension) {
    struct Case {
        const char *path, *name, *ext;
    };
    // The extension starts at the last dot after the last slash and keeps four characters, dot
    // included. So archive.tar.gz splits into archive.tar, cut to "archive.", and .gz; the dot in
    // dir.d/file belongs to the directory and does not count.
    const Case cases[] = {
        {"strings.tbl", "strings", ".tbl"},
        {"/var/data/strings.tbl", "strings", ".tbl"},
        {"verylongname.text", "verylong", ".tex"},
        {"noext", "noext", ""},
        {"dir.d/file", "file", ""},
        {"archive.tar.gz", "archive.", ".gz"},
        {".hidden", "", ".hid"},
        {"dir/", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto shown = strbank::share::message_name(c.path);
        EXPECT_STREQ(shown.name, c.name);
        EXPECT_STREQ(shown.ext, c.ext);
    }
}

}  // namespace
