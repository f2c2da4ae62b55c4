// The error channel as the sharing layer fills it: why an open or a guarded
// call failed, per thread, and each text and the version it answers with.
#include "share/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "share/last_error.h"
#include "share/share.h"
#include "support/last_error.h"
#include "support/recording_os.h"
#include "support/temp_dir.h"

namespace strbank::test {
namespace {

// Opens refused the way the system would refuse them.
struct RefusedOpen {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // The answer to every attempt: handle, status, system error and, in one row, a flag for a file
    // that is not regular.
    os::OpenResult result;
    // What both sh_open and fsh_open have to leave in the channel.
    LastError expected;
};

// The first two rows have the same status and differ only in errno: EBUSY turns into STRBANK_BUSY,
// while EACCES is passed on. In the third the flag outweighs the EINVAL beside it.
const RefusedOpen refused_opens[] = {
    {"HeldThroughEveryRetry",
     {-1, os::OpenStatus::access_denied, EBUSY},
     {STRBANK_BUSY, STRBANK_STEP_OPEN}},
    {"AccessDeniedThroughEveryRetry",
     {-1, os::OpenStatus::access_denied, EACCES},
     {EACCES, STRBANK_STEP_OPEN}},
    {"NotARegularFile",
     {-1, os::OpenStatus::other, EINVAL, true},
     {STRBANK_NOT_REGULAR_FILE, STRBANK_STEP_OPEN}},
    {"ADirectory", {-1, os::OpenStatus::other, EISDIR}, {EISDIR, STRBANK_STEP_OPEN}},
    {"NoHandleLeft", {-1, os::OpenStatus::other, EMFILE}, {EMFILE, STRBANK_STEP_OPEN}},
    // The system gave no reason; the channel never says 0 for a failure.
    {"NoReasonGiven", {-1, os::OpenStatus::other, 0}, {EIO, STRBANK_STEP_OPEN}},
};

class RefusedOpenTest : public ::testing::TestWithParam<RefusedOpen> {};

TEST_P(RefusedOpenTest, ShOpenAndFshOpenRecordWhy) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    // The file exists, so a refusal can come only from the answer set below.
    write_file(path, "x");
    RecordingOs rec{Waits::skipped};
    // Each retry gets the same answer, so an open that retries runs through all its attempts;
    // GetParam is static, so the lambda captures nothing.
    rec.on_open = [](const os::OpenRequest&) { return GetParam().result; };
    ScopedOs use(rec);

    EXPECT_LT(sh_open(path.c_str(), O_RDWR | O_BINARY, S_IREAD | S_IWRITE), 0);
    EXPECT_EQ(last_error(), GetParam().expected);
    EXPECT_EQ(fsh_open(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(last_error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Opens, RefusedOpenTest, ::testing::ValuesIn(refused_opens),
                         [](const auto& open) { return std::string(open.param.name); });

TEST(ErrorChannel, ASuccessfulOpenClearsTheLastFailure) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    // Fails first on purpose: the 0 checked further down then has to be written by the successful
    // open and cannot be the initial state.
    EXPECT_LT(sh_open_simple(path.c_str(), O_RDONLY), 0);
    EXPECT_EQ(last_error(), (LastError{ENOENT, STRBANK_STEP_OPEN}));
    write_file(path, "x");
    const std::int16_t handle = sh_open_simple(path.c_str(), O_RDONLY);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(last_error(), (LastError{0, STRBANK_STEP_NONE}));
    close_handle(handle);
}

TEST(ErrorChannel, AStreamModeOfNoKindIsInvalid) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, "x");
    // The mode has no r, w or a, yet the file itself is opened, for reading; the failure comes
    // when no stream can be made from it. Hence the step is FILE and not OPEN.
    EXPECT_EQ(fsh_open(path.c_str(), "b"), nullptr);
    EXPECT_EQ(last_error(), (LastError{EINVAL, STRBANK_STEP_FILE}));
}

TEST(ErrorChannel, TheGuardsRecordARefusedHandleAsBadAndASuccessAsNone) {
    unsigned char byte = 0;
    EXPECT_EQ(guarded_read(-1, &byte, 1), -1);
    EXPECT_EQ(last_error(), (LastError{EBADF, STRBANK_STEP_FILE}));
    // This guard returns a count of items, so its failure is 0 where guarded_read gives -1.
    EXPECT_EQ(guarded_fwrite(&byte, 1, 1, nullptr), 0u);
    EXPECT_EQ(last_error(), (LastError{EBADF, STRBANK_STEP_FILE}));

    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, "x");
    const std::int16_t handle = sh_open_simple(path.c_str(), O_RDONLY | O_BINARY);
    ASSERT_GT(handle, 0);
    // The open above has already recorded 0, so a refused call comes between it and the read; the
    // 0 checked below is then the read's own.
    EXPECT_EQ(guarded_seek(-1, 0, SEEK_SET), -1);
    EXPECT_EQ(guarded_read(handle, &byte, 1), 1);
    EXPECT_EQ(last_error(), (LastError{0, STRBANK_STEP_NONE}));
    // A handle open for reading only refuses the write itself.
    EXPECT_EQ(guarded_write(handle, &byte, 1), -1);
    EXPECT_EQ(last_error(), (LastError{EBADF, STRBANK_STEP_FILE}));
    close_handle(handle);
}

