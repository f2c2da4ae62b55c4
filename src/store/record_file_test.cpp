#include "store/record_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "store/table.h"
#include "store/write_if.h"
#include "support/share_holder.h"
#include "support/store_fixture.h"

namespace strbank::test {
namespace {

namespace fs = std::filesystem;
using RecordFile = StoreTest;

// What one read gave. The error code is taken at once because the next store call clears the
// channel.
struct Got {
    int result = 0;
    std::string text;
    int error = 0;
};

Got get(const std::string& path, std::int32_t number, int wait_ms = STRBANK_WAIT_DEFAULT) {
    unsigned char buffer[256];
    // A start value other than 0 makes a failure that leaves the length alone visible: the text
    // would then come out 99 bytes long instead of empty.
    std::size_t length = 99;
    Got got;
    got.result = strbank_get_record(path.c_str(), number, wait_ms, buffer, &length);
    // Takes exactly length bytes, since the buffer carries no terminator. After a failure length
    // is 0, so the uninitialized buffer is not read.
    got.text.assign(reinterpret_cast<const char*>(buffer), length);
    got.error = strbank_last_error();
    return got;
}

// expect is a pointer so that "no condition" (null) stays distinct from "the record must be empty"
// (a pointer to an empty string, whose data() is not null).
int set(const std::string& path, std::int32_t number, const std::string& text, unsigned flags = 0,
        const std::string* expect = nullptr, int wait_ms = STRBANK_WAIT_DEFAULT) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* old = expect ? reinterpret_cast<const unsigned char*>(expect->data()) : nullptr;
    return strbank_set_record(path.c_str(), number, bytes, text.size(), old,
                              expect ? expect->size() : 0, flags, wait_ms);
}

// Records of 10 bytes: one with bytes after its terminator, one that fills
// its record without one.
const std::string odd_table =
    header(10) + record(10, "one") + std::string("two\0xyz\0\0\0", 10) + std::string("0123456789");

// Record 3 fills its 10 bytes without a terminator, so its text ends at the record's end. The
// plain table shows that bytes such as 0x01 and 0xff come back unchanged.
TEST_F(RecordFile, GetGivesTheTextBeforeTheTerminatorOrTheWholeRecord) {
    write_file(file("t.tbl"), odd_table);
    write_file(file("plain.tbl"), plain_table({"a", "b\x01\xff"}));
    const struct {
        std::string name;
        std::int32_t number;
        std::string text;
    } cases[] = {{"t.tbl", 1, "one"},
                 {"t.tbl", 2, "two"},
                 {"t.tbl", 3, "0123456789"},
                 {"plain.tbl", 2, "b\x01\xff"}};
    for (const auto& c : cases) {
        const Got got = get(file(c.name), c.number);
        EXPECT_EQ(got.result, 0) << c.name << " " << c.number;
        EXPECT_EQ(got.text, c.text) << c.name << " " << c.number;
        EXPECT_EQ(got.error, 0);
    }
}

// The two kinds of bad number differ. 0, -1 and 32769 fall outside the range and give EINVAL
// before any open, while 32768 is a valid number (index 32767) that is merely beyond the 3 records
// held.
TEST_F(RecordFile, GetRefusesWhatIsNoRecord) {
    write_file(file("t.tbl"), odd_table);
    write_file(file("zero.tbl"), header(0) + "abc");
    const struct {
        std::string path;
        std::int32_t number;
        int error;
    } cases[] = {{file("t.tbl"), 0, EINVAL},
                 {file("t.tbl"), -1, EINVAL},
                 {file("t.tbl"), 32769, EINVAL},
                 {file("t.tbl"), 4, STRBANK_NO_RECORD},
                 {file("t.tbl"), 32768, STRBANK_NO_RECORD},
                 {file("none.tbl"), 1, ENOENT},
                 {file("zero.tbl"), 1, STRBANK_NOT_A_TABLE},
                 {directory().string(), 1, EISDIR}};
    for (const auto& c : cases) {
        const Got got = get(c.path, c.number);
        EXPECT_EQ(got.result, -1) << c.path << " " << c.number;
        EXPECT_EQ(got.text, "") << "the length is 0 after a failure";
        EXPECT_EQ(got.error, c.error) << c.path << " " << c.number;
    }
    // A read binds the path with create 0, so asking for a missing table must not leave one
    // behind.
    EXPECT_FALSE(fs::exists(file("none.tbl")));
    std::size_t length = 0;
    // The length pointer is valid here while path and buffer are null, so the refusal comes from
    // those two.
    EXPECT_EQ(strbank_get_record(nullptr, 1, 0, nullptr, &length), -1);
    EXPECT_EQ(strbank_last_error(), EINVAL);
}

TEST_F(RecordFile, TakesAPathLongerThanASlotHolds) {
    fs::path deep = directory();
    // Each step adds a separator and 30 characters, so six of them lengthen the path by 186 while
    // every single name stays short enough for the file system.
    for (int i = 0; i < 6; ++i) deep /= std::string(30, char('a' + i));
    fs::create_directories(deep);
    const std::string path = (deep / "t.tbl").string();
    // Without this check a larger table_path_max would let the test pass on a path that an
    // ordinary slot could hold.
    ASSERT_GT(path.size(), std::size_t{table_path_max} + 100);
    write_file(path, headed_table(10, {"one"}));
    EXPECT_EQ(set(path, 1, "new"), 0) << strbank_strerror(strbank_last_error());
    EXPECT_EQ(get(path, 1).text, "new");
}

TEST_F(RecordFile, SetWritesInPlaceUnderOneDenyAllOpen) {
    write_file(file("t.tbl"), odd_table);
    // A second name of the same file sees the change: nothing was renamed over it.
    fs::create_hard_link(file("t.tbl"), file("link.tbl"));
    // Installed only around the set, so the single open counted below is the set's own and covers
    // both the check against the record length and the write.
    RecordingOs rec{Waits::skipped};
    {
        ScopedOs use(rec);
        ASSERT_EQ(set(file("t.tbl"), 2, "new"), 0);
    }
    ASSERT_EQ(rec.opens.size(), 1u);
    const os::OpenRequest& open = rec.opens[0];
    EXPECT_TRUE(open.read && open.write && open.deny_read && open.deny_write);
    // The binding marks a writer's slot as creating, yet the open does not ask for creation: the
    // first attach runs with never_make set.
    EXPECT_FALSE(open.create || open.truncate);
    // Record 2 is zero-filled to its 10 bytes, so the "xyz" that lay behind its old terminator is
    // gone. Records 1 and 3 keep their bytes.
    const std::string expected =
        header(10) + record(10, "one") + record(10, "new") + std::string("0123456789");
    EXPECT_EQ(bytes("t.tbl"), expected);
    EXPECT_EQ(bytes("link.tbl"), expected);
}

TEST_F(RecordFile, SetRefusesOrCutsATextTooLong) {
    write_file(file("t.tbl"), odd_table);
    // A 10-byte record takes 9 bytes of text, as one is kept for the terminator. This text has 10,
    // though record 3 shows that a file may hold such a record.
    EXPECT_EQ(set(file("t.tbl"), 1, "0123456789"), -1);
    EXPECT_EQ(strbank_last_error(), STRBANK_TEXT_TOO_LONG);
    EXPECT_EQ(strbank_last_error_step(), STRBANK_STEP_FILE);
    EXPECT_EQ(bytes("t.tbl"), odd_table);
    // Refused before anything is appended, too.
    EXPECT_EQ(set(file("t.tbl"), 9, "0123456789"), -1);
    // Number 9 on 3 records would have needed blank records 4 to 8 first. The length is checked
    // before write_attached is reached, so none of them appears.
    EXPECT_EQ(bytes("t.tbl"), odd_table);

    EXPECT_EQ(set(file("t.tbl"), 1, "0123456789", STRBANK_SET_TRUNCATE), 0);
    EXPECT_EQ(get(file("t.tbl"), 1).text, "012345678");
    // A text that fits exactly needs no cut.
    EXPECT_EQ(set(file("t.tbl"), 2, "abcdefghi"), 0);
    EXPECT_EQ(get(file("t.tbl"), 2).text, "abcdefghi");
}

// With NO_APPEND the index is compared with the count: number 3 is index 2 on a table of 1 record,
// hence refused, while number 1 is index 0 and passes. Without the flag record 2 is added blank.
TEST_F(RecordFile, SetBeyondTheCountAppendsBlanksUnlessAskedNotTo) {
    write_file(file("t.tbl"), headed_table(10, {"one"}));
    EXPECT_EQ(set(file("t.tbl"), 3, "x", STRBANK_SET_NO_APPEND), -1);
    EXPECT_EQ(strbank_last_error(), STRBANK_NO_RECORD);
    EXPECT_EQ(bytes("t.tbl"), headed_table(10, {"one"}));
    EXPECT_EQ(set(file("t.tbl"), 1, "uno", STRBANK_SET_NO_APPEND), 0);
    EXPECT_EQ(set(file("t.tbl"), 3, "x"), 0);
    EXPECT_EQ(bytes("t.tbl"), headed_table(10, {"uno", "", "x"}));
}

// FF FF at the start of a plain table's record 1 would make the file read
// as headed: refused by every way a record is written, nothing written.
TEST_F(RecordFile, RecordOneOfAPlainTableNeverBeginsAsAHeader) {
    const std::string plain = plain_table({"First entry", "Second entry"});
    const std::string marker =
        "\xff\xff"
        "File";
    for (const unsigned flags : {0u, unsigned{STRBANK_SET_TRUNCATE}}) {
        write_file(file("menu.tbl"), plain);
        EXPECT_EQ(set(file("menu.tbl"), 1, marker, flags), -1);
        EXPECT_EQ(strbank_last_error(), STRBANK_READS_AS_HEADED);
        EXPECT_EQ(strbank_last_error_step(), STRBANK_STEP_FILE);
        // The reason as strbank-text's set gives it after the table's name.
        EXPECT_STREQ(strbank_last_error_message(),
                     "record 1 of a plain table cannot start with the bytes FF FF: the table "
                     "would be read as a headed one");
        const std::string expect = "First entry";
        EXPECT_EQ(set(file("menu.tbl"), 1, marker, flags, &expect), -1);
        EXPECT_EQ(strbank_last_error(), STRBANK_READS_AS_HEADED);
        EXPECT_EQ(bytes("menu.tbl"), plain);
    }
    ASSERT_EQ(table_open(1, nullptr, file("menu.tbl").c_str(), 1), 0);
    EXPECT_EQ(table_write(1, 1, marker.c_str()), -1);
    EXPECT_EQ(strbank_last_error(), STRBANK_READS_AS_HEADED);
    EXPECT_EQ(store::table_write_if(1, 1, store::expect_text("First entry"), marker), -1);
    EXPECT_EQ(strbank_last_error(), STRBANK_READS_AS_HEADED);
    EXPECT_EQ(bytes("menu.tbl"), plain);
    // One FF, record 2, or a headed table: the bytes are a text's own.
    EXPECT_EQ(table_write(1, 1,
                          "\xff"
                          "File"),
              0);
    EXPECT_EQ(table_write(1, 2, marker.c_str()), 0);
    EXPECT_EQ(bytes("menu.tbl"), plain_table({"\xff"
                                              "File",
                                              marker}));
    write_file(file("t.tbl"), headed_table(10, {"one"}));
    EXPECT_EQ(set(file("t.tbl"), 1, marker), 0);
    EXPECT_EQ(bytes("t.tbl"), headed_table(10, {marker}));
}

TEST_F(RecordFile, SetRefusesFlagsItDoesNotKnow) {
    write_file(file("t.tbl"), headed_table(10, {"one"}));
    EXPECT_EQ(set(file("t.tbl"), 1, "x", 8), -1);
    EXPECT_EQ(strbank_last_error(), EINVAL);
    EXPECT_EQ(set(file("t.tbl"), 1, "x", STRBANK_SET_CREATE | 0x100), -1);
    EXPECT_EQ(strbank_last_error(), EINVAL);
    EXPECT_EQ(bytes("t.tbl"), headed_table(10, {"one"}));
}

TEST_F(RecordFile, SetCreatesAMissingTableOnlyWhenAsked) {
    // The step matters as much as the code: only ENOENT at the OPEN step lets a set with the
    // create flag go on to make the table.
    EXPECT_EQ(set(file("t.tbl"), 1, "x"), -1);
    EXPECT_EQ(strbank_last_error(), ENOENT);
    EXPECT_EQ(strbank_last_error_step(), STRBANK_STEP_OPEN);
    EXPECT_FALSE(fs::exists(file("t.tbl")));
    // The first attach fails, the text is checked against the length of a new table, and a second
    // attach then makes the file with records of 100 bytes.
    EXPECT_EQ(set(file("t.tbl"), 2, "x", STRBANK_SET_CREATE), 0);
    EXPECT_EQ(bytes("t.tbl"), headed_table(100, {"", "x"}));
    // An empty file is there: it becomes a new table, as strbank makes it one.
    write_file(file("empty.tbl"), "");
    // No create flag is needed, because the flag governs a missing file only.
    EXPECT_EQ(set(file("empty.tbl"), 1, "x"), 0);
    EXPECT_EQ(bytes("empty.tbl"), headed_table(100, {"x"}));
}

TEST_F(RecordFile, SetWithExpectWritesOnlyOverThatText) {
    write_file(file("t.tbl"), odd_table);
    const std::string two = "two", other = "owt", full = "0123456789";
    // A mismatch is a result, not a failure: it returns a positive value and records no error, so
    // callers must not test for -1 alone.
    EXPECT_EQ(set(file("t.tbl"), 2, "new", 0, &other), STRBANK_SET_CHANGED);
    EXPECT_EQ(strbank_last_error(), 0);
    EXPECT_EQ(bytes("t.tbl"), odd_table);
    // The text alone is compared: the bytes after its terminator do not count.
    EXPECT_EQ(set(file("t.tbl"), 2, "new", 0, &two), 0);
    EXPECT_EQ(get(file("t.tbl"), 2).text, "new");
    // The expectation is 10 bytes, one more than a set could write. It still matches, because a
    // record without a terminator is compared over its whole length.
    EXPECT_EQ(set(file("t.tbl"), 3, "filled", 0, &full), 0);
    EXPECT_EQ(get(file("t.tbl"), 3).text, "filled");
    // The record must exist; a too long text is refused or cut as without.
    EXPECT_EQ(set(file("t.tbl"), 4, "x", 0, &two), -1);
    EXPECT_EQ(strbank_last_error(), STRBANK_NO_RECORD);
    const std::string now = "new";
    // The expectation holds here, so the refusal is due to the length of the new text alone.
    EXPECT_EQ(set(file("t.tbl"), 2, "0123456789", 0, &now), -1);
    EXPECT_EQ(strbank_last_error(), STRBANK_TEXT_TOO_LONG);
    EXPECT_EQ(set(file("t.tbl"), 2, "0123456789", STRBANK_SET_TRUNCATE, &now), 0);
    EXPECT_EQ(get(file("t.tbl"), 2).text, "012345678");
}

TEST_F(RecordFile, ANulEndsTheTextAndTheExpectation) {
    write_file(file("t.tbl"), headed_table(10, {"one"}));
    // The explicit lengths 8 and 5 keep the bytes after the NUL in the strings; built from the
    // literal alone, both would end at the NUL and the test would show nothing.
    const std::string expect("one\0junk", 8);
    EXPECT_EQ(set(file("t.tbl"), 1, std::string("ab\0cd", 5), 0, &expect), 0);
    EXPECT_EQ(bytes("t.tbl"), headed_table(10, {"ab"}));
}

// The path calls borrow a slot of their own inside the store's shared state, so the numbered slots
// must keep their bindings, and a text cached for one of them must not outlive a write made by
// path.
TEST_F(RecordFile, LeavesTheSlotsAndTheirCacheTrue) {
    bind(0, "t.tbl", headed_table(10, {"one", "two"}));
    bind(3, "u.tbl", headed_table(10, {"u"}));
    EXPECT_STREQ(table_read(0, 2), "two");  // now cached
    ASSERT_EQ(set(file("t.tbl"), 2, "new"), 0);
    EXPECT_STREQ(table_read(0, 2), "new") << "a text cached before the set is stale";
    EXPECT_STREQ(table_slots[3].path, file("u.tbl").c_str());
    EXPECT_STREQ(table_read(3, 1), "u");
    // Writing through slot 3 shows that its binding still works after the call, not just that its
    // path text survived.
    EXPECT_EQ(table_write(3, 2, "v"), 0);
    EXPECT_EQ(bytes("u.tbl"), headed_table(10, {"u", "v"}));
}

TEST_F(RecordFile, ATableHeldElsewhereIsBusyAfterTheWait) {
    write_file(file("t.tbl"), headed_table(10, {"one"}));
    // Another process holds it read/write in deny-all, as strbank -M does.
    ShareHolder holder({"sh", file("t.tbl"), "0x8004", "0x180"});
    ASSERT_TRUE(holder.holds()) << holder.status;
    // Each pass makes two calls, so at least twice the wait must go by: 600 ms for 300. For 0 the
    // bound holds trivially and only the busy error is tested.
    for (int wait_ms : {0, 300}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(get(file("t.tbl"), 1, wait_ms).error, STRBANK_BUSY) << wait_ms;
        EXPECT_EQ(set(file("t.tbl"), 1, "x", 0, nullptr, wait_ms), -1);
        EXPECT_EQ(strbank_last_error(), STRBANK_BUSY);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * wait_ms))
            << "each call waited at least its wait";
    }
    holder.let_go();
    // With the holder gone a single attempt is enough, so the earlier failures came from the lock
    // and left nothing held by this process.
    EXPECT_EQ(set(file("t.tbl"), 1, "x", 0, nullptr, 0), 0);
}

