#include "table/table_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "share/forwarding_os.h"
#include "support/recording_os.h"
#include "support/tables.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using strbank::Access;
using strbank::Layout;
using strbank::TableContents;
using strbank::TableError;
using strbank::TableFile;
using strbank::test::headed_contents;
using strbank::test::headed_table;
using strbank::test::header;
using strbank::test::read_file;
using strbank::test::record;
using strbank::test::RecordingOs;
using strbank::test::ScopedOs;
using strbank::test::TempDir;
using strbank::test::Waits;
using strbank::test::write_file;

// The length is given because the literals hold zero bytes, at the first of which a plain
// conversion to std::string would stop.
std::string bytes(const char* text, std::size_t n) {
    return std::string(text, n);
}

// What a failing call threw, for checks of the code and the message.
template <typename F>
TableError thrown_by(F f) {
    // Another type of exception is not caught here and fails the test by itself.
    try {
        f();
    } catch (const TableError& e) {
        // Returned by value, as the caught object is gone once the handler ends.
        return e;
    }
    // ADD_FAILURE does not leave the function, so a value is still needed. Its code is 0, which
    // matches none of the errors the callers expect.
    ADD_FAILURE() << "nothing was thrown";
    return TableError({}, {}, {});
}

// The raw bytes of a file and what TableFile must report for them. The name becomes part of the
// test's name, so it may hold letters and digits but no spaces.
struct ReadCase {
    const char* name;
    std::string file;
    Layout layout;
    int record_length;
    std::int64_t count;
    std::string partial;
};

class ReadAll : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAll, GivesLayoutRecordsAndPartialAsStored) {
    const ReadCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("t.tbl"), c.file);
    auto table = TableFile::open(dir.file("t.tbl"), Access::read);
    EXPECT_TRUE(table.exists());
    EXPECT_EQ(table.layout(), c.layout);
    EXPECT_EQ(table.record_length(), c.record_length);
    EXPECT_EQ(table.record_count(), c.count);
    EXPECT_EQ(table.partial_bytes(), static_cast<std::int64_t>(c.partial.size()));
    TableContents all = table.read_all();
    EXPECT_EQ(all.layout, c.layout);
    EXPECT_EQ(all.record_length, c.record_length);
    EXPECT_EQ(all.record_count(), c.count);
    EXPECT_EQ(all.partial, c.partial);
    std::size_t header = c.layout == Layout::headed ? 3 : 0;
    EXPECT_EQ(all.records, c.file.substr(header, all.records.size()));
    EXPECT_EQ(header + all.records.size() + all.partial.size(), c.file.size());

    // The same bytes into the caller's memory, which must be the table's size.
    std::string into(all.records.size() + all.partial.size(), '\x55');
    table.read_all_into(into);
    EXPECT_EQ(into, all.records + all.partial);
    std::string wrong(into.size() + 1, '\0');
    EXPECT_THROW(table.read_all_into(wrong), TableError);

    // Any range of them, from every offset (into the partial record too),
    // and nothing past their end.
    const std::string stored = all.records + all.partial;
    for (std::size_t from = 0; from <= stored.size(); ++from) {
        std::string piece(std::min<std::size_t>(5, stored.size() - from), '\x55');
        table.read_records(static_cast<std::int64_t>(from), piece);
        EXPECT_EQ(piece, stored.substr(from, piece.size()));
    }
    std::string one(1, '\0');
    EXPECT_EQ(thrown_by([&] {
                  table.read_records(static_cast<std::int64_t>(stored.size()), one);
              }).code(),
              std::errc::invalid_argument);
    EXPECT_THROW(table.read_records(-1, one), TableError);
}

// The 11 bytes of the second case are 3 of header and two records of 4; the 9 of the third are 3,
// one record of 4 and 2 left over. A length byte of 0 is still a headed table, but no record can
// be counted, so its 3 bytes are all partial. The literals are split after the length byte because
// a letter such as a is a hex digit and would join the escape before it.
INSTANTIATE_TEST_SUITE_P(Cases, ReadAll,
                         ::testing::Values(ReadCase{.name = "NewTable",
                                                    .file = header(100),
                                                    .layout = Layout::headed,
                                                    .record_length = 100,
                                                    .count = 0,
                                                    .partial = ""},
                                           ReadCase{.name = "BytesAfterTerminatorKept",
                                                    .file = bytes("\xFF\xFF\x04"
                                                                  "ab\0x"
                                                                  "c\0yz",
                                                                  11),
                                                    .layout = Layout::headed,
                                                    .record_length = 4,
                                                    .count = 2,
                                                    .partial = ""},
                                           ReadCase{.name = "PartialLastRecord",
                                                    .file = bytes("\xFF\xFF\x04"
                                                                  "abc\0"
                                                                  "de",
                                                                  9),
                                                    .layout = Layout::headed,
                                                    .record_length = 4,
                                                    .count = 1,
                                                    .partial = "de"},
                                           ReadCase{.name = "EmptyFileIsPlain",
                                                    .file = "",
                                                    .layout = Layout::plain,
                                                    .record_length = 161,
                                                    .count = 0,
                                                    .partial = ""},
                                           ReadCase{.name = "Plain",
                                                    .file = record(161, "one") +
                                                            record(161, "two") + "rest",
                                                    .layout = Layout::plain,
                                                    .record_length = 161,
                                                    .count = 2,
                                                    .partial = "rest"},
                                           ReadCase{.name = "ZeroRecordLength",
                                                    .file = bytes("\xFF\xFF\x00"
                                                                  "abc",
                                                                  6),
                                                    .layout = Layout::headed,
                                                    .record_length = 0,
                                                    .count = 0,
                                                    .partial = "abc"}),
                         [](const auto& param) { return std::string(param.param.name); });