TEST(ErrorChannel, EachThreadKeepsItsOwn) {
    TempDir dir;
    const std::string missing = dir.file("missing.tbl");
    // Leaves EBADF on this thread before the other one starts, to be found unchanged at the end.
    EXPECT_EQ(guarded_read(-1, nullptr, 0), -1);
    LastError there{};
    std::thread other([&] {
        there = last_error();
        sh_open_simple(missing.c_str(), O_RDONLY);
        there = last_error();
    });
    // The other thread writes there, so it may be read only after the join.
    other.join();
    EXPECT_EQ(there, (LastError{ENOENT, STRBANK_STEP_OPEN}));
    EXPECT_EQ(last_error(), (LastError{EBADF, STRBANK_STEP_FILE}))
        << "the other thread's open is its own";
}

TEST(ErrorChannel, EachLibraryErrorHasItsOwnTextAndTheSystemsKeepTheirs) {
    const int own[] = {STRBANK_BUSY,          STRBANK_NOT_REGULAR_FILE, STRBANK_PATH_TOO_LONG,
                       STRBANK_NOT_A_TABLE,   STRBANK_TOO_MANY_RECORDS, STRBANK_NO_RECORD,
                       STRBANK_TEXT_TOO_LONG, STRBANK_READS_AS_HEADED,  STRBANK_LOCKS_REFUSED,
                       STRBANK_LOCAL_LOCKS};
    std::set<std::string> texts;
    for (int error : own) {
        const std::string text = strbank_strerror(error);
        EXPECT_NE(text, strbank_strerror(-1)) << error << " has no text of its own";
        texts.insert(text);
        for (int e = 0; e < 200; ++e) EXPECT_NE(text, std::strerror(e)) << error;
    }
    EXPECT_EQ(texts.size(), std::size(own));
    for (int error : {ENOENT, EACCES, EISDIR, EFBIG, ENOSPC})
        EXPECT_EQ(std::string(strbank_strerror(error)), std::strerror(error));
    // The program's messages show these as they are.
    EXPECT_STREQ(strbank_strerror(STRBANK_BUSY), "held by another program");
    EXPECT_STREQ(strbank_strerror(STRBANK_NOT_REGULAR_FILE), "not a regular file");
    EXPECT_STREQ(strbank_strerror(STRBANK_PATH_TOO_LONG), "path longer than 80 characters");
}

// Where a call recorded no words, its error's text says it; a success says
// nothing, and the words of one failure never stay for the next.
TEST(ErrorChannel, TheMessageIsTheErrorsTextWhereACallGaveNoWords) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    EXPECT_LT(sh_open_simple(path.c_str(), O_RDONLY), 0);
    EXPECT_STREQ(strbank_last_error_message(), std::strerror(ENOENT));
    share::set_last_error(EMLINK, STRBANK_STEP_OPEN, "the table has 2 hard links");
    EXPECT_STREQ(strbank_last_error_message(), "the table has 2 hard links");
    unsigned char byte = 0;
    EXPECT_EQ(guarded_read(-1, &byte, 1), -1);
    EXPECT_STREQ(strbank_last_error_message(), std::strerror(EBADF));
    write_file(path, "x");
    const std::int16_t handle = sh_open_simple(path.c_str(), O_RDONLY);
    ASSERT_GT(handle, 0);
    EXPECT_STREQ(strbank_last_error_message(), "");
    close_handle(handle);
    share::set_last_error(STRBANK_BUSY, STRBANK_STEP_OPEN);
    EXPECT_STREQ(strbank_last_error_message(), "held by another program");
}

// The lock is one for the process: another thread waits while it is held,
// however often the holder took it again.
TEST(LibraryLock, IsRecursiveAndKeepsOtherThreadsOut) {
    strbank_lock();
    strbank_lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        strbank_lock();
        entered = true;
        strbank_unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    strbank_unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered) << "taken twice, let go once: still held";
    strbank_unlock();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(LibraryVersion, TheLibraryIsTheVersionOfItsHeader) {
    // Start at -1 because 0 is a real version part, so a part that was not stored shows.
    int major = -1, minor = -1, patch = -1;
    EXPECT_EQ(strbank_version(&major, &minor, &patch), STRBANK_VERSION_NUMBER);
    EXPECT_EQ(major, STRBANK_VERSION_MAJOR);
    EXPECT_EQ(minor, STRBANK_VERSION_MINOR);
    EXPECT_EQ(patch, STRBANK_VERSION_PATCH);
    // Each pointer may be null; the number is returned all the same.
    EXPECT_EQ(strbank_version(nullptr, nullptr, nullptr), STRBANK_VERSION_NUMBER);
    // The number orders versions as their parts do.
    EXPECT_EQ(STRBANK_VERSION_NUMBER, major * 1000000 + minor * 1000 + patch);
    // STRBANK_VERSION is a text, not computed from the three numbers in error.h, so the two can
    // drift apart; for 0, 1 and 0 it has to read "0.1.0".
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch),
              STRBANK_VERSION);
}

}  // namespace
}  // namespace strbank::test
