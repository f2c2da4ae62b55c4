/*
 * Drives fsh_open and close_stream on real files in a temporary directory, while a recording Os
 * keeps the requests and counts the calls made underneath. The tests check both sides: what the
 * caller gets (stream, position, contents, printed lines) and what was asked of the system (flags,
 * attempts, pauses, closes). The globals trace_level and no_pause steer the printing and the wait
 * for a key, so tests that depend on them set them before the open.
 */
#include "share/share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/recording_os.h"
#include "support/share_fixture.h"
#include "support/temp_dir.h"

namespace {

using strbank::os::OpenRequest;
using strbank::os::OpenResult;
using strbank::os::OpenStatus;
using strbank::test::RecordingOs;
using strbank::test::ScopedOs;
using strbank::test::TempDir;
using strbank::test::Waits;

// Gives each test its own directory with a file of five bytes, a length the append test relies on.
class FshOpenTest : public strbank::test::ShareTest {
  protected:
    FshOpenTest() { strbank::test::write_file(file, "hello"); }

    // Has to stay declared before file, whose initializer calls it; the constructor's body runs
    // after both and can write the file.
    TempDir dir;
    std::string file = dir.file("strings.tbl");
};

TEST_F(FshOpenTest, ModeDecidesAccessAndSharing) {
    struct Case {
        const char* mode;
        bool read, write, create, truncate, binary, deny_read, deny_write;
    };
    // A mode that can write denies reading to others, and a plain read denies writing. "w" and "a"
    // ask for read access too, as fsh_open opens them with O_RDWR. "wb+" shows that the plus is
    // found after the b.
    const Case cases[] = {
        {.mode = "rb",
         .read = true,
         .write = false,
         .create = false,
         .truncate = false,
         .binary = true,
         .deny_read = false,
         .deny_write = true},
        {.mode = "r",
         .read = true,
         .write = false,
         .create = false,
         .truncate = false,
         .binary = false,
         .deny_read = false,
         .deny_write = true},
        {.mode = "r+b",
         .read = true,
         .write = true,
         .create = false,
         .truncate = false,
         .binary = true,
         .deny_read = true,
         .deny_write = false},
        {.mode = "w",
         .read = true,
         .write = true,
         .create = true,
         .truncate = true,
         .binary = false,
         .deny_read = true,
         .deny_write = false},
        {.mode = "wb+",
         .read = true,
         .write = true,
         .create = true,
         .truncate = true,
         .binary = true,
         .deny_read = true,
         .deny_write = false},
        {.mode = "a",
         .read = true,
         .write = true,
         .create = true,
         .truncate = false,
         .binary = false,
         .deny_read = true,
         .deny_write = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Leaves only this row's requests, so a size of 1 below means one attempt and opens[0] is
        // the right one.
        os.opens.clear();
        std::FILE* stream = fsh_open(file.c_str(), c.mode);
        ASSERT_NE(stream, nullptr);
        // Closed within the round, so that its sharing mode does not stand in the way of the next
        // row's open.
        EXPECT_EQ(close_stream(stream), 0);
        ASSERT_EQ(os.opens.size(), 1u);
        const OpenRequest& r = os.opens[0];
        EXPECT_EQ(r.read, c.read);
        EXPECT_EQ(r.write, c.write);
        EXPECT_EQ(r.create, c.create);
        EXPECT_EQ(r.truncate, c.truncate);
        EXPECT_EQ(r.binary, c.binary);
        EXPECT_EQ(r.deny_read, c.deny_read);
        EXPECT_EQ(r.deny_write, c.deny_write);
        EXPECT_FALSE(r.create_readonly);  // permission bits S_IREAD | S_IWRITE
    }
}

TEST_F(FshOpenTest, AppendModeStartsAtTheEnd) {
    std::FILE* stream = fsh_open(file.c_str(), "a");
    ASSERT_NE(stream, nullptr);
    // 5 is the length of "hello"; it is read before the first write, so fsh_open itself must have
    // moved to the end.
    EXPECT_EQ(std::ftell(stream), 5);
    std::fputs(" world", stream);
    close_stream(stream);
    EXPECT_EQ(strbank::test::read_file(file), "hello world");
    // Offset 0 with whence 2, which is SEEK_END.
    EXPECT_NE(std::find(os.log.begin(), os.log.end(), "seek 0,2"), os.log.end());
}

// The new text is shorter than the old on purpose: without the cut the file would read "newlo".
TEST_F(FshOpenTest, WriteModeCutsTheFileItHolds) {
    std::FILE* stream = fsh_open(file.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    std::fputs("new", stream);
    close_stream(stream);
    EXPECT_EQ(strbank::test::read_file(file), "new");
}

TEST_F(FshOpenTest, HeldFileCosts101AttemptsWithAPauseBeforeEveryRetry) {
    os.hold_every_file();
    // Level 1 shows the waiting messages but neither of fsh_open's own trace lines, which need a
    // level above 1 and above 2.
    trace_level = 1;
    testing::internal::CaptureStdout();
    std::FILE* stream = fsh_open(file.c_str(), "r+b");
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(stream, nullptr);
    // The first attempt and 100 retries, with a pause before each retry: 100 pauses of 10 ms make
    // the 1000 ms below.
    EXPECT_EQ(os.open_calls, 101);
    EXPECT_EQ(os.pause_calls, 100);
    EXPECT_EQ(os.paused_ms, 1000);
    EXPECT_EQ(os.idle_calls, 0);

    std::string expected;
    // The countdown runs from 99 to 1, so 100 pauses give 99 waiting lines, followed by the busy
    // line. The messages name the file without its directory.
    for (int n = 99; n >= 1; --n)
        expected += "\rWaiting to access strings.tbl " + std::to_string(n) + ".  \r";
    expected += "\rThe file strings.tbl is busy.  Try again later.\r\n";
    EXPECT_EQ(out, expected);
}

TEST_F(FshOpenTest, MissingFileInReadModeIsTriedOnce) {
    std::string missing = dir.file("missing.tbl");
    // Only a refused access is worth waiting for; a missing file ends the open at the first
    // attempt, without a pause.
    EXPECT_EQ(fsh_open(missing.c_str(), "r"), nullptr);
    EXPECT_EQ(os.open_calls, 1);
    EXPECT_EQ(os.pause_calls, 0);
}

TEST_F(FshOpenTest, ModeThatNamesNoStreamKindClosesTheHandle) {
    EXPECT_EQ(fsh_open(file.c_str(), "b"), nullptr);
    EXPECT_EQ(os.open_calls, 1);
    // The handle was opened before the mode was found to name no stream, so fsh_open has to close
    // it itself.
    EXPECT_EQ(os.close_calls, 1);
    // Nothing of that open is left to stand in the way of a writer.
    std::FILE* writer = fsh_open(file.c_str(), "r+b");
    ASSERT_NE(writer, nullptr);
    close_stream(writer);
}

TEST_F(FshOpenTest, TraceLinesBeforeAndAfterTheOpen) {
    struct Case {
        std::int16_t level;
        int lines;
    };
    const std::string line = "\rfsh_open " + file + ", access=rb.\r\n";
    // Above level 1 the line after the open appears, above level 2 the one before it as well. Both
    // have the same text, so counting them is enough: level 2 gives one, level 3 two.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}}) {
        SCOPED_TRACE(c.level);
        trace_level = c.level;
        testing::internal::CaptureStdout();
        std::FILE* stream = fsh_open(file.c_str(), "rb");
        std::string out = testing::internal::GetCapturedStdout();
        close_stream(stream);
        std::string expected;
        for (int i = 0; i < c.lines; ++i) expected += line;
        EXPECT_EQ(out, expected);
    }
}

TEST_F(FshOpenTest, WaitsForAKeyAboveLevelThreeUnlessNoPause) {
    trace_level = 4;
    // At level 4 the trace lines are printed too; they are captured only to keep them out of the
    // test's output.
    testing::internal::CaptureStdout();
    close_stream(fsh_open(file.c_str(), "rb"));
    no_pause = 1;
    close_stream(fsh_open(file.c_str(), "rb"));
    testing::internal::GetCapturedStdout();
    // Counted over both opens: the first waits for a key, the second does not because no_pause is
    // set.
    EXPECT_EQ(os.key_calls, 1);
}

// Needs no fixture: the null check answers before fclose, for which a null stream is undefined.
TEST(CloseStream, NullStreamClosesNothing) {
    EXPECT_EQ(close_stream(nullptr), -1);
}

// Every write of an append stream lands at the end, also after a seek to
// the start (Windows needs the run-time's append flag for this).
TEST_F(FshOpenTest, AppendModesWriteAtTheEndAfterASeek) {
    for (const char* mode : {"a", "ab", "a+", "ab+"}) {
        SCOPED_TRACE(mode);
        // Written afresh for each mode, as the round before leaves four more bytes in the file.
        strbank::test::write_file(file, "HELLO");
        std::FILE* f = fsh_open(file.c_str(), mode);
        ASSERT_NE(f, nullptr);
        // Without appending, ZZ would land at the start and give "ZZLLO", and YY after the second
        // seek "YYLLO".
        ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite("ZZ", 1, 2, f), 2u);
        ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite("YY", 1, 2, f), 2u);
        EXPECT_EQ(close_stream(f), 0);
        EXPECT_EQ(strbank::test::read_file(file), "HELLOZZYY");
        // The request itself has to carry the append flag, besides the seek to the end that
        // fsh_open makes once.
        EXPECT_TRUE(os.opens.back().append);
    }
}

}  // namespace
