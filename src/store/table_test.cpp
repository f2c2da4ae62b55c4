/*
 * Exercises the table store through its C functions against real files: binding and layout
 * detection, counts, kept-open slots, failing system calls, and files replaced behind the store's
 * back. A typical test prepares a file, binds a slot to it, then checks the return value, the
 * fields of table_slots and the bytes left on disk. The four suite names are aliases of one
 * fixture, so they group the tests without changing their setup. Where system calls matter, a
 * recording or failing Os is installed through ScopedOs, usually after the bind, so that its
 * counts and faults cover just the calls under test.
 */
#include "store/table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "share/forwarding_os.h"
#include "store/slot.h"
#include "support/store_fixture.h"

namespace strbank::test {
namespace {

using TableOpen = StoreTest;
using TableCount = StoreTest;
using TableFaults = StoreTest;
using TableReplaced = StoreTest;

// An Os whose length, positional read or write fails from the nth call on.
class FaultOs : public os::ForwardingOs {
  public:
    // Picks the one kind of call that fails; the other two kinds still reach the inner Os.
    enum Call { length_call, read_call, write_call };
    FaultOs(Call call, int nth) : call_(call), nth_(nth) {}

    // A hit returns -1 without calling the inner Os, so a failed write leaves the file untouched
    // and the tests can compare its bytes afterwards.
    std::int64_t length(int h) override { return hit(length_call) ? -1 : inner().length(h); }
    std::int64_t read_at(int h, void* b, std::size_t n, std::int64_t o) override {
        return hit(read_call) ? -1 : inner().read_at(h, b, n, o);
    }
    std::int64_t write_at(int h, const void* b, std::size_t n, std::int64_t o) override {
        return hit(write_call) ? -1 : inner().write_at(h, b, n, o);
    }