// The old table has records of 100 and the new one of 8, so this also shows that the header comes
// from the contents and not from the table held.
TEST(TableFile, ReplacesTheWholeTableAndReadsItBack) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(100, {"old"}));
    // The third record has bytes behind its terminator, which must reach the file unchanged.
    TableContents next = headed_contents(8, {"one", "two", bytes("3\0kept", 6)}, "tail");
    TableFile::open(dir.file("t.tbl"), Access::write).replace(next);

    // Compared with a header spelled out by hand, so that a mistake made alike in writing and
    // reading back cannot hide.
    EXPECT_EQ(read_file(dir.file("t.tbl")), bytes("\xFF\xFF\x08", 3) + next.records + "tail");
    TableContents back = TableFile::open(dir.file("t.tbl"), Access::read).read_all();
    EXPECT_EQ(back.records, next.records);
    EXPECT_EQ(back.partial, "tail");
    EXPECT_EQ(back.record_length, 8);
}

// The empty file is itself a plain table. What is written must be the 161 bytes of the record and
// no header in front.
TEST(TableFile, WritesAPlainTableWithoutHeader) {
    TempDir dir;
    write_file(dir.file("t.tbl"), "");
    TableContents plain;
    plain.layout = Layout::plain;
    plain.record_length = 161;
    plain.records = record(161, "a");
    TableFile::open(dir.file("t.tbl"), Access::write).replace(plain);
    EXPECT_EQ(read_file(dir.file("t.tbl")), plain.records);
}

// The same missing name is opened twice: without create it is an error, with create it is a hold
// on nothing until replace() makes the file.
TEST(TableFile, MissingTableIsAnErrorUnlessCreateIsAsked) {
    TempDir dir;
    TableError e = thrown_by([&] { TableFile::open(dir.file("none.tbl"), Access::read); });
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(e.path(), dir.file("none.tbl"));
    // The message must carry both the path and the reason, joined as TableError builds them.
    EXPECT_NE(std::string(e.what()).find("none.tbl: no such table"), std::string::npos);

    auto table = TableFile::open(dir.file("none.tbl"), Access::write, true);
    EXPECT_FALSE(table.exists());
    // Reading a table that does not exist yet gives empty contents and does not throw.
    EXPECT_EQ(table.read_all().records, "");
    // Opening with create makes nothing on disk; a caller that gives up here leaves no empty table
    // behind.
    EXPECT_FALSE(fs::exists(dir.file("none.tbl")));
    table.replace(headed_contents(100, {"first"}));
    EXPECT_EQ(read_file(dir.file("none.tbl")), headed_table(100, {"first"}));
}

TEST(TableFile, OpensThroughTheRetriesOfTheSharingLayer) {
    TempDir dir;
    write_file(dir.file("t.tbl"), header(100));
    RecordingOs os{Waits::skipped};
    // Every attempt is answered as if another program held the table, so the retry loop runs to
    // its end and the counts below are its full cost.
    os.on_open = [](const strbank::os::OpenRequest&) {
        return strbank::os::OpenResult{-1, strbank::os::OpenStatus::access_denied, EBUSY};
    };
    ScopedOs scoped(os);
    TableError e = thrown_by([&] { TableFile::open(dir.file("t.tbl"), Access::read); });
    EXPECT_EQ(e.code(), std::errc::device_or_resource_busy);
    // The same 101 attempts, 51 pauses and 49 idle calls as sh_open.
    EXPECT_EQ(os.open_calls, 101);
    EXPECT_EQ(os.pause_calls, 51);
    EXPECT_EQ(os.idle_calls, 49);
}

