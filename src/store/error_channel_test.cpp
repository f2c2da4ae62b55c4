// The store's calls in the error channel: each failure says why and at which
// step, a success says nothing, and a close that fails after a write wins
// over what failed before it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/last_error.h"
#include "support/store_fixture.h"

namespace strbank::test {
namespace {

constexpr LastError none{0, STRBANK_STEP_NONE};

class StoreErrors : public StoreTest {
  protected:
    RecordingOs rec{Waits::skipped};
};

TEST_F(StoreErrors, TableOpenSaysWhyTheTableIsNotBound) {
    const std::string long_name(table_path_max + 1, 'a');
    write_file(file("zero.tbl"), header(0));
    std::filesystem::create_directory(file("sub"));
    struct Case {
        const char* name;
        std::int16_t slot;
        std::string path;
        std::int16_t create;
        LastError expected;
    };
    const Case cases[] = {
        {"slot 8", 8, file("t.tbl"), 1, {EINVAL, STRBANK_STEP_NONE}},
        {"a name too long", 1, long_name, 1, {STRBANK_PATH_TOO_LONG, STRBANK_STEP_OPEN}},
        {"an empty name", 1, "", 1, {ENOENT, STRBANK_STEP_OPEN}},
        {"a missing file, no create", 1, file("missing.tbl"), 0, {ENOENT, STRBANK_STEP_OPEN}},
        {"a directory", 1, file("sub"), 1, {EISDIR, STRBANK_STEP_OPEN}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table_open(c.slot, nullptr, c.path.c_str(), c.create), -1) << c.name;
        EXPECT_EQ(last_error(), c.expected) << c.name;
    }
    EXPECT_EQ(table_open(1, nullptr, file("zero.tbl").c_str(), 1), 0);
    EXPECT_EQ(last_error(), none) << "a successful open clears the failure before";
}

TEST_F(StoreErrors, ReadsSayWhyThereIsNoText) {
    bind(1, "t.tbl", headed_table(10, {"a", "b"}));
    bind(2, "zero.tbl", header(0));
    EXPECT_EQ(table_read(1, 3), table_empty_text);
    EXPECT_EQ(last_error(), (LastError{STRBANK_NO_RECORD, STRBANK_STEP_FILE}));
    EXPECT_EQ(table_read(1, 0), table_empty_text);
    EXPECT_EQ(last_error(), (LastError{EINVAL, STRBANK_STEP_NONE}));
    EXPECT_EQ(table_random(2), table_empty_text);
    EXPECT_EQ(last_error(), (LastError{STRBANK_NOT_A_TABLE, STRBANK_STEP_FILE}));

    EXPECT_STREQ(table_read(1, 2), "b");
    EXPECT_EQ(last_error(), none);

    // Cut short behind the store's back, the file no longer holds record 2.
    write_file(file("t.tbl"), headed_table(10, {"a"}));
    EXPECT_EQ(table_read(1, 2), table_empty_text);
    EXPECT_EQ(last_error(), (LastError{STRBANK_NO_RECORD, STRBANK_STEP_FILE}));

    // A slot bound without create does not make the table again.
    ASSERT_EQ(table_open(3, nullptr, file("t.tbl").c_str(), 0), 0);
    std::filesystem::remove(file("t.tbl"));
    EXPECT_EQ(table_read(3, 1), table_empty_text);
    EXPECT_EQ(last_error(), (LastError{ENOENT, STRBANK_STEP_OPEN}));
}

TEST_F(StoreErrors, AppendsPastTheLastNumberAreTooManyRecords) {
    bind(1, "full.tbl", header(1) + std::string(32768, '\0'));
    EXPECT_EQ(table_append_blank(1, 1), -1);
    EXPECT_EQ(last_error(), (LastError{STRBANK_TOO_MANY_RECORDS, STRBANK_STEP_FILE}));
    bind(2, "zero.tbl", header(0));
    EXPECT_EQ(table_append_blank(2, 1), -1);
    EXPECT_EQ(last_error(), (LastError{STRBANK_NOT_A_TABLE, STRBANK_STEP_FILE}));
    EXPECT_EQ(table_append_blank(1, 0), -1);
    EXPECT_EQ(last_error(), (LastError{EINVAL, STRBANK_STEP_NONE}));
}

// The system's error of a failed write, at the step of the open file; a
// write cut short without one is EIO.
TEST_F(StoreErrors, AFailedWriteGivesTheSystemsError) {
    bind(1, "t.tbl", headed_table(10, {"a"}));
    struct Case {
        const char* name;
        std::function<std::optional<std::int64_t>(int, std::size_t)> write;
        LastError expected;
    };
    const Case cases[] = {
        {"the file-size limit",
         [](int, std::size_t) {
             errno = EFBIG;
             return std::optional<std::int64_t>{-1};
         },
         {EFBIG, STRBANK_STEP_FILE}},
        {"a full disk",
         [](int, std::size_t) {
             errno = ENOSPC;
             return std::optional<std::int64_t>{-1};
         },
         {ENOSPC, STRBANK_STEP_FILE}},
        {"cut short",
         [](int, std::size_t n) { return std::optional<std::int64_t>(n / 2); },
         {EIO, STRBANK_STEP_FILE}},
    };
    ScopedOs use(rec);
    for (const Case& c : cases) {
        rec.on_write = c.write;
        EXPECT_EQ(table_write(1, 1, "b"), -1) << c.name;
        EXPECT_EQ(last_error(), c.expected) << c.name << ", writing in place";
        EXPECT_EQ(table_append_blank(1, 2), -1) << c.name;
        EXPECT_EQ(last_error(), c.expected) << c.name << ", appending";
    }
    rec.on_write = nullptr;
    EXPECT_EQ(table_write(1, 1, "b"), 0);
    EXPECT_EQ(last_error(), none);
}

// After a write the close decides whether the bytes reached the file: its
// error is the one reported, even over a write that failed first.
TEST_F(StoreErrors, AFailedCloseAfterAWriteIsTheCloseStep) {
    bind(1, "t.tbl", headed_table(10, {"a"}));
    ScopedOs use(rec);
    rec.on_close = [](int) {
        errno = ENOSPC;
        return std::optional<int>{-1};
    };
    EXPECT_EQ(table_write(1, 1, "b"), -1);
    EXPECT_EQ(last_error(), (LastError{ENOSPC, STRBANK_STEP_CLOSE}));
    rec.on_write = [](int, std::size_t) {
        errno = EFBIG;
        return std::optional<std::int64_t>{-1};
    };
    EXPECT_EQ(table_append_blank(1, 1), -1);
    EXPECT_EQ(last_error(), (LastError{ENOSPC, STRBANK_STEP_CLOSE}));
    // A failed close after a read loses nothing: the read succeeds (and
    // finds the write that was not sure to arrive).
    rec.on_write = nullptr;
    EXPECT_STREQ(table_read(1, 1), "b");
    EXPECT_EQ(last_error(), none);
}

TEST_F(StoreErrors, AHeldTableIsBusyForEveryCall) {
    bind(1, "t.tbl", headed_table(10, {"a"}));
    ScopedOs use(rec);
    rec.on_open = [](const os::OpenRequest&) {
        return os::OpenResult{-1, os::OpenStatus::access_denied, EBUSY};
    };
    const LastError busy{STRBANK_BUSY, STRBANK_STEP_OPEN};
    EXPECT_EQ(table_read(1, 1), table_empty_text);
    EXPECT_EQ(last_error(), busy);
    EXPECT_EQ(table_write(1, 1, "b"), -1);
    EXPECT_EQ(last_error(), busy);
    EXPECT_EQ(table_append_blank(1, 1), -1);
    EXPECT_EQ(last_error(), busy);
    EXPECT_EQ(table_random(1), table_empty_text);
    EXPECT_EQ(last_error(), busy);
    EXPECT_EQ(table_open(2, nullptr, file("t.tbl").c_str(), 0), -1);
    EXPECT_EQ(last_error(), busy);
}

}  // namespace
}  // namespace strbank::test