  private:
    // The order of the two tests matters: && stops at a call of another kind, so seen_ counts
    // calls of the chosen kind alone. With nth 1 the first such call fails and so do those after
    // it; with nth 3 two would pass first.
    bool hit(Call c) { return c == call_ && ++seen_ >= nth_; }
    Call call_;
    int nth_;
    int seen_ = 0;
};

// Makes a sparse file of length bytes starting with a header; false where
// the file system will not hold one that large.
bool sparse_headed(const std::string& path, unsigned char length, std::uint64_t size) {
    // Here length is the record length stored in the header's third byte, while size is the whole
    // file in bytes, header included.
    write_file(path, std::string("\xFF\xFF", 2) + static_cast<char>(length));
    // The error_code overload reports a refused size instead of throwing, which lets the caller
    // skip the test. Growing the file fills it with zero bytes, so its records read as blank.
    std::error_code error;
    std::filesystem::resize_file(path, size, error);
    return !error;
}

TEST_F(TableOpen, CreatesAMissingTableAsAThreeByteHeader) {
    ASSERT_EQ(table_open(1, nullptr, file("new.tbl").c_str(), 1), 0);
    EXPECT_EQ(bytes("new.tbl"), header(100));
    EXPECT_EQ(table_count(1), 0);
    EXPECT_EQ(table_slots[1].record_length, 100);
    EXPECT_EQ(table_slots[1].header_size, 3);
    EXPECT_EQ(table_slots[1].handle, 0) << "a slot not kept open is closed after binding";
}

TEST_F(TableOpen, WritesTheHeaderIntoAnExistingEmptyFileWhenCreating) {
    bind(1, "empty.tbl", "");
    EXPECT_EQ(bytes("empty.tbl"), header(100));
}

// With create 0 the file is opened read-only, so no header can be added. Without the FF FF marker
// the layout falls to plain, with records of 161 bytes.
TEST_F(TableOpen, TakesAnEmptyFileWithoutCreateAsPlainAndLeavesItEmpty) {
    write_file(file("empty.tbl"), "");
    ASSERT_EQ(table_open(1, nullptr, file("empty.tbl").c_str(), 0), 0);
    EXPECT_EQ(table_slots[1].record_length, 161);
    EXPECT_EQ(table_slots[1].header_size, 0);
    EXPECT_EQ(table_count(1), 0);
    EXPECT_EQ(bytes("empty.tbl"), "");
}

TEST_F(TableOpen, FailsOnAMissingFileWithoutCreateAndLeavesTheSlotUnbound) {
    EXPECT_EQ(table_open(2, nullptr, file("missing.tbl").c_str(), 0), -1);
    EXPECT_FALSE(std::filesystem::exists(file("missing.tbl")));
    EXPECT_EQ(table_slots[2].path[0], '\0');
    EXPECT_EQ(table_slots[2].record_length, 0);
}

// One file content and the slot fields a bind must derive from it; what names the case in failure
// output.
struct LayoutCase {
    const char* what;
    std::string content;
    std::int32_t record_length, header_size, count;
};

TEST_F(TableOpen, RecognisesTheLayoutAndCountsCompleteRecords) {
    // The count is the bytes after the header divided by the record length, rounded down: 500
    // plain bytes give 3 records with 17 left over, and 250 bytes after a header of length 100
    // give 2 with 50 left over. Two FF bytes are enough to make a file headed; a zero or absent
    // length byte then gives length 0 and count 0, and the bind still succeeds.
    const LayoutCase cases[] = {
        {.what = "plain, 3 records",
         .content = std::string(483, 'a'),
         .record_length = 161,
         .header_size = 0,
         .count = 3},
        {.what = "plain with a partial record",
         .content = std::string(500, 'a'),
         .record_length = 161,
         .header_size = 0,
         .count = 3},
        {.what = "plain, one byte",
         .content = std::string("\xFF", 1),
         .record_length = 161,
         .header_size = 0,
         .count = 0},
        {.what = "plain, marker half present",
         .content = std::string("\xFF\xFE", 2) + std::string(320, 'x'),
         .record_length = 161,
         .header_size = 0,
         .count = 2},
        {.what = "headed, 2 records and a half",
         .content = header(100) + std::string(250, 'b'),
         .record_length = 100,
         .header_size = 3,
         .count = 2},
        {.what = "headed, record length 1",
         .content = header(1) + "abcde",
         .record_length = 1,
         .header_size = 3,
         .count = 5},
        {.what = "headed, record length 255",
         .content = header(255) + std::string(510, 'c'),
         .record_length = 255,
         .header_size = 3,
         .count = 2},
        {.what = "headed, zero length byte",
         .content = header(0) + "abcdef",
         .record_length = 0,
         .header_size = 3,
         .count = 0},
        {.what = "headed, length byte missing",
         .content = std::string("\xFF\xFF", 2),
         .record_length = 0,
         .header_size = 3,
         .count = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both modes must agree on the layout. The file is written afresh for each pass, so a
        // stray write in one cannot hide in the next.
        for (std::int16_t create : std::initializer_list<std::int16_t>{0, 1}) {
            write_file(file("t.tbl"), c.content);
            ASSERT_EQ(table_open(1, nullptr, file("t.tbl").c_str(), create), 0);
            EXPECT_EQ(table_slots[1].record_length, c.record_length);
            EXPECT_EQ(table_slots[1].header_size, c.header_size);
            EXPECT_EQ(table_count(1), c.count);
            EXPECT_EQ(bytes("t.tbl"), c.content) << "binding a non-empty file writes nothing";
        }
    }
}

// The bind sees record length 0. After the rewrite the write picks up length 10, and the 20 bytes
// present are records 1 and 2, so record 3 lands at offset 3 + 2 * 10 = 23, right at the end, with
// no blank record in between.
TEST_F(TableOpen, ReadsTheHeaderAgainWhileTheRecordLengthIsZero) {
    bind(1, "t.tbl", header(0) + std::string(20, 'x'));
    write_file(file("t.tbl"), header(10) + std::string(20, 'x'));
    EXPECT_EQ(table_read(1, 1), table_empty_text) << "count still 0 from the bind";
    EXPECT_EQ(table_write(1, 3, "abc"), 0);
    EXPECT_EQ(table_slots[1].record_length, 10);
    EXPECT_EQ(bytes("t.tbl"), header(10) + std::string(20, 'x') + record(10, "abc"));
}

// The sign of the slot number carries the keep-open request: -3 binds slot 3 and keeps it open.
// Zero has no negative, so slot 0 cannot be kept open this way.
TEST_F(TableOpen, MapsSlotNumbersAndKeepOpen) {
    write_file(file("a.tbl"), header(100));
    write_file(file("b.tbl"), header(100));

    ASSERT_EQ(table_open(-3, nullptr, file("a.tbl").c_str(), 1), 0);
    EXPECT_EQ(table_slots[3].keep_open, 1);
    EXPECT_GT(table_slots[3].handle, 0) << "a kept-open slot stays open after binding";

    ASSERT_EQ(table_open(0, nullptr, file("b.tbl").c_str(), 0), 0);
    EXPECT_EQ(table_slots[0].keep_open, 0);

    ASSERT_EQ(table_open(-7, nullptr, file("b.tbl").c_str(), 0), 0);
    EXPECT_EQ(table_slots[7].keep_open, 1);

    // -32768 is the edge case: its positive counterpart does not fit in 16 bits, so the range has
    // to be checked without relying on a 16-bit negation.
    for (std::int16_t bad : std::initializer_list<std::int16_t>{8, -8, 100, -32768, 32767}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(table_open(bad, nullptr, file("b.tbl").c_str(), 0), -1);
    }
}

TEST_F(TableOpen, JoinsDirectoryAndNameWithOneSeparator) {
    write_file(file("x.tbl"), header(100));
    const std::string dir = file("");  // ends in a separator
    // Dropping the last character gives the same directory without its separator; both spellings
    // must produce an identical stored path, neither doubled nor missing the separator.
    const std::string bare = dir.substr(0, dir.size() - 1);
    const std::string expected = bare + strbank::os::dir_separator + "x.tbl";
    for (const std::string& d : {dir, bare}) {
        SCOPED_TRACE(d);
        ASSERT_EQ(table_open(1, d.c_str(), "x.tbl", 0), 0);
        EXPECT_EQ(std::string(table_slots[1].path), expected);
    }
}

TEST_F(TableOpen, UsesTheNameAloneWithoutADirectory) {
    const std::string name = file("x.tbl");
    write_file(name, header(100));
    for (const char* d : {static_cast<const char*>(nullptr), ""}) {
        ASSERT_EQ(table_open(1, d, name.c_str(), 0), 0);
        EXPECT_EQ(std::string(table_slots[1].path), name);
    }
}

TEST_F(TableOpen, RefusesAPathLongerThanEightyCharactersWithoutCreatingAnything) {
    const std::string dir = file("");
    // Keeps the subtraction below from wrapping, as sizes are unsigned, and leaves a name of at
    // least 11 characters.
    ASSERT_LT(dir.size(), 70u) << "temporary directory too deep for this test";
    const std::string fits(80 - dir.size(), 'f');
    ASSERT_EQ(table_open(1, dir.c_str(), fits.c_str(), 1), 0);
    EXPECT_EQ(std::string(table_slots[1].path).size(), 80u);
    EXPECT_TRUE(std::filesystem::exists(dir + fits));

    // One character over the limit: directory and name make 81 together.
    const std::string too_long(81 - dir.size(), 'g');
    EXPECT_EQ(table_open(2, dir.c_str(), too_long.c_str(), 1), -1);
    EXPECT_EQ(table_slots[2].path[0], '\0');
    EXPECT_FALSE(std::filesystem::exists(dir + too_long));
    // The name is one repeated letter, so dropping its first character gives the same name as
    // dropping its last. This is the file that a path cut to 80 characters would have created.
    EXPECT_FALSE(std::filesystem::exists(dir + too_long.substr(1))) << "never cut to another name";
    // Without a directory the same limit holds.
    const std::string whole = dir + too_long;
    EXPECT_EQ(table_open(2, nullptr, whole.c_str(), 1), -1);
    EXPECT_FALSE(std::filesystem::exists(whole));
}

// The slot was bound as -4 but is released as 4: both numbers mean the same slot. The recorder
// goes in after the bind, so the single close it sees is that of the kept-open file, and unbinding
// opens nothing.
TEST_F(TableOpen, AbsentNameClosesAndUnbindsTheSlot) {
    write_file(file("t.tbl"), header(100) + blank_records(2, 100));
    ASSERT_EQ(table_open(-4, nullptr, file("t.tbl").c_str(), 1), 0);
    ASSERT_GT(table_slots[4].handle, 0);
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_EQ(table_open(4, nullptr, nullptr, 1), 0);
    EXPECT_EQ(rec.close_calls, 1);
    EXPECT_EQ(table_slots[4].handle, 0);
    EXPECT_EQ(table_slots[4].path[0], '\0');
    EXPECT_EQ(table_count(4), 0);
    EXPECT_EQ(rec.open_calls, 0);
}

// The slot starts out bound with 2 records, which shows that a failed bind also discards the
// earlier binding and its count instead of falling back to them.
TEST_F(TableOpen, EmptyNameWithoutDirectoryFailsAndLeavesTheSlotUnbound) {
    bind(5, "t.tbl", header(100) + blank_records(2, 100));
    for (const char* d : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(table_open(5, d, "", 1), -1);
        EXPECT_EQ(table_slots[5].path[0], '\0');
        EXPECT_EQ(table_count(5), 0);
    }
}

TEST_F(TableOpen, RebindingAKeptOpenSlotClosesTheOldFile) {
    write_file(file("a.tbl"), header(100));
    write_file(file("b.tbl"), header(50) + blank_records(1, 50));
    ASSERT_EQ(table_open(-2, nullptr, file("a.tbl").c_str(), 1), 0);
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    ASSERT_EQ(table_open(-2, nullptr, file("b.tbl").c_str(), 1), 0);
    // The old file must be closed before the new one is opened, otherwise its handle would be lost
    // when the slot is filled again. Length 50 and count 1 then come from the new file, not from
    // the first bind.
    EXPECT_EQ(rec.log.front(), "close");
    EXPECT_EQ(table_slots[2].record_length, 50);
    EXPECT_EQ(table_count(2), 1);
}

// An open with create may write, so it shuts out other readers and writers. A read-only open
// denies writing alone, which lets several readers share the file. Neither may truncate, as that
// would wipe an existing table on binding.
TEST_F(TableOpen, OpensDenyAllWithCreateAndReadOnlyWithout) {
    write_file(file("t.tbl"), header(100));
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    ASSERT_EQ(table_open(1, nullptr, file("t.tbl").c_str(), 1), 0);
    ASSERT_EQ(table_open(2, nullptr, file("t.tbl").c_str(), 0), 0);
    ASSERT_EQ(rec.opens.size(), 2u);
    const auto& rw = rec.opens[0];
    EXPECT_TRUE(rw.read && rw.write && rw.create && rw.deny_read && rw.deny_write && rw.binary);
    EXPECT_FALSE(rw.truncate);
    const auto& ro = rec.opens[1];
    EXPECT_TRUE(ro.read && ro.deny_write && ro.binary);
    EXPECT_FALSE(ro.write || ro.create || ro.deny_read || ro.truncate);
}

TEST_F(TableCount, ReturnsTheLowSixteenBitsOfTheCount) {
    // With records of one byte, the number of bytes after the header is the record count. The
    // 16-bit result wraps: 40000 - 65536 = -25536, and 65537 - 65536 = 1. The slot's own
    // record_count keeps the full value.
    struct {
        std::int32_t records;
        std::int16_t count;
    } const cases[] = {{32767, 32767}, {32768, -32768}, {40000, -25536}, {65537, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        const std::string name = file("big.tbl");
        write_file(name, std::string("\xFF\xFF\x01", 3) +
                             std::string(static_cast<std::size_t>(c.records), 'a'));
        ASSERT_EQ(table_open(6, nullptr, name.c_str(), 0), 0);
        EXPECT_EQ(table_slots[6].record_count, c.records);
        EXPECT_EQ(table_count(6), c.count);
    }
}

// Unlike table_open, table_count does not take a negative number as a kept-open slot: -1 is simply
// out of range and does not mean slot 1.
TEST_F(TableCount, IsZeroForSlotsOutsideTheTable) {
    for (std::int16_t bad : std::initializer_list<std::int16_t>{-1, 8, -32768, 32767})
        EXPECT_EQ(table_count(bad), 0);
}

// The slot is not kept open, so the read has to open the file again, and that open refreshes the
// count from 2 to 4 although the read asked for record 1 only.
TEST_F(TableOpen, EveryAttachThatOpensRecountsTheFile) {
    bind(1, "t.tbl", headed_table(10, {"one", "two"}));
    ASSERT_EQ(table_count(1), 2);
    // Another process appends two records.
    write_file(file("t.tbl"), headed_table(10, {"one", "two"}) + blank_records(2, 10));
    EXPECT_STREQ(table_read(1, 1), "one");
    EXPECT_EQ(table_count(1), 4);
}

TEST_F(TableOpen, KeptOpenSlotSeesOnlyItsOwnWritesUntilReopened) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses other writers of a file a slot holds open";
#endif
    write_file(file("t.tbl"), headed_table(10, {"one"}));
    ASSERT_EQ(table_open(-1, nullptr, file("t.tbl").c_str(), 1), 0);
    write_file(file("t.tbl"), headed_table(10, {"one"}) + blank_records(3, 10));
    EXPECT_STREQ(table_read(1, 1), "one");
    EXPECT_EQ(table_count(1), 1) << "the read found the file open and did not recount";
    EXPECT_EQ(table_write(1, 1, "uno"), 0);  // a write closes even a kept-open slot
    // With the handle gone, the following read must reopen the file, and from then on the three
    // records added from outside are counted.
    EXPECT_EQ(table_slots[1].handle, 0);
    EXPECT_STREQ(table_read(1, 1), "uno");
    EXPECT_EQ(table_count(1), 4);
    EXPECT_GT(table_slots[1].handle, 0) << "reopened, and kept open again";
}

// Binding with create 0 opens read-only and denies just writing, so three slots can hold the same
// file open together. After the close, each read reopens its file from the path left in the slot.
TEST_F(TableOpen, CloseAllClosesEveryFileAndKeepsTheBindings) {
    write_file(file("t.tbl"), headed_table(10, {"one"}));
    for (std::int16_t s : std::initializer_list<std::int16_t>{-1, -2, -7})
        ASSERT_EQ(table_open(s, nullptr, file("t.tbl").c_str(), 0), 0);
    table_close_all();
    for (std::int16_t s : std::initializer_list<std::int16_t>{1, 2, 7}) {
        EXPECT_EQ(table_slots[s].handle, 0);
        EXPECT_EQ(std::string(table_slots[s].path), file("t.tbl"));
        EXPECT_STREQ(table_read(s, 1), "one");
    }
}

// In the empty-file case a length of -1 must not pass for a length of 0: the store would then
// write a new header, and the byte comparison at the end would show it.
TEST_F(TableFaults, ALengthOrHeaderThatCannotBeReadFailsTheBind) {
    struct Case {
        const char* what;
        FaultOs::Call call;
        std::string content;
        std::int16_t create;
    };
    const std::string content = headed_table(100, {"a", "b"});
    const Case cases[] = {
        {.what = "length, create", .call = FaultOs::length_call, .content = content, .create = 1},
        {.what = "length, no create",
         .call = FaultOs::length_call,
         .content = content,
         .create = 0},
        {.what = "length of an empty file",
         .call = FaultOs::length_call,
         .content = "",
         .create = 1},
        {.what = "header read", .call = FaultOs::read_call, .content = content, .create = 1},
        {.what = "header read, no create",
         .call = FaultOs::read_call,
         .content = content,
         .create = 0},
        {.what = "header write", .call = FaultOs::write_call, .content = "", .create = 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file("t.tbl"), c.content);
        // A new FaultOs for each case starts counting from zero, so the very first call of the
        // chosen kind fails.
        FaultOs faults(c.call, 1);
        {
            ScopedOs use(faults);
            EXPECT_EQ(table_open(1, nullptr, file("t.tbl").c_str(), c.create), -1);
        }
        EXPECT_EQ(table_slots[1].path[0], '\0') << "the slot stays unbound";
        EXPECT_EQ(table_slots[1].handle, 0);
        EXPECT_EQ(bytes("t.tbl"), c.content);
    }
}

// The bind succeeds before the fault is installed, so the failures come from the later opens. The
// count of 2 from the bind survives, the handle is released each time, and the file keeps its
// bytes.
TEST_F(TableFaults, ALengthThatCannotBeReadLaterFailsTheOperation) {
    const std::string content = headed_table(100, {"a", "b"});
    bind(1, "t.tbl", content);
    FaultOs faults(FaultOs::length_call, 1);
    ScopedOs use(faults);
    EXPECT_EQ(table_append_blank(1, 1), -1);
    EXPECT_EQ(table_write(1, 1, "x"), -1);
    EXPECT_EQ(table_read(1, 1), table_empty_text);
    EXPECT_EQ(table_random(1), table_empty_text);
    EXPECT_EQ(table_slots[1].handle, 0);
    EXPECT_EQ(table_count(1), 2);
    EXPECT_EQ(bytes("t.tbl"), content);
}

TEST_F(TableFaults, ACountBeyondSignedThirtyTwoBitsIsRefusedNotWrapped) {
    struct Case {
        const char* what;
        std::uint64_t records;
    };
    // Narrowed to 32 bits, the first count would turn negative, but the second would become 5 and
    // look like a valid small table. Hence both are tried.
    const Case cases[] = {{"2^31 records", std::uint64_t{1} << 31},
                          {"2^32 + 5 records", (std::uint64_t{1} << 32) + 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The 3 header bytes plus records of 2 bytes: 2^31 records make 4294967299 bytes.
        const std::uint64_t size = 3 + 2 * c.records;
        if (!sparse_headed(file("huge.tbl"), 2, size))
            GTEST_SKIP() << "no sparse file of " << size << " bytes here";
        for (int create : {0, 1})
            EXPECT_EQ(
                table_open(1, nullptr, file("huge.tbl").c_str(), static_cast<std::int16_t>(create)),
                -1);
        EXPECT_EQ(std::filesystem::file_size(file("huge.tbl")), size);
    }
}

// The count 0x7FFFFFFF is the largest an int32_t holds, and its low 16 bits, FFFF, read as -1.
// Record 32767 can still be written, at offset 3 + 32766 * 2 = 65535, where "z" and its NUL fill
// the 2 bytes. Appending fails because the table is already past 32768 records, and the size stays
// as it was.
TEST_F(TableFaults, TheLargestSignedCountStillWorks) {
    const std::uint64_t records = 0x7FFFFFFF;
    const std::uint64_t size = 3 + 2 * records + 1;  // and a partial record
    if (!sparse_headed(file("huge.tbl"), 2, size))
        GTEST_SKIP() << "no sparse file of " << size << " bytes here";
    ASSERT_EQ(table_open(1, nullptr, file("huge.tbl").c_str(), 1), 0);
    EXPECT_EQ(table_slots[1].record_count, 0x7FFFFFFF);
    EXPECT_EQ(table_count(1), -1) << "the low 16 bits";
    EXPECT_EQ(table_write(1, 32767, "z"), 0);
    EXPECT_STREQ(table_read(1, 32767), "z");
    EXPECT_EQ(table_append_blank(1, 1), -1) << "past what numbers address";
    EXPECT_EQ(std::filesystem::file_size(file("huge.tbl")), size);
}

// The slot remembers a header of 3 and records of 100, which would put record 2 at offset 103,
// inside the new file's first record. With the plain layout it goes to offset 161, and record 1
// stays whole.
TEST_F(TableReplaced, AWriteAfterTheTableWasReplacedUsesTheNewFilesLayout) {
    bind(1, "t.tbl", headed_table(100, {"a", "b", "c"}));
    // Another program renames a plain table over it.
    const std::string plain = record(161, "one") + record(161, "two");
    write_file(file("new.tbl"), plain);
    std::filesystem::rename(file("new.tbl"), file("t.tbl"));
    EXPECT_EQ(table_write(1, 2, "hello"), 0);
    EXPECT_EQ(bytes("t.tbl"), record(161, "one") + record(161, "hello"));
    EXPECT_EQ(table_slots[1].record_length, 161);
}

// The remembered length of 10 is not carried over: the recreated file gets the header of a new
// table, with records of 100 bytes. Record 1 is appended blank so that record 2 has its place at
// offset 103.
TEST_F(TableReplaced, AWriteAfterTheTableWasDeletedGivesANewHeadedTable) {
    bind(1, "t.tbl", headed_table(10, {"a", "b"}));
    std::filesystem::remove(file("t.tbl"));
    EXPECT_EQ(table_write(1, 2, "hello"), 0);
    EXPECT_EQ(bytes("t.tbl"), headed_table(100, {"", "hello"}));
}

TEST_F(TableReplaced, AKeptOpenSlotReadsTheNewLayoutWhenReopened) {
    write_file(file("t.tbl"), headed_table(10, {"a"}));
    ASSERT_EQ(table_open(-2, nullptr, file("t.tbl").c_str(), 1), 0);
    // The file must be closed before the swap: a slot that holds it open goes on using its handle
    // and does not look at the path again. The append then reopens the path and meets the new
    // file.
    table_close_all();
    write_file(file("new.tbl"), headed_table(20, {"x", "y"}));
    std::filesystem::rename(file("new.tbl"), file("t.tbl"));
    EXPECT_EQ(table_append_blank(2, 1), 0);
    EXPECT_EQ(table_slots[2].record_length, 20);
    EXPECT_EQ(bytes("t.tbl"), headed_table(20, {"x", "y", ""}));
}

TEST_F(TableReplaced, ALayoutReadFromAnEmptyFileIsDecidedAgain) {
    // A reader that binds the file its creator has made but not yet headed.
    write_file(file("t.tbl"), "");
    ASSERT_EQ(table_open(1, nullptr, file("t.tbl").c_str(), 0), 0);
    EXPECT_EQ(table_slots[1].record_length, 161);
    // The file is now 103 bytes: a header and one record. Under the plain layout from the bind
    // that would be less than one record of 161, and table_random would find an empty table.
    write_file(file("t.tbl"), headed_table(100, {"a"}));
    EXPECT_STREQ(table_random(1), "a");
    EXPECT_EQ(table_slots[1].record_length, 100);
    EXPECT_EQ(table_slots[1].header_size, 3);
    EXPECT_EQ(table_count(1), 1);
}

TEST_F(TableReplaced, CachedTextsOfTheOldFileAreDropped) {
    bind(0, "t.tbl", headed_table(10, {"a", "b"}));
    EXPECT_STREQ(table_read(0, 1), "a");
    write_file(file("new.tbl"), headed_table(10, {"x", "y"}));
    std::filesystem::rename(file("new.tbl"), file("t.tbl"));
    // Record 2 is read first on purpose. It is not cached, so the store has to open the file,
    // notices the replacement and drops its cached texts. A read of record 1 at this point could
    // be answered from the cache without opening anything.
    EXPECT_STREQ(table_read(0, 2), "y");
    EXPECT_STREQ(table_read(0, 1), "x") << "not the old file's cached text";
}

// The counterpart of the replacement tests: the read opens the file again, but since it is still
// the one whose layout the slot knows, the header is not fetched a second time.
TEST_F(TableReplaced, TheSameFileIsNotReadAgain) {
    bind(1, "t.tbl", headed_table(10, {"a"}));
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_STREQ(table_read(1, 1), "a");
    EXPECT_EQ(rec.read_calls, 1) << "the record only, not the header";
}

}  // namespace
}  // namespace strbank::test