TEST(TableFile, AChosenWaitReplacesTheRetryCounts) {
    TempDir dir;
    write_file(dir.file("t.tbl"), header(100));
    using std::chrono::milliseconds;
    for (const milliseconds wait : {milliseconds(0), milliseconds(1000)}) {
        RecordingOs os{Waits::skipped};
        os.on_open = [](const strbank::os::OpenRequest&) {
            return strbank::os::OpenResult{-1, strbank::os::OpenStatus::access_denied, EBUSY};
        };
        ScopedOs scoped(os);
        TableError e =
            thrown_by([&] { TableFile::open(dir.file("t.tbl"), Access::write, false, wait); });
        EXPECT_EQ(e.code(), std::errc::device_or_resource_busy);
        e = thrown_by([&] { TableFile::open_to_check(dir.file("t.tbl"), false, wait); });
        EXPECT_EQ(e.code(), std::errc::device_or_resource_busy);
        // Each open backs off (share/open_retry.h) for the wait: one pause
        // before every retry, none of the slot interface's pauses or idle calls.
        EXPECT_EQ(os.open_calls, 2 + os.pause_us_calls) << wait.count();
        EXPECT_LE(os.paused_us, 2 * wait.count() * 1000) << wait.count();
        EXPECT_GE(os.paused_us, 2 * wait.count() * 1000 * 9 / 10) << wait.count();
        EXPECT_EQ(os.pause_calls, 0);
        EXPECT_EQ(os.idle_calls, 0);
    }
}

// The hold lasts 900 ms, longer than the default retries, so the open can succeed only if the
// longer wait is honoured. The 30 seconds are an upper limit: the open returns soon after the hold
// ends.
TEST(TableFile, WaitsForAHoldThatEndsWithinTheWait) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(10, {"one"}));
    auto held = TableFile::open(dir.file("t.tbl"), Access::write);
    // Past the default half second of retries, the hold ends.
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        // Until the join, held is used by this thread alone, as a TableFile may be used by one
        // thread at a time.
        held.close();
    });
    auto table = TableFile::open(dir.file("t.tbl"), Access::read, false, std::chrono::seconds(30));
    other.join();
    EXPECT_EQ(table.read_all().records, record(10, "one"));
}

// Checks the request that reaches the system, not its effect: a reader denies writers, a writer
// denies both.
TEST(TableFile, AsksTheSharingModeOfItsAccess) {
    TempDir dir;
    write_file(dir.file("t.tbl"), header(100));
    RecordingOs os{Waits::skipped};
    ScopedOs scoped(os);
    // The hold is closed within the statement; kept open, it would keep the writer on the next
    // line out.
    TableFile::open(dir.file("t.tbl"), Access::read).close();
    TableFile::open(dir.file("t.tbl"), Access::write).close();
    // Two requests for two opens: neither needed a retry, so index 0 is the reader and index 1 the
    // writer.
    ASSERT_EQ(os.opens.size(), 2u);
    EXPECT_TRUE(os.opens[0].read && !os.opens[0].write);
    EXPECT_TRUE(os.opens[0].deny_write && !os.opens[0].deny_read);
    EXPECT_TRUE(os.opens[1].read && os.opens[1].write);
    EXPECT_TRUE(os.opens[1].deny_write && os.opens[1].deny_read);
    // Truncating at open would destroy the old table before the new one exists.
    EXPECT_FALSE(os.opens[1].truncate);
}

// Two readers hold the table at once, and a writer is refused while they do.
TEST(TableFile, ReadersShareAndKeepWritersOut) {
    TempDir dir;
    write_file(dir.file("t.tbl"), header(100));
    auto first = TableFile::open(dir.file("t.tbl"), Access::read);
    auto second = TableFile::open(dir.file("t.tbl"), Access::read);
    // No wait is given, so this goes through the default retries before it is told that the table
    // is busy.
    TableError e = thrown_by([&] { TableFile::open(dir.file("t.tbl"), Access::write); });
    EXPECT_EQ(e.code(), std::errc::device_or_resource_busy);
    // Both must let go, as either reader alone would still deny the writer.
    first.close();
    second.close();
    EXPECT_NO_THROW(TableFile::open(dir.file("t.tbl"), Access::write));
}

// A writer's open looks at the held file as often as the sticky-directory
// check needs (once, with one look at its folder) and no more: the hard
// links it refuses come from the check's own look.
TEST(TableFile, AWritersOpenLooksAtTheHeldFileOnlyForTheStickyCheck) {
    TempDir dir;
    write_file(dir.file("t.tbl"), header(100));
    RecordingOs os{Waits::skipped};
    ScopedOs scoped(os);
    auto table = TableFile::open(dir.file("t.tbl"), Access::write);
    EXPECT_EQ(std::count(os.log.begin(), os.log.end(), "file_info"), 1);
    EXPECT_EQ(std::count(os.log.begin(), os.log.end(), "sticky_facts"), 1);
}