TEST_F(RecordFile, TheWaitChoosesTheRetries) {
    write_file(file("t.tbl"), headed_table(10, {"one"}));
    // A chosen wait backs off (share/open_retry.h): the pauses in
    // microseconds, one before every retry, add up to the wait.
    const struct {
        int wait_ms;
        int opens, pauses, idles;  // -1: one more open than backed-off pauses
    } cases[] = {
        {0, 1, 0, 0},
        {250, -1, 0, 0},
        {STRBANK_WAIT_DEFAULT, 101, 51, 49},  // the store's own counts
    };
    for (const auto& c : cases) {
        RecordingOs rec{Waits::skipped};
        rec.on_open = [](const os::OpenRequest&) {
            return os::OpenResult{-1, os::OpenStatus::access_denied, EBUSY};
        };
        ScopedOs use(rec);
        EXPECT_EQ(get(file("t.tbl"), 1, c.wait_ms).error, STRBANK_BUSY);
        EXPECT_EQ(rec.pause_calls, c.pauses) << c.wait_ms;
        EXPECT_EQ(rec.idle_calls, c.idles) << c.wait_ms;
        if (c.opens >= 0) {
            EXPECT_EQ(rec.open_calls, c.opens) << c.wait_ms;
            EXPECT_EQ(rec.pause_us_calls, 0) << c.wait_ms;
        } else {
            EXPECT_EQ(rec.open_calls, rec.pause_us_calls + 1) << c.wait_ms;
            EXPECT_LE(rec.paused_us, std::int64_t{c.wait_ms} * 1000) << c.wait_ms;
            EXPECT_GT(rec.paused_us, std::int64_t{c.wait_ms} * 1000 * 9 / 10) << c.wait_ms;
        }
    }
}

}  // namespace
}  // namespace strbank::test
