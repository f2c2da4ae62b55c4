#include "store/write_if.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/store_fixture.h"

namespace strbank::test {
namespace {

using ReadRecord = StoreTest;
using WriteIf = StoreTest;

// The iterator pair copies by length, so NUL bytes inside the text are kept, which the records
// with a tail need.
std::vector<unsigned char> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// A record of 10 bytes whose text "two" is followed by bytes after its NUL.
const std::string two_with_tail = std::string("two\0xyz", 7) + std::string(3, '\0');
// Built from two_with_tail, so it must stay below it: globals of one file are initialized in the
// order they are defined. After the 3-byte header the records start at 3, 13 and 23, so record 2
// is at 3 + 1 * 10 = 13.
const std::string three_of_10 = header(10) + record(10, "one") + two_with_tail + record(10, "3");

// Reading only the text would give 3 bytes for record 2. All 10 are expected, with xyz after the
// NUL, because a later whole comparison depends on them. The plain table shows the same for
// records of 161 bytes.
TEST_F(ReadRecord, GivesEveryByteOfTheRecordAfterTheText) {
    bind(1, "t.tbl", three_of_10);
    std::vector<unsigned char> got;
    ASSERT_EQ(store::read_record(1, 2, got), 0);
    EXPECT_EQ(got, bytes_of(two_with_tail));
    bind(2, "plain.tbl", plain_table({"a", "b"}));
    ASSERT_EQ(store::read_record(2, 2, got), 0);
    EXPECT_EQ(got, bytes_of(record(161, "b")));
}

// The file shrinks to one record after the bind, so index 1 is no longer below the fresh count of
// 1.
TEST_F(ReadRecord, CountsAfreshAndRefusesARecordThatIsGone) {
    bind(1, "t.tbl", three_of_10);
    write_file(file("t.tbl"), headed_table(10, {"one"}));
    // Filled beforehand so that the emptiness check proves a failed read clears what the caller
    // passed in.
    std::vector<unsigned char> got{1, 2};
    EXPECT_EQ(store::read_record(1, 2, got), -1);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(table_count(1), 1);
    for (std::int16_t n : {std::int16_t{0}, std::int16_t{-1}})
        EXPECT_EQ(store::read_record(1, n, got), -1) << n;
    EXPECT_EQ(store::read_record(5, 1, got), -1);
}

// The slot was bound with create set, yet the read attaches only to an existing file, so a deleted
// table stays deleted.
TEST_F(ReadRecord, NeverCreatesATableDeletedMeanwhile) {
    bind(1, "t.tbl", three_of_10);
    std::filesystem::remove(file("t.tbl"));
    std::vector<unsigned char> got;
    EXPECT_EQ(store::read_record(1, 1, got), -1);
    EXPECT_FALSE(std::filesystem::exists(file("t.tbl")));
}

TEST_F(WriteIf, ComparesAndWritesUnderOneDenyAllOpen) {
    bind(1, "t.tbl", three_of_10);
    std::vector<unsigned char> shown;
    ASSERT_EQ(store::read_record(1, 2, shown), 0);
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    ASSERT_EQ(store::table_write_if(1, 2, store::expect_whole(shown), "new"), 0);
    // The read of the record and the write over it lie between one open and
    // its close: nothing else can open the table in between. The open asks
    // the file system its first time on it in this fake's life.
    const std::vector<std::string> expected = {
        "open " + file("t.tbl"), "file_system",   "identity",       "length",
        "read_at 3@0",           "read_at 10@13", "write_at 10@13", "close"};
    EXPECT_EQ(rec.log, expected);
    ASSERT_EQ(rec.opens.size(), 1u);
    const os::OpenRequest& open = rec.opens[0];
    EXPECT_TRUE(open.read && open.write && open.deny_read && open.deny_write);
    EXPECT_FALSE(open.create);
    EXPECT_EQ(bytes("t.tbl"), header(10) + record(10, "one") + record(10, "new") + record(10, "3"));
}

TEST_F(WriteIf, AChangedRecordIsReadUnderTheOpenAndNotWritten) {
    bind(1, "t.tbl", three_of_10);
    std::vector<unsigned char> shown;
    ASSERT_EQ(store::read_record(1, 2, shown), 0);
    const std::string changed =
        header(10) + record(10, "one") + record(10, "TWO") + record(10, "3");
    write_file(file("t.tbl"), changed);
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_EQ(store::table_write_if(1, 2, store::expect_whole(shown), "new"),
              store::write_if_changed);
    const std::vector<std::string> expected = {
        "open " + file("t.tbl"), "file_system",   "identity", "length",
        "read_at 3@0",           "read_at 10@13", "close"};
    EXPECT_EQ(rec.log, expected);
    EXPECT_EQ(bytes("t.tbl"), changed);
}

// What the table holds at the write, against the record 2 that was shown.
struct WriteIfCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold only
    // characters GoogleTest accepts there.
    std::string name;
    std::string now;  // the table's bytes at the write
    // What the caller expects; nullopt: record 2 of three_of_10 read whole.
    std::optional<std::string> expected_text = std::nullopt;
    std::string text = "new";
    int result = 0;
    std::optional<std::string> after = std::nullopt;  // nullopt: now, unchanged
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages; without it,
// it would dump the struct's raw bytes.
void PrintTo(const WriteIfCase& c, std::ostream* os) {
    *os << c.name;
}

// StoreTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class WriteIfTable : public StoreTest, public ::testing::WithParamInterface<WriteIfCase> {};

TEST_P(WriteIfTable, WritesOnlyWhatStillHoldsWhatWasShown) {
    const WriteIfCase& c = GetParam();
    bind(1, "t.tbl", three_of_10);
    std::vector<unsigned char> shown;
    ASSERT_EQ(store::read_record(1, 2, shown), 0);
    // Replaces the file behind the slot's back, between the caller's read and its write.
    write_file(file("t.tbl"), c.now);
    const store::ExpectedRecord expected =
        c.expected_text ? store::expect_text(*c.expected_text) : store::expect_whole(shown);
    EXPECT_EQ(store::table_write_if(1, 2, expected, c.text), c.result);
    // For a refused write this compares with the bytes put there just before, so even a partial
    // write would show.
    EXPECT_EQ(bytes("t.tbl"), c.after.value_or(c.now));
}

// 13 bytes in all, so record 2 would start exactly at the end. Three more bytes there make only a
// partial record, which isn't counted.
const std::string one_of_10 = headed_table(10, {"one"});

// The whole bytes of the shown record decide only while records still have 10 bytes; at 20 or in
// the plain layout its text "two" is compared instead, so a lost tail is no conflict there.
// Refusals come in a fixed order: gone, changed, too long. With 4-byte records "four" does not fit
// beside its terminator, but if the record also reads "TWO", the result is write_if_changed. A NUL
// in the new text ends it: "ab", NUL, "cd" is written as "ab" and zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteIfTable,
    ::testing::Values(
        WriteIfCase{.name = "Unchanged",
                    .now = three_of_10,
                    .after = header(10) + record(10, "one") + record(10, "new") + record(10, "3")},
        WriteIfCase{.name = "AnotherRecordChanged",
                    .now = header(10) + record(10, "ONE") + two_with_tail + record(10, "3") +
                           record(10, "four"),
                    .after = header(10) + record(10, "ONE") + record(10, "new") + record(10, "3") +
                             record(10, "four")},
        WriteIfCase{.name = "TextChanged",
                    .now = header(10) + record(10, "one") + record(10, "twice") + record(10, "3"),
                    .result = store::write_if_changed},
        WriteIfCase{.name = "OnlyBytesAfterTheTextChanged",
                    .now = header(10) + record(10, "one") + record(10, "two") + record(10, "3"),
                    .result = store::write_if_changed},
        WriteIfCase{.name = "TextAloneIgnoresBytesAfterTheText",
                    .now = three_of_10,
                    .expected_text = "two",
                    .after = header(10) + record(10, "one") + record(10, "new") + record(10, "3")},
        WriteIfCase{.name = "TextAloneThatDiffers",
                    .now = three_of_10,
                    .expected_text = "tw",
                    .result = store::write_if_changed},
        WriteIfCase{.name = "NewRecordLengthSameText",
                    .now = headed_table(20, {"one", "two"}),
                    .after = headed_table(20, {"one", "new"})},
        WriteIfCase{.name = "NewLayoutSameText",
                    .now = plain_table({"one", "two"}),
                    .after = plain_table({"one", "new"})},
        WriteIfCase{.name = "NewRecordLengthOtherText",
                    .now = headed_table(20, {"one", "tw"}),
                    .result = store::write_if_changed},
        WriteIfCase{
            .name = "TableShrankBelowTheRecord", .now = one_of_10, .result = store::write_if_gone},
        WriteIfCase{.name = "RecordCutToAPartialOne",
                    .now = one_of_10 + "two",
                    .result = store::write_if_gone},
        WriteIfCase{.name = "TableEmptiedKeepsNoHeader", .now = "", .result = store::write_if_gone},
        WriteIfCase{.name = "RecordsOfLengthZero",
                    .now = header(0) + "two",
                    .result = store::write_if_gone},
        WriteIfCase{.name = "TextTheNewRecordsCannotHold",
                    .now = headed_table(4, {"one", "two"}),
                    .text = "four",
                    .result = store::write_if_too_long},
        WriteIfCase{.name = "ChangedComesBeforeTooLong",
                    .now = headed_table(4, {"one", "TWO"}),
                    .text = "four",
                    .result = store::write_if_changed},
        WriteIfCase{.name = "TextEndsAtItsNul",
                    .now = three_of_10,
                    .text = std::string("ab\0cd", 5),
                    .after = header(10) + record(10, "one") + record(10, "ab") + record(10, "3")}),
    [](const ::testing::TestParamInfo<WriteIfCase>& param_info) { return param_info.param.name; });

TEST_F(WriteIf, NeverCreatesATableDeletedMeanwhile) {
    bind(1, "t.tbl", three_of_10);
    std::filesystem::remove(file("t.tbl"));
    EXPECT_EQ(store::table_write_if(1, 2, store::expect_text("two"), "new"), -1);
    EXPECT_FALSE(std::filesystem::exists(file("t.tbl")));
}

// Number 3 is index 2, past the fresh count of 1. The caller can then ask table_count for the new
// size.
TEST_F(WriteIf, ACountThatShrankIsWhatTableCountGives) {
    bind(1, "t.tbl", three_of_10);
    write_file(file("t.tbl"), one_of_10);
    EXPECT_EQ(store::table_write_if(1, 3, store::expect_text("3"), "new"), store::write_if_gone);
    EXPECT_EQ(table_count(1), 1);
}

// Number 0, slot 8 and the unbound slot 2 must each fail before the system layer sees a file
// operation.
TEST_F(WriteIf, RefusesBadSlotsAndNumbersWithoutOpening) {
    bind(1, "t.tbl", three_of_10);
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_EQ(store::table_write_if(1, 0, store::expect_text(""), "x"), -1);
    EXPECT_EQ(store::table_write_if(8, 1, store::expect_text("one"), "x"), -1);
    EXPECT_EQ(store::table_write_if(2, 1, store::expect_text("one"), "x"), -1);
    EXPECT_EQ(rec.file_operations(), 0);
    EXPECT_EQ(bytes("t.tbl"), three_of_10);
}

TEST_F(WriteIf, AFailedWriteIsAFailure) {
    bind(1, "t.tbl", three_of_10);
    RecordingOs rec{Waits::skipped};
    // Makes the write report -1 after the comparison has succeeded, so the failure can come only
    // from the write step.
    rec.on_write = [](int, std::size_t) { return std::optional<std::int64_t>(-1); };
    ScopedOs use(rec);
    EXPECT_EQ(store::table_write_if(1, 2, store::expect_text("two"), "new"), -1);
    EXPECT_EQ(bytes("t.tbl"), three_of_10);
}

// Binding with -1 gives slot 1 a file that stays open between calls. The recorder is installed
// after that open, so a count of 0 means both conditional writes used the handle already held.
TEST_F(WriteIf, AKeptOpenSlotIsComparedUnderItsOwnOpen) {
    write_file(file("t.tbl"), three_of_10);
    ASSERT_EQ(table_open(-1, nullptr, file("t.tbl").c_str(), 1), 0);
    RecordingOs rec{Waits::skipped};
    ScopedOs use(rec);
    EXPECT_EQ(store::table_write_if(1, 2, store::expect_text("TWO"), "new"),
              store::write_if_changed);
    EXPECT_EQ(rec.open_calls, 0);
    // A refusal must not close a kept file; the second call below still needs this handle.
    EXPECT_NE(table_slots[1].handle, 0);
    EXPECT_EQ(store::table_write_if(1, 2, store::expect_text("two"), "new"), 0);
    EXPECT_EQ(rec.open_calls, 0);
    EXPECT_EQ(bytes("t.tbl"), header(10) + record(10, "one") + record(10, "new") + record(10, "3"));
}

}  // namespace
}  // namespace strbank::test