// The order that makes the replacement durable: the data reaches the disk
// before the name moves, and the name's move before the call returns.
TEST(TableFile, WritesFlushesRenamesThenFlushesTheDirectory) {
    // The table is opened before the recorder is installed, so the log holds the calls of the
    // replacement and not those of the open.
    TempDir dir;
    write_file(dir.file("t.tbl"), header(100));
    auto table = TableFile::open(dir.file("t.tbl"), Access::write);
    RecordingOs os{Waits::skipped};
    ScopedOs scoped(os);
    table.replace(headed_contents(4, {"abc"}));

    // The log is cut down to the calls whose order matters; other entries, such as checks and
    // attributes, may change without breaking this test.
    std::vector<std::string> steps;
    for (const auto& entry : os.log) {
        // The name of the call ends at the first space; an entry without one is taken whole.
        std::string call = entry.substr(0, entry.find(' '));
        if (call == "write" || call == "flush" || call == "replace" || call == "flush_directory" ||
            call == "close" || call == "create_new")
            steps.push_back(call);
    }
#ifdef _WIN32
    // Windows cannot rename over a held file: both are let go first.
    std::vector<std::string> expected = {"create_new", "write", "write",   "flush",
                                         "close",      "close", "replace", "flush_directory"};
#else
    // POSIX renames while the old file is still held.
    std::vector<std::string> expected = {"create_new", "write", "write",           "flush",
                                         "replace",    "close", "flush_directory", "close"};
#endif
    // Two writes are expected, the header and the one record: the empty partial record makes none.
    EXPECT_EQ(steps, expected);
}

// The refusal comes from the access asked for at open(), before the contents are looked at.
TEST(TableFile, RefusesToReplaceThroughAReadHold) {
    TempDir dir;
    write_file(dir.file("t.tbl"), header(100));
    auto table = TableFile::open(dir.file("t.tbl"), Access::read);
    TableError e = thrown_by([&] { table.replace(headed_contents(4, {})); });
    EXPECT_EQ(e.code(), std::errc::bad_file_descriptor);
    // A refused replace() ends the hold too, so the caller cannot go on reading through this
    // object.
    EXPECT_FALSE(table.is_open());
    EXPECT_EQ(read_file(dir.file("t.tbl")), header(100));
}

struct BadContents {
    const char* name;
    TableContents contents;
    const char* message;
    int error = EINVAL;
};

class RefusesContents : public ::testing::TestWithParam<BadContents> {};

TEST_P(RefusesContents, AndLeavesTheTableAndNoNewFile) {
    TempDir dir;
    const std::string old = headed_table(100, {"old"});
    write_file(dir.file("t.tbl"), old);
    auto table = TableFile::open(dir.file("t.tbl"), Access::write);
    TableError e = thrown_by([&] { table.replace(GetParam().contents); });
    EXPECT_EQ(e.code().value(), GetParam().error);
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    EXPECT_EQ(read_file(dir.file("t.tbl")), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// One whole record of the right length, so the first two bytes are the one thing wrong with it.
TableContents plain_starting_with_marker() {
    TableContents c;
    c.layout = Layout::plain;
    c.record_length = 161;
    c.records = record(161, bytes("\xFF\xFF", 2));
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesContents,
    ::testing::Values(
        BadContents{"ZeroLength", headed_contents(0, {}), "1 to 255"},
        BadContents{"TooLong", headed_contents(256, {}), "1 to 255"},
        BadContents{"TornRecords", TableContents{Layout::headed, 4, "abcdef", ""}, "whole number"},
        BadContents{"WholePartial", TableContents{Layout::headed, 4, "", "abcd"}, "partial"},
        BadContents{"PlainOf100", TableContents{Layout::plain, 100, "", ""}, "161"},
        BadContents{"PlainLooksHeaded", plain_starting_with_marker(),
                    "read as a headed one: record 1 of a plain table cannot start with the "
                    "bytes FF FF",
                    STRBANK_READS_AS_HEADED},
        // 32769 records: more than record numbers address.
        BadContents{"TooManyRecords", TableContents{Layout::headed, 1, std::string(32769, 'x'), ""},
                    "32769 records, more than the 32768 a table holds: too many records",
                    STRBANK_TOO_MANY_RECORDS}),
    [](const auto& param) { return std::string(param.param.name); });

// The leftover of t.tbl must go, while that of u.tbl stays: the name ties a leftover to its table,
// and another table's is not touched.
TEST(TableFile, NextReplacementRemovesWhatAKilledOneLeft) {
    TempDir dir;
    write_file(dir.file("t.tbl"), header(100));
    // Written and closed, so no live writer holds it, just as after a killed replacement.
    write_file(dir.file("t.tbl.strbank-new"), "half");
    write_file(dir.file("u.tbl.strbank-new"), "another table's");
    TableFile::open(dir.file("t.tbl"), Access::write).replace(headed_contents(4, {"x"}));
    EXPECT_FALSE(fs::exists(dir.file("t.tbl.strbank-new")));
    EXPECT_TRUE(fs::exists(dir.file("u.tbl.strbank-new")));
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(4, {"x"}));
}

// The new file of a replacement still at work has the same name as a
// leftover; its writer's hold tells them apart.
TEST(TableFile, ANewFileWhoseWriterIsAliveIsLeftAlone) {
    // Run with and without an existing table, as both kinds of replacement use the same new name.
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "creating" : "replacing");
        TempDir dir;
        if (!create)
            write_file(dir.file("t.tbl"), header(100));
        // The test plays the other writer itself, through the real system and past any substitute.
        auto& sys = strbank::os::system_os();
        const std::string fresh = dir.file("t.tbl.strbank-new");
        int handle = -1;
        bool named = false;
        ASSERT_EQ(sys.create_new(fresh.c_str(), 0600, handle, named), 0);
        // Where the system makes nameless files the new one has no name yet. It is linked in by
        // hand, so that the name is taken while its writer still holds it.
        if (!named) {
            ASSERT_EQ(sys.link_new(handle, fresh.c_str()), 0);
        }
        // create is set for both rounds; when the table exists it makes no difference.
        auto table = TableFile::open(dir.file("t.tbl"), Access::write, true);
        TableError e = thrown_by([&] { table.replace(headed_contents(4, {"x"})); });
        // The live writer is reported as busy, like a held table, and its file must survive the
        // refusal.
        EXPECT_EQ(e.code(), std::errc::device_or_resource_busy);
        EXPECT_TRUE(fs::exists(fresh));
        // Closing ends the writer's hold but leaves the file under its name, which turns it into a
        // leftover for the replacement below.
        sys.close(handle);
        if (!create) {
            EXPECT_EQ(read_file(dir.file("t.tbl")), header(100));
        }
        // Once its writer is gone it is a leftover.
        TableFile::open(dir.file("t.tbl"), Access::write, true).replace(headed_contents(4, {"x"}));
        // The name is gone because the leftover was removed and the new file that followed has
        // been renamed to the table.
        EXPECT_FALSE(fs::exists(fresh));
    }
}

