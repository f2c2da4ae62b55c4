#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "share/forwarding_os.h"
#include "store/random.h"
#include "store/table.h"
#include "support/store_fixture.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/killing_os.h"
#endif

namespace strbank::test {
namespace {

using TableRead = StoreTest;
using TableWrite = StoreTest;
using TableAppendBlank = StoreTest;
using TableRandom = StoreTest;

// The shared buffer seen as a C string, for checks on where a returned text lives and not only on
// what it says.
const char* buffer_text() {
    return reinterpret_cast<const char*>(record_buffer);
}

// The range check relies on the count taken at the bind. With 3 records, 4 is the first number
// past the end, and the 16-bit extremes guard against wraparound in that comparison.
TEST_F(TableRead, RejectsNumbersOutsideTheCountWithoutOpeningTheFile) {
    bind(1, "t.tbl", headed_table(10, {"a", "b", "c"}));
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    for (std::int16_t n : std::initializer_list<std::int16_t>{0, -1, 4, -32768, 32767}) {
        SCOPED_TRACE(n);
        // Compares addresses, not text: a failure returns the table_empty_text pointer itself.
        EXPECT_EQ(table_read(1, n), table_empty_text);
    }
    // Slots -1 and 8 lie outside the table of slots, and 2 is in range but unbound. All three end
    // the same way as a bad number.
    for (std::int16_t slot : std::initializer_list<std::int16_t>{-1, 8, 2})
        EXPECT_EQ(table_read(slot, 1), table_empty_text);
    EXPECT_EQ(rec.file_operations(), 0);
}

TEST_F(TableRead, ReturnsTheTextOfEachRecordInBothLayouts) {
    bind(1, "headed.tbl", headed_table(10, {"one", "", "three"}));
    EXPECT_STREQ(table_read(1, 1), "one");
    EXPECT_STREQ(table_read(1, 2), "");
    EXPECT_STREQ(table_read(1, 3), "three");
    // A file without a header is taken as records of 161 bytes, so record 2 starts at offset 161.
    // It is read before record 1 to show that the position follows from the number and not from
    // the previous read.
    bind(2, "plain.tbl", record(161, "first") + record(161, "second"));
    EXPECT_STREQ(table_read(2, 2), "second");
    EXPECT_STREQ(table_read(2, 1), "first");
}

// A record may use its full length with no terminator. The returned text must still be terminated,
// and must not run on into the next record.
TEST_F(TableRead, TakesAllBytesOfARecordWithoutNul) {
    bind(1, "t.tbl", header(5) + "abcdevwxyz");
    EXPECT_STREQ(table_read(1, 1), "abcde");
    EXPECT_STREQ(table_read(1, 2), "vwxyz");
    // 255 characters need 256 bytes once terminated, which is the room the record buffer must
    // have.
    bind(2, "full.tbl", header(255) + std::string(255, 'q'));
    EXPECT_EQ(std::string(table_read(2, 1)), std::string(255, 'q'));
}

// Both cases read as "", so a caller can tell an empty record from a failure only by the pointer:
// a record lies in the shared buffer, a failure does not.
TEST_F(TableRead, AnEmptyRecordIsNotTheFailureText) {
    bind(1, "t.tbl", header(10) + blank_records(1, 10));
    const char* text = table_read(1, 1);
    EXPECT_STREQ(text, "");
    EXPECT_NE(text, table_empty_text);
    EXPECT_EQ(text, buffer_text());
}

TEST_F(TableRead, AMissOpensMeasuresReadsOnceAndCloses) {
    bind(1, "t.tbl", header(100) + blank_records(2, 100) + record(100, "x"));
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_STREQ(table_read(1, 3), "x");
    const std::vector<std::string> expected = {
        "open " + file("t.tbl"), "file_system", "identity", "length", "read_at 100@203", "close"};
    EXPECT_EQ(rec.log, expected);
}

TEST_F(TableRead, FailsWhenTheFileCannotBeOpened) {
    write_file(file("t.tbl"), headed_table(10, {"a"}));
    // The bind with create 0 also closes the file again, so the read below has to open it anew and
    // finds it gone.
    ASSERT_EQ(table_open(1, nullptr, file("t.tbl").c_str(), 0), 0);
    std::filesystem::remove(file("t.tbl"));
    EXPECT_EQ(table_read(1, 1), table_empty_text);
    EXPECT_FALSE(std::filesystem::exists(file("t.tbl")));
}

TEST_F(TableRead, AShortReadYieldsOnlyTheBytesItGot) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses other writers of a file a slot holds open";
#endif
    // Record 2 fills its 10 bytes without a NUL, so after the cut nothing in the file marks where
    // its text ends.
    const std::string content = headed_table(10, {"XXXXXXXXX"}) + "abcdefghij" + record(10, "z");
    write_file(file("t.tbl"), content);
    ASSERT_EQ(table_open(-1, nullptr, file("t.tbl").c_str(), 1), 0);  // kept open: count stays 3
    // Leaves nine X in the shared buffer. If the short read below did not end its text at the
    // bytes received, they would show up behind "abcd".
    ASSERT_STREQ(table_read(1, 1), "XXXXXXXXX");
    // Another process cuts the file in the middle of record 2, then before record 3.
    std::filesystem::resize_file(file("t.tbl"), 3 + 10 + 4);
    // The cut at 17 bytes leaves offsets 13 to 16 of record 2, that is 4 bytes. Record 3 would
    // start at 23, past the end, so its read gets nothing and counts as a failure.
    EXPECT_STREQ(table_read(1, 2), "abcd");
    EXPECT_EQ(table_read(1, 3), table_empty_text) << "nothing of the record is left";
}

TEST_F(TableRead, KeptOpenSlotStaysOpenAfterReading) {
    write_file(file("t.tbl"), headed_table(10, {"a"}));
    // A negative number binds the slot of its absolute value and keeps the file open between
    // calls, here slot 1.
    ASSERT_EQ(table_open(-1, nullptr, file("t.tbl").c_str(), 0), 0);
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_STREQ(table_read(1, 1), "a");
    EXPECT_STREQ(table_read(1, 1), "a");
    EXPECT_EQ(rec.open_calls, 0);
    EXPECT_EQ(rec.close_calls, 0);
    // The handle survives both reads, so a caller that binds this way holds the file until the
    // slot is closed or bound again.
    EXPECT_GT(table_slots[1].handle, 0);
}

// Slots 0 and 1 hold different texts for the same number, so a read from the wrong slot would
// show.
TEST_F(TableRead, ReadMainReadsSlotZero) {
    bind(0, "t.tbl", headed_table(10, {"zero"}));
    bind(1, "u.tbl", headed_table(10, {"one"}));
    EXPECT_STREQ(table_read_main(1), "zero");
}

// The empty file gets its header at the bind, with records of 100 bytes. Writing number 5 then
// puts four blank records before it, giving 3 + 500 bytes.
TEST_F(TableWrite, ExtendsANewTableWithBlankRecordsUpToTheOneWritten) {
    bind(1, "t.tbl", "");
    EXPECT_EQ(table_write(1, 5, "abc"), 0);
    EXPECT_EQ(bytes("t.tbl"), header(100) + blank_records(4, 100) + record(100, "abc"));
    EXPECT_EQ(table_count(1), 5);
    EXPECT_STREQ(table_read(1, 5), "abc");
    EXPECT_STREQ(table_read(1, 4), "");
}

// Unlike strbank_set_record, which refuses a long text by default, table_write cuts it and
// succeeds. Of 150 characters 99 stay, so the last byte of the record remains the terminator.
TEST_F(TableWrite, CutsTheTextToOneLessThanTheRecordLength) {
    bind(1, "t.tbl", header(100) + blank_records(1, 100));
    const std::string text(150, 'm');
    EXPECT_EQ(table_write(1, 1, text.c_str()), 0);
    EXPECT_EQ(bytes("t.tbl"), headed_table(100, {std::string(99, 'm')}));
    // At record length 1 there is room for the terminator only, so the text is cut to nothing and
    // the record is a single zero byte.
    bind(2, "one.tbl", header(1));
    EXPECT_EQ(table_write(2, 1, "abc"), 0);
    EXPECT_EQ(bytes("one.tbl"), header(1) + std::string(1, '\0'));
}

TEST_F(TableWrite, ReplacesARecordInPlaceKeepingTheCount) {
    const std::string before(161 * 3, 'p');
    bind(1, "plain.tbl", before);
    EXPECT_EQ(table_write(1, 2, "new"), 0);
    // The old records are filled with "p" to the last byte, so a replacement that failed to zero
    // the rest of its 161 bytes would leave some of them standing.
    std::string expected = before;
    expected.replace(161, 161, record(161, "new"));
    EXPECT_EQ(bytes("plain.tbl"), expected) << "only bytes 161 to 321 change";
    EXPECT_EQ(table_count(1), 3);
}

// The 4 tail bytes do not make a record, so the count is 1 and the next record starts at offset
// 13, on top of them. Blank record 2 covers the tail and record 3 lands at 23.
TEST_F(TableWrite, OverwritesAPartialTrailingRecordWhenExtending) {
    bind(1, "t.tbl", headed_table(10, {"a"}) + "tail");
    EXPECT_EQ(table_write(1, 3, "c"), 0);
    EXPECT_EQ(bytes("t.tbl"), headed_table(10, {"a"}) + blank_records(1, 10) + record(10, "c"));
}

// 32768 does not fit a signed 16-bit number and arrives as -32768. That one negative value is
// accepted, so that the last record can be reached; others are refused.
TEST_F(TableWrite, NumberMinus32768WritesRecord32768) {
    bind(1, "t.tbl", header(2));
    EXPECT_EQ(table_write(1, -32768, "z"), 0);
    // The slot holds the true count, while table_count hands back the same 16 bits with a sign.
    // Code that needs the real number of records must allow for that.
    EXPECT_EQ(table_slots[1].record_count, 32768);
    EXPECT_EQ(table_count(1), -32768);
    const std::string b = bytes("t.tbl");
    ASSERT_EQ(b.size(), 3u + 2u * 32768u);
    EXPECT_EQ(b.substr(b.size() - 2), record(2, "z"));
    // Leaves out the 3 header bytes and the 2 bytes of the last record, so 65534 bytes remain, or
    // 32767 blank records of 2.
    EXPECT_EQ(b.substr(3, b.size() - 5), blank_records(32767, 2));
}

// The text passed in lies in the store's own record buffer. A write that cleared or refilled that
// buffer before taking the text would store its own output.
TEST_F(TableWrite, AcceptsTextReturnedByTheStoreItself) {
    bind(1, "t.tbl", headed_table(10, {"copy me"}) + blank_records(1, 10));
    EXPECT_EQ(table_write(1, 2, table_read(1, 1)), 0);
    EXPECT_STREQ(table_read(1, 2), "copy me");
}

TEST_F(TableWrite, RefusesAndWritesNothingWhenItCannot) {
    const std::string content = headed_table(10, {"a"});
    bind(1, "t.tbl", content);
    // The slot is wrong in the first two calls and the number in the next two. Neither kind may
    // reach the file or change the count.
    EXPECT_EQ(table_write(-1, 1, "x"), -1);
    EXPECT_EQ(table_write(8, 1, "x"), -1);
    EXPECT_EQ(table_write(1, 0, "x"), -1);
    EXPECT_EQ(table_write(1, -5, "x"), -1);
    EXPECT_EQ(table_write(3, 1, "x"), -1) << "unbound slot";
    EXPECT_EQ(bytes("t.tbl"), content);
    EXPECT_EQ(table_count(1), 1);
}

TEST_F(TableWrite, FailsOnASlotBoundWithoutCreateAndKeepsTheCount) {
    const std::string content = headed_table(10, {"a"});
    write_file(file("t.tbl"), content);
    // create 0 also decides how the slot may be used later: the file exists and could be written,
    // but a slot bound this way refuses writes.
    ASSERT_EQ(table_open(1, nullptr, file("t.tbl").c_str(), 0), 0);
    EXPECT_EQ(table_write(1, 3, "x"), -1);
    EXPECT_EQ(table_count(1), 1) << "no write happened";
    EXPECT_EQ(bytes("t.tbl"), content);
}

TEST_F(TableWrite, FailsWhenTheFileCannotBeOpened) {
    bind(1, "t.tbl", headed_table(10, {"a"}));
    RecordingOs rec{Waits::skipped};
    rec.on_open = [](const os::OpenRequest&) { return os::OpenResult{-1, os::OpenStatus::other}; };
    // Keeps the two answers of the system in step: the open fails for a reason other than sharing,
    // and the path does not seem to exist.
    rec.on_exists = [](const char*) { return false; };
    ScopedOs use(rec);
    EXPECT_EQ(table_write(1, 1, "x"), -1);
    EXPECT_EQ(rec.write_calls, 0);
}

// Covers both forms of a write: number 2 replaces a record, and number 3 is the first past the
// count, so it is appended with no blanks before it. After either failure the count stays 2 and
// the file is closed.
TEST_F(TableWrite, AFailedRecordWriteLeavesEarlierRecordsAndTheCount) {
    const std::string content = headed_table(10, {"a", "b"});
    bind(1, "t.tbl", content);
    RecordingOs rec{Waits::skipped};
    rec.on_write = [](int, std::size_t) { return std::optional<std::int64_t>{-1}; };
    ScopedOs use(rec);
    EXPECT_EQ(table_write(1, 2, "x"), -1);
    EXPECT_EQ(table_write(1, 3, "y"), -1);
    EXPECT_EQ(table_count(1), 2);
    EXPECT_EQ(bytes("t.tbl"), content);
    EXPECT_EQ(table_slots[1].handle, 0);
}

TEST_F(TableWrite, AFailedAppendIsTakenBackWithThePartialRecordItZeroed) {
    const std::string content = headed_table(10, {"a"});
    bind(1, "t.tbl", content + "xy");
    RecordingOs rec{Waits::skipped};
    // The record gets 4 of its 10 bytes out.
    rec.on_write = [](int, std::size_t length) {
        return length == 10 ? std::optional<std::int64_t>{4} : std::nullopt;
    };
    ScopedOs use(rec);
    EXPECT_EQ(table_write(1, 6, "f"), -1);
    EXPECT_EQ(table_count(1), 1);
    const std::vector<std::string> writes(rec.log.begin(), rec.log.end());
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "write_at 2@13"), 2)
        << "the partial record is zeroed, then put back";
    EXPECT_EQ(bytes("t.tbl"), content + "xy") << "cut back to the bytes held before";
}