// A hard link made while the new file is written would keep the old
// contents under the other name: the rename does not happen.
TEST(TableFile, AHardLinkMadeDuringTheReplacementStopsIt) {
    // open() finds a single link and passes. The second is made later, so only a check during the
    // replacement can notice it.
    TempDir dir;
    const std::string old = headed_table(100, {"old"});
    write_file(dir.file("t.tbl"), old);
    struct LinkingOs : strbank::os::ForwardingOs {
        std::string from, to;
        // The flush falls between the last write and the rename, the latest point at which the
        // substitute can still step in before the name moves.
        int flush(int handle) override {
            std::error_code ec;
            // The error is dropped on purpose: where links cannot be made, the missing t2.tbl is
            // noticed below and the test is skipped.
            fs::create_hard_link(from, to, ec);
            return inner().flush(handle);
        }
    } linking;
    linking.from = dir.file("t.tbl");
    linking.to = dir.file("t2.tbl");
    auto table = TableFile::open(dir.file("t.tbl"), Access::write);
    ScopedOs scoped(linking);
    TableError e = thrown_by([&] { table.replace(headed_contents(4, {"new"})); });
    if (!fs::exists(dir.file("t2.tbl")))
        GTEST_SKIP() << "no hard links here";
    EXPECT_EQ(e.code(), std::errc::too_many_links);
    // This word tells the refusal during the replacement from the one open() gives for a table
    // that already has several links.
    EXPECT_NE(std::string(e.what()).find("meanwhile"), std::string::npos) << e.what();
    EXPECT_EQ(read_file(dir.file("t.tbl")), old);
    EXPECT_EQ(read_file(dir.file("t2.tbl")), old);
    // Two entries, the table and its new link, so the new file has been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

#ifndef _WIN32
// A name moved away and replaced by a link to the old file meanwhile: the
// rename would replace the link and leave the file held with its old text.
TEST(TableFile, ANameMadeALinkDuringTheReplacementStopsIt) {
    // The table stays held throughout, while its name is made to lead to the same file through a
    // link.
    TempDir dir;
    const std::string old = headed_table(100, {"old"});
    write_file(dir.file("t.tbl"), old);
    struct SwappingOs : strbank::os::ForwardingOs {
        std::string table, moved;
        int flush(int handle) override {
            // Done at the flush, after the checks made before writing and before the rename. The
            // file held is now called moved.tbl.
            fs::rename(table, moved);
            fs::create_symlink(moved, table);
            return inner().flush(handle);
        }
    } swapping;
    swapping.table = dir.file("t.tbl");
    swapping.moved = dir.file("moved.tbl");
    auto table = TableFile::open(dir.file("t.tbl"), Access::write);
    ScopedOs scoped(swapping);
    TableError e = thrown_by([&] { table.replace(headed_contents(4, {"new"})); });
    EXPECT_EQ(e.code(), std::errc::device_or_resource_busy) << e.what();
    // A rename that had gone ahead would have put a regular file in place of the link.
    EXPECT_TRUE(fs::is_symlink(dir.file("t.tbl")));
    EXPECT_EQ(read_file(dir.file("moved.tbl")), old);
}
#endif

// Once the rename is done the table is replaced: a directory that cannot be
// flushed is a warning for the caller, not a failure it would undo.
TEST(TableFile, ADirectoryThatCannotBeFlushedIsToldNotThrown) {
    TempDir dir;
    write_file(dir.file("t.tbl"), header(100));
    struct NoFlushOs : strbank::os::ForwardingOs {
        // Refuses without passing the call on; the other steps reach the real system, so the
        // rename truly happens.
        int flush_directory(const char*) override { return EACCES; }
    } no_flush;
    auto table = TableFile::open(dir.file("t.tbl"), Access::write);
    ScopedOs scoped(no_flush);
    // Must return and not throw, with the error carried in the result.
    const strbank::Replaced replaced = table.replace(headed_contents(4, {"new"}));
    EXPECT_FALSE(replaced.durable());
    EXPECT_EQ(replaced.directory_error, EACCES);
    // The new bytes are in place in spite of the warning, so a caller must not take it for an
    // unchanged table.
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(4, {"new"}));
}