// The record goes first and alone: the records between are a hole that
// reads as blank, so no state with blank records but not the new one exists.
TEST_F(TableWrite, AnAppendWritesTheRecordAloneAndTheRecordsBetweenReadBlank) {
    const std::string content = headed_table(10, {"a", "b"});
    bind(1, "t.tbl", content);
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_EQ(table_write(1, 20, "late"), 0);
    EXPECT_EQ(rec.write_calls, 1);
    EXPECT_EQ(table_count(1), 20);
    std::vector<std::string> texts(20);
    texts[0] = "a";
    texts[1] = "b";
    texts[19] = "late";
    EXPECT_EQ(bytes("t.tbl"), headed_table(10, texts));
}

TEST_F(TableWrite, AFailedAppendingRecordWriteLeavesTheTableAsItWas) {
    const std::string content = headed_table(10, {"a", "b"});
    bind(1, "t.tbl", content);
    RecordingOs rec{Waits::skipped};
    rec.on_write = [&](int, std::size_t) { return std::optional<std::int64_t>{-1}; };
    ScopedOs use(rec);
    EXPECT_EQ(table_write(1, 20, "late"), -1);
    EXPECT_EQ(table_count(1), 2);
    EXPECT_EQ(bytes("t.tbl"), content);
}

// 32766 blank records come before the one written. One write for each would mean tens of thousands
// of system calls, so the bound of 100 proves that they are grouped.
TEST_F(TableWrite, ExtendsInBatchesNotOneWritePerRecord) {
    bind(1, "t.tbl", "");
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_EQ(table_write(1, 32767, "last"), 0);
    EXPECT_LT(rec.write_calls, 100);
    EXPECT_EQ(std::filesystem::file_size(file("t.tbl")), 3u + 100u * 32767u);
    EXPECT_STREQ(table_read(1, 32767), "last");
}

// A label for failure messages and the starting bytes of a file. The append tests use it as well,
// for tables whose record length is not zero.
struct ZeroLengthCase {
    const char* what;
    std::string content;
};

// With length 0 no count can be worked out by division and no record has a place, so the count is
// 0 and each operation fails before it touches the file. A file that ends before its length byte
// is treated the same way.
TEST_F(TableWrite, EveryRecordOperationRefusesRecordLengthZero) {
    const ZeroLengthCase cases[] = {{"zero length byte", header(0) + "abcdef"},
                                    {"no length byte", std::string("\xFF\xFF", 2)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bind(1, "t.tbl", c.content);
        EXPECT_EQ(table_write(1, 1, "x"), -1);
        EXPECT_EQ(table_append_blank(1, 3), -1);
        EXPECT_EQ(table_read(1, 1), table_empty_text);
        EXPECT_EQ(table_random(1), table_empty_text);
        EXPECT_EQ(table_count(1), 0);
        table_close_all();  // the random pick left the file open, which Windows holds to
        EXPECT_EQ(bytes("t.tbl"), c.content);
    }
}

// Appending n blanks and writing an empty text at count + n are two ways to the same file, as a
// record with empty text is all zeros. The partial case also needs both to start at the last whole
// record.
TEST_F(TableAppendBlank, ProducesTheSameBytesAsWritingCountPlusNum) {
    const ZeroLengthCase cases[] = {
        {"new headed table", ""},
        {"headed with records", headed_table(10, {"a", "b"})},
        {"headed with a partial record", headed_table(10, {"a"}) + "par"},
        {"plain", record(161, "p") + record(161, "q")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bind(1, "append.tbl", c.content);
        bind(2, "write.tbl", c.content);
        // Taken before either change, since both expected counts are built on it.
        const auto count = table_count(1);
        EXPECT_EQ(table_append_blank(1, 7), 0);
        EXPECT_EQ(table_write(2, static_cast<std::int16_t>(count + 7), ""), 0);
        EXPECT_EQ(bytes("append.tbl"), bytes("write.tbl"));
        EXPECT_EQ(table_count(1), count + 7);
        EXPECT_EQ(table_count(2), count + 7);
    }
}

// A system whose file systems cannot reserve space: the blanks are written.
class NoReserveOs : public os::ForwardingOs {
  public:
    // Refusing the reservation sends the append down the path that writes zeros, so the two ways
    // of growing a file can be compared on one machine.
    int allocate(int, std::int64_t, std::int64_t) override { return -1; }
};

// Long appends reserve zeroed space and set the length where the system can;
// the file comes out byte for byte as the writes make it, a partial record
// at the end written over with zeros.
TEST_F(TableAppendBlank, ReservedSpaceHoldsTheBytesTheWritesGive) {
    const ZeroLengthCase cases[] = {
        {"new headed table", ""},
        {"headed with records", headed_table(100, {"a", "b"})},
        {"headed with a partial record", headed_table(100, {"a"}) + std::string(99, 'p')},
        {"plain with a partial record", record(161, "p") + "q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bind(1, "reserved.tbl", c.content);
        bind(2, "written.tbl", c.content);
        const auto count = table_count(1);
        EXPECT_EQ(table_append_blank(1, 3000), 0);
        {
            NoReserveOs writes;
            ScopedOs use(writes);
            EXPECT_EQ(table_append_blank(2, 3000), 0);
        }
        EXPECT_EQ(bytes("reserved.tbl"), bytes("written.tbl"));
        EXPECT_EQ(table_count(1), count + 3000);
        // A write far past the end fills the gap the same way.
        EXPECT_EQ(table_write(1, static_cast<std::int16_t>(count + 6001), "last"), 0);
        {
            NoReserveOs writes;
            ScopedOs use(writes);
            EXPECT_EQ(table_write(2, static_cast<std::int16_t>(count + 6001), "last"), 0);
        }
        EXPECT_EQ(bytes("reserved.tbl"), bytes("written.tbl"));
    }
}

#ifndef _WIN32
// A kill at every step of a long append leaves the records as they were,
// only whole records counted, and a table the next append works on.
TEST_F(TableAppendBlank, AKillAtEveryStepOfALongAppendLeavesAWorkingTable) {
    constexpr std::size_t length = 100;
    const std::string before = headed_table(length, {"one", "two"});
    for (const std::string partial : {"", "half a record"}) {
        for (int k = 1; k <= 4; ++k) {
            SCOPED_TRACE("partial \"" + partial + "\", killed at step " + std::to_string(k));
            write_file(file("t.tbl"), before + partial);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                KillingOs dying(k);
                ScopedOs use(dying);
                table_open(1, nullptr, file("t.tbl").c_str(), 1);
                ::_exit(table_append_blank(1, 1000) == 0 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));
            const bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            const std::string after = bytes("t.tbl");
            ASSERT_GE(after.size(), before.size());
            EXPECT_EQ(after.substr(0, before.size()), before);
            // Whatever lies past the old records is zeros, or the partial record untouched.
            const std::string rest = after.substr(before.size());
            EXPECT_TRUE(rest == partial || rest == std::string(rest.size(), '\0')) << rest.size();
            if (completed)
                EXPECT_EQ(after.size(), before.size() + 1000 * length);
            else
                EXPECT_LT(after.size(), before.size() + length);

            bind(1, "t.tbl", after);
            const auto count = table_count(1);
            EXPECT_EQ(count, static_cast<std::int32_t>((after.size() - 3) / length));
            EXPECT_EQ(table_append_blank(1, 1), 0);
            const std::string added = bytes("t.tbl");
            EXPECT_EQ(added.size(), 3 + (static_cast<std::size_t>(count) + 1) * length);
            EXPECT_EQ(added.substr(added.size() - length), std::string(length, '\0'));
            table_open(1, nullptr, nullptr, 0);
        }
    }
}
#endif

// The count held in the slot is 1 but the file has 2 records by then. Appending by the held count
// would put a blank over "theirs", so the count is taken again under the open that writes; a
// single open leaves no moment for another program to add a record in between.
TEST_F(TableAppendBlank, AppendsAfterRecordsAnotherProcessAddedUnderOneOpen) {
    bind(1, "t.tbl", headed_table(10, {"a"}));
    ASSERT_EQ(table_count(1), 1);
    // Written by someone else after the count was taken.
    write_file(file("t.tbl"), headed_table(10, {"a", "theirs"}));
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_EQ(table_append_blank(1, 2), 0);
    EXPECT_EQ(rec.open_calls, 1);
    EXPECT_EQ(rec.close_calls, 1);
    EXPECT_EQ(bytes("t.tbl"), headed_table(10, {"a", "theirs"}) + blank_records(2, 10));
    EXPECT_EQ(table_count(1), 4);
}

TEST_F(TableAppendBlank, RecountsAKeptOpenSlot) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses other writers of a file a slot holds open";
#endif
    write_file(file("t.tbl"), headed_table(10, {"a"}));
    // A slot kept open makes no new open, so a recount tied to opening would be skipped. The
    // append has to measure the file all the same.
    ASSERT_EQ(table_open(-1, nullptr, file("t.tbl").c_str(), 1), 0);
    write_file(file("t.tbl"), headed_table(10, {"a", "theirs"}));
    EXPECT_EQ(table_append_blank(1, 1), 0);
    EXPECT_EQ(bytes("t.tbl"), headed_table(10, {"a", "theirs"}) + blank_records(1, 10));
}

TEST_F(TableAppendBlank, StopsAtTheRecordsThatNumbersCanAddress) {
    bind(1, "t.tbl", header(1) + std::string(32766, 'r'));
    const std::string before = bytes("t.tbl");
    // 32766 + 3 would be 32769, one more than numbers can address. The whole request is refused:
    // the two records that would fit are not added either.
    EXPECT_EQ(table_append_blank(1, 3), -1);
    EXPECT_EQ(bytes("t.tbl"), before) << "nothing written past the limit";
    EXPECT_EQ(table_slots[1].record_count, 32766);
    EXPECT_EQ(table_append_blank(1, 2), 0) << "exactly 32768 records still works";
    // Read from the slot because table_count would give 32768 as a negative number.
    EXPECT_EQ(table_slots[1].record_count, 32768);
    EXPECT_EQ(bytes("t.tbl"), before + blank_records(2, 1));
    EXPECT_EQ(table_append_blank(1, 1), -1);
}

// A count of 0 is an error and not an append that does nothing, and a negative one is refused just
// as a bad or unbound slot is.
TEST_F(TableAppendBlank, RefusesBadArguments) {
    const std::string content = headed_table(10, {"a"});
    bind(1, "t.tbl", content);
    EXPECT_EQ(table_append_blank(1, 0), -1);
    EXPECT_EQ(table_append_blank(1, -3), -1);
    EXPECT_EQ(table_append_blank(9, 1), -1);
    EXPECT_EQ(table_append_blank(4, 1), -1) << "unbound slot";
    EXPECT_EQ(bytes("t.tbl"), content);
}

// One record and 32767 blanks reach the limit of 32768 exactly, the longest append that a 16-bit
// argument can ask for.
TEST_F(TableAppendBlank, WritesManyRecordsInLargeBatches) {
    bind(1, "t.tbl", headed_table(100, {"first"}));
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_EQ(table_append_blank(1, 32767), 0);
    const std::uint64_t bytes_written = 100u * 32767u;
    // Appending by reservation also satisfies this bound, so the test fixes an upper limit on the
    // writes and not how the blanks are made.
    EXPECT_LE(rec.write_calls, 10) << "large batches, not one write per record";
    EXPECT_EQ(std::filesystem::file_size(file("t.tbl")), 3u + 100u + bytes_written);
    EXPECT_EQ(table_slots[1].record_count, 32768);
}

TEST_F(TableAppendBlank, AFailedBatchLeavesTheRecordsAsTheyWere) {
    const std::string content = headed_table(10, {"a"});
    bind(1, "t.tbl", content);
    RecordingOs rec{Waits::skipped};
    // Each write reports 35 bytes, fewer than the 200 that 20 blank records need, so the append
    // sees a short write and fails.
    rec.on_write = [](int, std::size_t) { return std::optional<std::int64_t>{35}; };
    ScopedOs use(rec);
    EXPECT_EQ(table_append_blank(1, 20), -1);
    EXPECT_EQ(table_count(1), 1);
    // The file is cut back once, to its old 13 bytes. Without that, 3 whole blank records would
    // remain and be counted at the next open.
    EXPECT_EQ(rec.resize_calls, 1);
    EXPECT_EQ(bytes("t.tbl"), content);
    EXPECT_EQ(table_slots[1].handle, 0);
}

// The sequence is part of what the store promises: the order of random picks follows from it, so a
// change of generator would change every pick.
TEST(StoreRandom, DrawsTheSameFixedSequenceFromZeroTo32767) {
    store::random_restart();
    const std::uint16_t first[] = {16838, 5758, 10113, 17515, 31051};
    for (std::uint16_t expected : first) EXPECT_EQ(store::random_next(), expected);
    // The upper limit matters to the pick, which divides by 32768: a larger value could give a
    // number past the last record. The type is unsigned, so no lower check is needed.
    for (int i = 0; i < 100000; ++i) EXPECT_LE(store::random_next(), 32767);
    // After more than 100000 draws the restart must bring back the first value, so nothing of the
    // earlier state may survive it.
    store::random_restart();
    EXPECT_EQ(store::random_next(), 16838);
}

TEST_F(TableRandom, AlwaysPicksTheOnlyRecord) {
    bind(1, "t.tbl", headed_table(10, {"only"}));
    // With 1 record the scaled value is below 1 for each draw up to 32767, so it rounds down to 0
    // and gives number 1.
    for (int i = 0; i < 20; ++i) EXPECT_STREQ(table_random(1), "only");
}

TEST_F(TableRandom, PicksRecordsInTheSameOrderEveryRun) {
    std::string records;
    // Each record holds its own number as text, so a pick can be read back as the number drawn.
    for (int i = 1; i <= 50; ++i) records += record(10, std::to_string(i));
    bind(1, "t.tbl", header(10) + records);
    auto draw = [] {
        std::vector<std::string> picks;
        // Each text is copied into a string at once, because the returned pointer leads to storage
        // that the next pick may overwrite.
        for (int i = 0; i < 40; ++i) picks.emplace_back(table_random(1));
        return picks;
    };
    store::random_restart();
    const auto first = draw();
    store::random_restart();
    EXPECT_EQ(draw(), first);
    // The first pick follows from the generator's first value: 16838 * 50 / 32768 + 1.
    EXPECT_EQ(first[0], "26");
    for (const auto& p : first) {
        int n = std::stoi(p);
        EXPECT_TRUE(n >= 1 && n <= 50) << p;
    }
}

// A full table has 32768 records, which a signed 16-bit count would show as -32768. Scaling the
// draw with that value would give numbers outside the table.
TEST_F(TableRandom, PicksAmongAllRecordsOfAFullTable) {
    std::string records;
    for (int i = 0; i < 32768; ++i) records += record(2, "r");
    bind(1, "t.tbl", header(2) + records);
    for (int i = 0; i < 200; ++i) EXPECT_STREQ(table_random(1), "r");
}

// An empty table is tested before scaling: with a count of 0 the formula would still give number
// 1, a record that does not exist.
TEST_F(TableRandom, ReturnsTheEmptyTextForAnEmptyOrUnboundTable) {
    bind(1, "t.tbl", header(10));
    EXPECT_EQ(table_random(1), table_empty_text);
    EXPECT_EQ(table_random(2), table_empty_text);
    EXPECT_EQ(table_random(8), table_empty_text);
    EXPECT_EQ(table_random(-1), table_empty_text);
}

// The bind counted 0 records. The pick has to count again before it draws, or a table that was
// empty when bound would stay empty for it.
TEST_F(TableRandom, SeesRecordsAddedSinceTheBind) {
    bind(1, "t.tbl", header(10));
    write_file(file("t.tbl"), headed_table(10, {"late"}));
    EXPECT_STREQ(table_random(1), "late");

#ifndef _WIN32  // Windows refuses other writers of a file a slot holds open
    write_file(file("kept.tbl"), header(10));
    ASSERT_EQ(table_open(-2, nullptr, file("kept.tbl").c_str(), 0), 0);
    write_file(file("kept.tbl"), headed_table(10, {"later"}));
    EXPECT_STREQ(table_random(2), "later") << "a file kept open is counted for the pick";
#endif
}

// A pick opens the file to count it and then reads a record. The read can end early, on an empty
// table, on length 0 or on a cached text, and the file opened for the count must be closed on each
// of these ways out.
TEST_F(TableRandom, ClosesWhatItOpenedEvenWhenTheReadReturnsEarly) {
    struct Case {
        const char* what;
        std::int16_t slot;
        std::string content;
    };
    const Case cases[] = {
        {"empty table", 1, header(10)},
        {"record length zero", 1, header(0) + "abc"},
        {"cache hits on slot 0", 0, headed_table(10, {"a"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bind(c.slot, "t.tbl", c.content);
        // Repeated because the cached text can be met only after a first read, and because a
        // leaked handle may appear only on a later call.
        for (int i = 0; i < 50; ++i) {
            table_random(c.slot);
            ASSERT_EQ(table_slots[c.slot].handle, 0) << "after call " << i + 1;
        }
        const std::string path = file("t.tbl");
        os::OpenRequest all;
        all.path = path.c_str();
        // Asks for full access and denies it to others, which fails if the store still holds the
        // file in any mode. The request goes straight to the system, without the store's retries.
        all.read = all.write = all.deny_read = all.deny_write = true;
        os::OpenResult other = os::system_os().open(all);
        EXPECT_EQ(other.status, os::OpenStatus::ok) << "another program gets the table";
        if (other.status == os::OpenStatus::ok)
            os::system_os().close(other.handle);
    }
}

// The counterpart to the test above: the early return on an empty table must not close a file that
// the caller asked to keep open.
TEST_F(TableRandom, AKeptOpenSlotStaysOpen) {
    write_file(file("t.tbl"), header(10));
    ASSERT_EQ(table_open(-2, nullptr, file("t.tbl").c_str(), 0), 0);
    EXPECT_EQ(table_random(2), table_empty_text);
    EXPECT_GT(table_slots[2].handle, 0);
}

using CloseFailure = StoreTest;

// A close that reports an error after a write (NFS reports EIO or ENOSPC
// there) fails the write; after a mere read it changes nothing.
TEST_F(CloseFailure, AfterAWriteFailsTheOperation) {
    const std::string content = headed_table(10, {"a"});
    RecordingOs rec{Waits::skipped};
    // Each close reports failure. The hook takes effect only inside the scope below, so the two
    // binds still succeed.
    rec.on_close = [](int) { return std::optional<int>{-1}; };
    bind(1, "t.tbl", content);
    bind(2, "u.tbl", content);
    write_file(file("new.tbl"), "");
    {
        ScopedOs use(rec);
        EXPECT_EQ(table_write(1, 1, "b"), -1);
        EXPECT_EQ(table_append_blank(2, 1), -1);
        // The file is empty, so this bind writes a header and its close counts as one after a
        // write.
        EXPECT_EQ(table_open(3, nullptr, file("new.tbl").c_str(), 1), -1)
            << "a header that may not have reached the file binds nothing";
        EXPECT_EQ(table_slots[3].path[0], '\0');
    }
    // One close for each of the three operations: a failed close is not tried again, as the handle
    // may already be gone and its number in use for another file.
    EXPECT_EQ(rec.close_calls, 3);
    // The slot gives up its handle even though the close failed, so a later call opens the file
    // anew instead of using a dead handle.
    EXPECT_EQ(table_slots[1].handle, 0);
    EXPECT_EQ(table_slots[2].handle, 0);
}

TEST_F(CloseFailure, AfterAReadChangesNothing) {
    RecordingOs rec{Waits::skipped};
    rec.on_close = [](int) { return std::optional<int>{-1}; };
    write_file(file("t.tbl"), headed_table(10, {"a"}));
    ScopedOs use(rec);
    // create 1 does not make this a write: the file already has its header, so the bind only reads
    // it and a failed close loses nothing.
    EXPECT_EQ(table_open(1, nullptr, file("t.tbl").c_str(), 1), 0);
    EXPECT_STREQ(table_read(1, 1), "a");
    EXPECT_STREQ(table_random(1), "a");
    EXPECT_EQ(table_slots[1].handle, 0);
}

}  // namespace
}  // namespace strbank::test