// Fails one step of the replacement with an OS error.
class FailingStepOs : public strbank::os::ForwardingOs {
  public:
    // The step is named like the method that is to fail. A name that matches none lets the
    // replacement succeed, which thrown_by() then reports as a failure.
    explicit FailingStepOs(std::string step, int error = EIO)
        : step_(std::move(step)), error_(error) {}
    int refusals = 0;  // how often the step was refused

    int create_new(const char* path, std::uint32_t mode, int& handle, bool& named) override {
        // A refused step is not passed on, so it leaves no trace on the disk that the replacement
        // would have to clear up.
        return fails("create_new") ? error_ : inner().create_new(path, mode, handle, named);
    }
    int copy_extended(int from, int to) override {
        return fails("copy_extended") ? error_ : inner().copy_extended(from, to);
    }
    std::int64_t write(int handle, const void* buffer, std::size_t length) override {
        if (fails("write")) {
            // write() reports through -1 and errno, unlike its neighbours here, which return the
            // error itself.
            errno = error_;
            return -1;
        }
        return inner().write(handle, buffer, length);
    }
    int set_attributes(int handle, const strbank::os::FileInfo& info) override {
        return fails("set_attributes") ? error_ : inner().set_attributes(handle, info);
    }
    int flush(int handle) override { return fails("flush") ? error_ : inner().flush(handle); }
    int replace(const char* from, const char* to) override {
        return fails("replace") ? error_ : inner().replace(from, to);
    }
    // Does nothing, so that a retry, if there were one, would not slow the tests.
    void pause_ms(int) override {}

  private:
    // Counts as well as compares, so a test can tell a single attempt from repeated ones.
    bool fails(const char* step) {
        if (step_ != step)
            return false;
        ++refusals;
        return true;
    }
    std::string step_;
    int error_;
};

class FailedStep : public ::testing::TestWithParam<const char*> {};

// Whichever step fails, the outcome must be the same: the old bytes, no new file and no hold.
TEST_P(FailedStep, LeavesTheTableAsItWasAndNoNewFile) {
    TempDir dir;
    const std::string old = headed_table(100, {"old"});
    write_file(dir.file("t.tbl"), old);
    auto table = TableFile::open(dir.file("t.tbl"), Access::write);
    // Installed after the open, so the failure hits the replacement and not the open that comes
    // before it.
    FailingStepOs failing(GetParam());
    ScopedOs scoped(failing);
    TableError e = thrown_by([&] { table.replace(headed_contents(4, {"new"})); });
    EXPECT_EQ(e.code(), std::errc::io_error);
    // The path must end the first part of the message even when the error comes from deep in the
    // replacement.
    EXPECT_NE(std::string(e.what()).find("t.tbl: "), std::string::npos);
    EXPECT_FALSE(table.is_open());
    EXPECT_EQ(read_file(dir.file("t.tbl")), old);
    // A failed rename is the hardest case: the new file is complete by then and still has to be
    // removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The strings must equal those the overrides pass to fails(), and they serve as test names too.
INSTANTIATE_TEST_SUITE_P(Steps, FailedStep,
                         ::testing::Values("create_new", "write", "set_attributes", "copy_extended",
                                           "flush", "replace"),
                         [](const auto& param) { return std::string(param.param); });

// The waiting for another program's open of the table is the seam's own
// (the Windows replace, os_win32_test.cpp): the replacement asks once and
// takes the answer.
TEST(TableFile, ARefusedRenameIsAskedOnceAndLeavesTheTable) {
    TempDir dir;
    const std::string old = header(100);
    write_file(dir.file("t.tbl"), old);
    auto table = TableFile::open(dir.file("t.tbl"), Access::write);
    // EACCES in place of the default EIO: a refusal that could be passing, and so the one a retry
    // would be tempted by.
    FailingStepOs failing("replace", EACCES);
    ScopedOs scoped(failing);
    TableError e = thrown_by([&] { table.replace(headed_contents(4, {"new"})); });
    EXPECT_EQ(e.code(), std::errc::permission_denied);
    // A count above 1 would mean that the replacement repeats a wait the seam has already made.
    EXPECT_EQ(failing.refusals, 1);
    EXPECT_EQ(read_file(dir.file("t.tbl")), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(TableFile, ATableCreatedMeanwhileIsNotOverwritten) {
    TempDir dir;
    // With no file there is nothing to hold, so another program is free to create the table before
    // replace() runs.
    auto table = TableFile::open(dir.file("t.tbl"), Access::write, true);
    ASSERT_FALSE(table.exists());
    write_file(dir.file("t.tbl"), "another program's");
    TableError e = thrown_by([&] { table.replace(headed_contents(4, {"new"})); });
    // replace() remembers that the table was missing and must not take the newcomer for the one it
    // is to replace.
    EXPECT_EQ(e.code(), std::errc::file_exists);
    EXPECT_EQ(read_file(dir.file("t.tbl")), "another program's");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A short read of the header is no plain table: taking it as one would
// misread (and a replacement would drop) the header.
TEST(TableFile, RefusesATableWhoseHeaderCannotBeRead) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(100, {"old"}));
    struct ShortReadOs : strbank::os::ForwardingOs {
        // Gives 1 byte whatever was asked. The table begins with 3 bytes of header, so open() gets
        // 1 of the 3 it wants.
        std::int64_t read_at(int handle, void* buffer, std::size_t, std::int64_t offset) override {
            return inner().read_at(handle, buffer, 1, offset);
        }
    } short_reads;
    ScopedOs scoped(short_reads);
    TableError e = thrown_by([&] { TableFile::open(dir.file("t.tbl"), Access::read); });
    // The read did not fail and set no errno, so the error is the EIO that open_as() falls back
    // on.
    EXPECT_EQ(e.code(), std::errc::io_error);
    EXPECT_NE(std::string(e.what()).find("header"), std::string::npos);
}

// A refusal that lasts is told at once, not after half a second of retries.
TEST(TableFile, RefusesATableTheUserMayNotWrite) {
    TempDir dir;
    write_file(dir.file("t.tbl"), header(100));
    struct ReadOnlyOs : strbank::os::ForwardingOs {
        int check_writable(const char*) override { return EACCES; }
    } read_only;
    // The recorder stands in front of the refusing substitute, so it counts the calls while the
    // refusal still comes through.
    RecordingOs os{Waits::forwarded, read_only};
    ScopedOs scoped(os);
    TableError e = thrown_by([&] { TableFile::open(dir.file("t.tbl"), Access::write); });
    EXPECT_EQ(e.code(), std::errc::permission_denied);
    EXPECT_NE(std::string(e.what()).find("may not write"), std::string::npos);
    // No open at all: the check by name refused before the retry loop began.
    EXPECT_EQ(os.open_calls, 0);
    // Reading must not ask whether the table may be written, although the same refusal is still
    // installed.
    EXPECT_NO_THROW(TableFile::open(dir.file("t.tbl"), Access::read));
}

// A rename would give one name a new file and leave the other with the old one, so a writer is
// refused as early as open().
TEST(TableFile, RefusesATableWithMoreThanOneHardLink) {
    TempDir dir;
    const std::string old = header(100);
    write_file(dir.file("t.tbl"), old);
    std::error_code ec;
    fs::create_hard_link(dir.file("t.tbl"), dir.file("other.tbl"), ec);
    if (ec)
        GTEST_SKIP() << "no hard links here: " << ec.message();
    TableError e = thrown_by([&] { TableFile::open(dir.file("t.tbl"), Access::write); });
    EXPECT_EQ(e.code(), std::errc::too_many_links);
    // The count in the message is the one the system reports for the file held.
    EXPECT_NE(std::string(e.what()).find("2 hard links"), std::string::npos) << e.what();
    // Reading does not split anything.
    EXPECT_NO_THROW(TableFile::open(dir.file("t.tbl"), Access::read));
}

// A dry run's hold refuses what a hold for writing refuses, with the same
// error and message, and opens nothing for writing.
TEST(TableFile, AHoldToCheckRefusesWhatAWriteHoldRefuses) {
    struct ReadOnlyOs : strbank::os::ForwardingOs {
        int check_writable(const char*) override { return EACCES; }
    };
    struct ProtectedOs : strbank::os::ForwardingOs {
        // A table another user left in a world-writable sticky folder.
        int sticky_facts(int, const char*, strbank::os::StickyFacts& facts) override {
            facts = {true, 01777, 1, 2, 3, 1};
            return 0;
        }
    };
    struct OtherOwnerOs : strbank::os::ForwardingOs {
        int may_give(const strbank::os::FileInfo&) override { return EPERM; }
    };
    struct OtherGroupOs : strbank::os::ForwardingOs {
        int may_give(const strbank::os::FileInfo&) override { return EINVAL; }
    };
    struct Case {
        const char* name;
        strbank::os::Os* seam;  // null: the real system, with a second hard link
    };
    ReadOnlyOs read_only;
    ProtectedOs protected_name;
    OtherOwnerOs other_owner;
    OtherGroupOs other_group;
    const Case cases[] = {{"may not write", &read_only},
                          {"sticky directory", &protected_name},
                          {"owner it cannot keep", &other_owner},
                          {"group it cannot keep", &other_group},
                          {"two hard links", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("t.tbl"), header(100));
        if (!c.seam) {
            std::error_code ec;
            fs::create_hard_link(dir.file("t.tbl"), dir.file("other.tbl"), ec);
            if (ec)
                continue;  // no hard links here
        }
        RecordingOs os{Waits::skipped, c.seam ? *c.seam : strbank::os::system_os()};
        ScopedOs scoped(os);
        // What the replacement itself would say.
        const TableError by_write = thrown_by([&] {
            auto t = TableFile::open(dir.file("t.tbl"), Access::write);
            t.replace(headed_contents(100, {"x"}));
        });
        os.opens.clear();
        const TableError by_check = thrown_by([&] {
            auto t = TableFile::open_to_check(dir.file("t.tbl"));
            t.check_replaceable();
        });
        EXPECT_EQ(by_check.code(), by_write.code());
        EXPECT_STREQ(by_check.what(), by_write.what());
        for (const auto& request : os.opens) EXPECT_FALSE(request.write || request.create);
        EXPECT_EQ(read_file(dir.file("t.tbl")), header(100));
    }
}

// The accepting side of the dry run: the checks pass, the table can still be read through the
// hold, and the disk stays as it was.
TEST(TableFile, AHoldToCheckPassesAReplaceableTableAndWritesNothing) {
    TempDir dir;
    const std::string old = header(100) + record(100, "abc");
    write_file(dir.file("t.tbl"), old);
    RecordingOs os{Waits::skipped};
    ScopedOs scoped(os);
    auto table = TableFile::open_to_check(dir.file("t.tbl"));
    EXPECT_NO_THROW(table.check_replaceable());
    EXPECT_EQ(table.read_all().records, record(100, "abc"));
    EXPECT_EQ(os.write_calls, 0);
    // Asserted, not just expected, because the next line reads the first element.
    ASSERT_EQ(os.opens.size(), 1u);
    EXPECT_TRUE(os.opens[0].read && !os.opens[0].write && !os.opens[0].create);
    // The ten characters compared are the length of the name create_new; an entry beginning so
    // would mean that a file was made.
    for (const auto& entry : os.log) EXPECT_NE(entry.substr(0, 10), "create_new") << entry;
    // It is no write hold.
    EXPECT_EQ(thrown_by([&] { table.replace(headed_contents(100, {})); }).code(),
              std::errc::bad_file_descriptor);
    EXPECT_EQ(read_file(dir.file("t.tbl")), old);
    // A missing table: checked for its directory, and not made.
    auto missing = TableFile::open_to_check(dir.file("new.tbl"), true);
    // As with open(), create gives a hold on nothing, and the check then has only the directory
    // and the name to judge.
    EXPECT_FALSE(missing.exists());
    EXPECT_NO_THROW(missing.check_replaceable());
    EXPECT_FALSE(fs::exists(dir.file("new.tbl")));
    // Without create the dry run refuses a missing table, just as a write hold does.
    EXPECT_EQ(thrown_by([&] { TableFile::open_to_check(dir.file("new.tbl")); }).code(),
              std::errc::no_such_file_or_directory);
}

#ifndef _WIN32
TEST(TableFile, ATableReachedThroughASymbolicLinkStaysALink) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    write_file(dir.file("real/t.tbl"), header(100));
    // The target is relative, so the system resolves it from the directory of the link and not
    // from that of the test.
    fs::create_symlink("real/t.tbl", dir.path() / "link.tbl");
    TableFile::open(dir.file("link.tbl"), Access::write).replace(headed_contents(4, {"new"}));
    // The new file belongs beside the real table; a rename over the link's own name would turn the
    // link into a file.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.tbl"));
    // Seven bytes: 3 of header and one record of 4, the text and its terminator.
    EXPECT_EQ(read_file(dir.file("real/t.tbl")), bytes("\xFF\xFF\x04"
                                                       "new\0",
                                                       7));
}

TEST(TableFile, KeepsPermissionBitsOwnerAndGroup) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, header(100));
    // 0640 is not what a new file would get under the usual umask of 022, which is 0644, so bits
    // that were not carried over would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Only root may give a file away; otherwise the owner is the user already.
    bool root = ::geteuid() == 0;
    if (root) {
        // Gives the file an owner and group other than root's own, so that keeping them takes a
        // real change on the new file.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    TableFile::open(path, Access::write).replace(headed_contents(4, {"x"}));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
    // The mask takes in the set-id and sticky bits besides the nine permission bits, so none of
    // these may appear either.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

// A created table starts from mode 0666 less the umask: 0666 without 022 is 0644.
TEST(TableFile, ANewTableGetsTheUsualPermissions) {
    TempDir dir;
    // The umask belongs to the whole process, so it is fixed for the replacement and put back
    // before the first assertion that could leave the test.
    mode_t mask = ::umask(022);
    TableFile::open(dir.file("t.tbl"), Access::write, true).replace(headed_contents(4, {}));
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("t.tbl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
#endif

}  // namespace
