#include "table/whole_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "share/forwarding_os.h"
#include "support/last_error.h"
#include "support/recording_os.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "table/table_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using strbank::test::headed_table;
using strbank::test::header;
using strbank::test::last_error;
using strbank::test::LastError;
using strbank::test::read_file;
using strbank::test::RecordingOs;
using strbank::test::ScopedOs;
using strbank::test::TempDir;
using strbank::test::Waits;
using strbank::test::write_file;

// Closes the table at the end of the scope, also when an ASSERT leaves the test early and after a
// replacement, which ends the hold but still needs the close.
struct Closer {
    void operator()(strbank_table* t) const { strbank_table_close(t); }
};
using Table = std::unique_ptr<strbank_table, Closer>;

// A failed open gives an empty Table. unique_ptr does not call its deleter for a null pointer, so
// the error of the failed open is still there for last_error(). Used as a temporary inside an
// EXPECT, the table is closed again at the end of that statement.
Table open_table(const std::string& path, unsigned flags,
                 int wait_ms = STRBANK_TABLE_WAIT_DEFAULT) {
    return Table(strbank_table_open(path.c_str(), flags, wait_ms));
}

// Points into the string's own bytes, so the string has to outlive the call that gets the pointer.
auto bytes_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

struct Read {
    std::string records;
    std::string partial;
};

// Sizes both buffers from what the table was at open, so it has to run before a replacement. Two
// records of 4 bytes and 2 partial bytes give buffers of 8 and 2. The check is an EXPECT because
// an ASSERT cannot be used in a function that returns a value.
Read read_all(strbank_table* t) {
    Read r;
    r.records.resize(
        static_cast<std::size_t>(strbank_table_record_count(t) * strbank_table_record_length(t)));
    r.partial.resize(static_cast<std::size_t>(strbank_table_partial_bytes(t)));
    EXPECT_EQ(
        strbank_table_read(t, reinterpret_cast<unsigned char*>(r.records.data()), r.records.size(),
                           reinterpret_cast<unsigned char*>(r.partial.data()), r.partial.size()),
        0)
        << strbank_strerror(strbank_last_error());
    return r;
}

// The file's whole contents, and what an open has to report about them. The name becomes part of
// the test's name, so it has to be unique in the list and made of letters, digits or underscores.
struct OddTable {
    const char* name;
    std::string file;
    int layout;
    int record_length;
    std::int64_t count;
    std::size_t partial;
};

class WholeTableRoundTrip : public ::testing::TestWithParam<OddTable> {};

// Whatever the file holds comes back byte for byte from a read and a
// replacement by what was read: the C interface loses nothing on the way.
TEST_P(WholeTableRoundTrip, ReadThenReplaceGivesTheSameBytes) {
    const OddTable& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, c.file);
    Table t = open_table(path, STRBANK_TABLE_WRITE);
    ASSERT_TRUE(t) << strbank_strerror(strbank_last_error());
    EXPECT_EQ(last_error(), (LastError{0, STRBANK_STEP_NONE}));
    EXPECT_EQ(strbank_table_exists(t.get()), 1);
    EXPECT_EQ(strbank_table_layout(t.get()), c.layout);
    EXPECT_EQ(strbank_table_record_length(t.get()), c.record_length);
    EXPECT_EQ(strbank_table_record_count(t.get()), c.count);
    EXPECT_EQ(strbank_table_partial_bytes(t.get()), static_cast<std::int64_t>(c.partial));
    const Read r = read_all(t.get());
    // Starts at a value other than 0, so the check below shows that a successful replacement
    // stores 0 itself.
    int directory_error = -1;
    EXPECT_EQ(strbank_table_replace(t.get(), c.layout, c.record_length, bytes_of(r.records),
                                    r.records.size(), bytes_of(r.partial), r.partial.size(),
                                    &directory_error),
              0);
    EXPECT_EQ(directory_error, 0);
    EXPECT_EQ(read_file(path), c.file);
}

// The texts call gives what the records' bytes say: each record up to its
// first NUL, one NUL after each, and how many records hold more after it.
TEST_P(WholeTableRoundTrip, TextsAreTheRecordsUpToTheirTerminators) {
    const OddTable& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, c.file);
    // Holding for reading is enough here. The one hold is read twice, by read_all() and then by
    // the texts call, so the second pass has to start from the first record again.
    Table t = open_table(path, 0);
    ASSERT_TRUE(t) << strbank_strerror(strbank_last_error());
    const Read r = read_all(t.get());
    std::string want;
    std::int64_t want_with_bytes_after = 0;
    const auto length = static_cast<std::size_t>(c.record_length);
    for (std::size_t at = 0; at < r.records.size(); at += length) {
        const std::string record = r.records.substr(at, length);
        // A record without a NUL makes find() return npos, and substr() then takes the whole
        // record.
        const std::string text = record.substr(0, record.find('\0'));
        want += text + '\0';
        // In "ab\0cd\0" the text has 2 bytes and the search from there finds 'c' at 3, so the
        // record counts. "de\0\0" has only NUL bytes after its text and does not count.
        if (text.size() < length &&
            record.find_first_not_of('\0', text.size()) != std::string::npos)
            ++want_with_bytes_after;
    }
    // Exactly the bound.
    std::string texts(static_cast<std::size_t>(c.count) * (length + 1) + c.partial, '\x7f');
    // One byte more than needed, as a larger size has to be accepted. The filler byte makes a
    // position that was never written differ from the expected bytes.
    std::string partial(c.partial + 1, '\x7f');
    // Starts at a wrong value, so that an empty table has to set it to 0 rather than leave it
    // alone.
    std::size_t used = 12345;
    EXPECT_EQ(
        strbank_table_read_texts(t.get(), texts.data(), texts.size(), &used,
                                 reinterpret_cast<unsigned char*>(partial.data()), partial.size()),
        want_with_bytes_after);
    EXPECT_EQ(last_error(), (LastError{0, STRBANK_STEP_NONE}));
    ASSERT_EQ(used, want.size());
    EXPECT_EQ(texts.substr(0, used), want);
    EXPECT_EQ(partial.substr(0, c.partial), r.partial);
}

// The texts given back make each record its text padded with NULs: the
// same file where every record is so, and otherwise the file with the
// bytes after each terminator gone.
TEST_P(WholeTableRoundTrip, ReplacingByTheTextsPadsEachRecord) {
    const OddTable& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, c.file);
    Table t = open_table(path, STRBANK_TABLE_WRITE);
    ASSERT_TRUE(t) << strbank_strerror(strbank_last_error());
    const Read r = read_all(t.get());
    const auto length = static_cast<std::size_t>(c.record_length);
    std::string texts(static_cast<std::size_t>(c.count) * (length + 1) + c.partial, '\0');
    std::size_t used = 0;
    std::string partial(c.partial, '\0');
    const std::int64_t with_bytes_after =
        strbank_table_read_texts(t.get(), texts.data(), texts.size(), &used,
                                 reinterpret_cast<unsigned char*>(partial.data()), partial.size());
    ASSERT_GE(with_bytes_after, 0);
    texts.resize(used > 0 ? used - 1 : 0);  // one NUL between each two texts
    std::string want = c.file.substr(0, c.file.size() - r.records.size() - r.partial.size());
    for (std::size_t at = 0; at < r.records.size(); at += length) {
        const std::string record = r.records.substr(at, length);
        const std::string text = record.substr(0, record.find('\0'));
        want += text + std::string(length - text.size(), '\0');
    }
    want += r.partial;
    EXPECT_EQ(want == c.file, with_bytes_after == 0);
    int directory_error = -1;
    EXPECT_EQ(strbank_table_replace_texts(t.get(), c.layout, c.record_length, texts.data(),
                                          texts.size(), c.count, bytes_of(r.partial),
                                          r.partial.size(), &directory_error),
              0)
        << strbank_strerror(strbank_last_error());
    EXPECT_EQ(directory_error, 0);
    EXPECT_EQ(read_file(path), want);
}

// Pads with NUL bytes to the full record, so a plain table can be built by joining records. A
// longer text would be cut.
std::string plain_record(const std::string& text) {
    std::string r = text;
    r.resize(table_plain_record_length, '\0');
    return r;
}

// Strings with NUL bytes inside are given their length, since a literal alone would end at the
// first NUL. In FullAndEmptyRecordsMixed, 7 records of 4 and 3 partial bytes need room for 7 * 5 +
// 3 = 38 bytes; the texts take 5 + 1 + 5 + 5 + 3 + 5 + 2 = 26, and one record, "ab\0z", has bytes
// after its terminator.
INSTANTIATE_TEST_SUITE_P(
    OddTables, WholeTableRoundTrip,
    ::testing::Values(
        OddTable{"EmptyHeaded", header(100), STRBANK_LAYOUT_HEADED, 100, 0, 0},
        OddTable{"EmptyFile", "", STRBANK_LAYOUT_PLAIN, table_plain_record_length, 0, 0},
        OddTable{"PartialLastRecord", headed_table(4, {"abc", "de"}) + "xy", STRBANK_LAYOUT_HEADED,
                 4, 2, 2},
        OddTable{"BytesAfterTerminators",
                 header(6) + std::string("ab\0cd\0", 6) + std::string("\0\xff\x01\0zz", 6),
                 STRBANK_LAYOUT_HEADED, 6, 2, 0},
        OddTable{"UnterminatedRecords", header(3) + "abcdef", STRBANK_LAYOUT_HEADED, 3, 2, 0},
        OddTable{"RecordsOfOneByte", header(1) + std::string("\0a\0", 3), STRBANK_LAYOUT_HEADED, 1,
                 3, 0},
        // Texts that fill their records beside empty ones: moving the texts
        // down over the file's bytes loses none.
        OddTable{"FullAndEmptyRecordsMixed",
                 header(4) + "abcd" + std::string(4, '\0') + "abcdabcd" + std::string("ab\0z", 4) +
                     "abcd" + std::string("a\0\0\0", 4) + "xyz",
                 STRBANK_LAYOUT_HEADED, 4, 7, 3},
        OddTable{"Plain", plain_record("one") + plain_record("two") + "tail", STRBANK_LAYOUT_PLAIN,
                 table_plain_record_length, 2, 4}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Neither the layout nor the record length found at open binds the replacement: a headed table
// with records of 100 bytes becomes a plain one.
TEST(WholeTable, ReplacesByOtherContentsAndLayout) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, headed_table(100, {"old"}));
    Table t = open_table(path, STRBANK_TABLE_WRITE);
    ASSERT_TRUE(t);
    const std::string records = plain_record("new");
    EXPECT_EQ(strbank_table_replace(t.get(), STRBANK_LAYOUT_PLAIN, table_plain_record_length,
                                    bytes_of(records), records.size(), nullptr, 0, nullptr),
              0);
    EXPECT_EQ(read_file(path), records);
    // The hold ended with the replacement: reading is refused, not a crash.
    unsigned char none[1];
    // A size of 0 is too small for the record counted at open, so EBADF instead of ERANGE shows
    // that the ended hold is checked before the sizes.
    EXPECT_EQ(strbank_table_read(t.get(), none, 0, none, 0), -1);
    EXPECT_EQ(last_error().error, EBADF);
}

TEST(WholeTable, CreatesAMissingTableOnlyWhenAsked) {
    TempDir dir;
    const std::string path = dir.file("new.tbl");
    EXPECT_FALSE(open_table(path, STRBANK_TABLE_WRITE));
    EXPECT_EQ(last_error(), (LastError{ENOENT, STRBANK_STEP_OPEN}));
    EXPECT_FALSE(fs::exists(path));

    Table t = open_table(path, STRBANK_TABLE_WRITE | STRBANK_TABLE_CREATE);
    ASSERT_TRUE(t);
    // The open's own miss is no error of a call that succeeded.
    EXPECT_EQ(last_error(), (LastError{0, STRBANK_STEP_NONE}));
    EXPECT_EQ(strbank_table_exists(t.get()), 0);
    EXPECT_EQ(strbank_table_layout(t.get()), STRBANK_LAYOUT_HEADED);
    EXPECT_EQ(strbank_table_record_length(t.get()), table_new_record_length);
    EXPECT_EQ(strbank_table_record_count(t.get()), 0);
    const std::string records = std::string("hi\0", 3);
    EXPECT_EQ(strbank_table_replace(t.get(), STRBANK_LAYOUT_HEADED, 3, bytes_of(records), 3,
                                    nullptr, 0, nullptr),
              0);
    EXPECT_EQ(read_file(path), header(3) + records);
}

// The name is UTF-8 on Windows, as every other function of the library takes
// it, not the ANSI code page that std::filesystem reads a char string in.
TEST(WholeTable, TakesANameAsTheOsSeamDoes) {
    TempDir dir;
    const fs::path file = dir.path() / u8"\u0416.tbl";
    const std::u8string utf8 = file.u8string();
    const std::string name(utf8.begin(), utf8.end());
    Table t = open_table(name, STRBANK_TABLE_WRITE | STRBANK_TABLE_CREATE);
    ASSERT_TRUE(t) << strbank_strerror(strbank_last_error());
    const std::string records = std::string("hi\0", 3);
    EXPECT_EQ(strbank_table_replace(t.get(), STRBANK_LAYOUT_HEADED, 3, bytes_of(records), 3,
                                    nullptr, 0, nullptr),
              0);
    EXPECT_TRUE(fs::exists(file));
}

// Contents that are no table are refused before anything is written, and the
// hold ends all the same: another writer gets in at once.
TEST(WholeTable, RefusesContentsThatAreNoTable) {
    struct Bad {
        int layout;
        int record_length;
        std::string records;
        std::string partial;
        int error = EINVAL;
    };
    const Bad cases[] = {
        {STRBANK_LAYOUT_HEADED, 0, "", ""},
        {STRBANK_LAYOUT_HEADED, 256, "", ""},
        {STRBANK_LAYOUT_PLAIN, 100, std::string(100, 'x'), ""},
        {STRBANK_LAYOUT_HEADED, 4, "abcde", ""},
        {STRBANK_LAYOUT_HEADED, 4, "", "abcd"},
        {STRBANK_LAYOUT_PLAIN, table_plain_record_length,
         "\xff\xff" + std::string(table_plain_record_length - 2, 'x'), "", STRBANK_READS_AS_HEADED},
        // One more record than record numbers address.
        {STRBANK_LAYOUT_HEADED, 1, std::string(table_records_max + 1, 'x'), "",
         STRBANK_TOO_MANY_RECORDS},
        {7, 4, "", ""},
    };
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    const std::string old = headed_table(4, {"old"});
    write_file(path, old);
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.record_length);
        Table t = open_table(path, STRBANK_TABLE_WRITE);
        ASSERT_TRUE(t);
        EXPECT_EQ(
            strbank_table_replace(t.get(), b.layout, b.record_length, bytes_of(b.records),
                                  b.records.size(), bytes_of(b.partial), b.partial.size(), nullptr),
            -1);
        EXPECT_EQ(last_error().error, b.error);
        EXPECT_EQ(read_file(path), old);
        EXPECT_TRUE(open_table(path, STRBANK_TABLE_WRITE, 0));
    }
}

TEST(WholeTable, TextsMakeRecordsPaddedToTheirLength) {
    const struct {
        std::string texts;
        std::int64_t count;
        std::string records;
    } cases[] = {
        {"", 0, ""},
        {"", 1, std::string(4, '\0')},
        {std::string(1, '\0'), 2, std::string(8, '\0')},
        // A text as long as a record is a record without its terminator.
        {std::string("abcd\0\0ab", 8), 3, std::string("abcd\0\0\0\0ab\0\0", 12)},
    };
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        write_file(path, headed_table(4, {"old"}));
        Table t = open_table(path, STRBANK_TABLE_WRITE);
        ASSERT_TRUE(t);
        EXPECT_EQ(strbank_table_replace_texts(t.get(), STRBANK_LAYOUT_HEADED, 4, c.texts.data(),
                                              c.texts.size(), c.count, bytes_of("xy"), 2, nullptr),
                  0)
            << strbank_strerror(strbank_last_error());
        EXPECT_EQ(read_file(path), header(4) + c.records + "xy");
    }
}

// Texts that are not the texts they are said to be are refused before
// anything is made, and the hold stays for the caller's next try; contents
// that are no table are refused with the hold ended, as by
// strbank_table_replace.
TEST(WholeTable, RefusesTextsThatMakeNoTable) {
    const struct {
        const char* name;
        int layout, record_length;
        std::string texts;
        std::int64_t count;
        int error;
    } cases[] = {
        {"a NUL more than the count says", STRBANK_LAYOUT_HEADED, 4, std::string("ab\0cd", 5), 1,
         ERANGE},
        {"a NUL less", STRBANK_LAYOUT_HEADED, 4, "abcd", 2, ERANGE},
        {"a last NUL", STRBANK_LAYOUT_HEADED, 4, std::string("ab\0", 3), 1, ERANGE},
        {"a text longer than a record", STRBANK_LAYOUT_HEADED, 4, std::string("a\0abcde", 8), 2,
         ERANGE},
        {"texts and no count", STRBANK_LAYOUT_HEADED, 4, "a", 0, ERANGE},
        {"a count below 0", STRBANK_LAYOUT_HEADED, 4, "", -1, ERANGE},
        {"more texts than a table holds", STRBANK_LAYOUT_HEADED, 4,
         std::string(table_records_max, '\0'), table_records_max + 1, STRBANK_TOO_MANY_RECORDS},
        {"a record length too long", STRBANK_LAYOUT_HEADED, 256, "", 1, EINVAL},
        {"a record length too long to pad to", STRBANK_LAYOUT_HEADED,
         std::numeric_limits<int>::max(), std::string(999, '\0'), 1000, EINVAL},
        {"a plain table's other length", STRBANK_LAYOUT_PLAIN, 100, "a", 1, EINVAL},
        {"no layout", 7, 4, "a", 1, EINVAL},
    };
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    const std::string old = headed_table(4, {"old"});
    write_file(path, old);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table t = open_table(path, STRBANK_TABLE_WRITE);
        ASSERT_TRUE(t);
        EXPECT_EQ(strbank_table_replace_texts(t.get(), c.layout, c.record_length, c.texts.data(),
                                              c.texts.size(), c.count, nullptr, 0, nullptr),
                  -1);
        EXPECT_EQ(last_error().error, c.error);
        if (c.error != ERANGE) {
            EXPECT_EQ(read_file(path), old);
            EXPECT_TRUE(open_table(path, STRBANK_TABLE_WRITE, 0)) << "the hold ended";
            continue;
        }
        // Still held (Windows lets no one else read it meanwhile), and as it was.
        EXPECT_FALSE(open_table(path, STRBANK_TABLE_WRITE, 0)) << "the hold stays";
        EXPECT_EQ(read_all(t.get()).records, old.substr(3));
        EXPECT_EQ(strbank_table_replace_texts(t.get(), STRBANK_LAYOUT_HEADED, 4, "new", 3, 1,
                                              nullptr, 0, nullptr),
                  0);
        EXPECT_EQ(read_file(path), headed_table(4, {"new"}));
        write_file(path, old);
    }
    // As many texts as a table holds are taken.
    Table t = open_table(path, STRBANK_TABLE_WRITE);
    const std::string most(table_records_max - 1, '\0');
    EXPECT_EQ(strbank_table_replace_texts(t.get(), STRBANK_LAYOUT_HEADED, 1, most.data(),
                                          most.size(), table_records_max, nullptr, 0, nullptr),
              0);
    EXPECT_EQ(read_file(path), header(1) + std::string(table_records_max, '\0'));
}

TEST(WholeTable, ReplacingATableOpenForReadingIsRefused) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, header(4));
    Table t = open_table(path, 0);
    ASSERT_TRUE(t);
    // The contents are a valid empty table, so the missing write flag is the only reason for the
    // refusal.
    EXPECT_EQ(
        strbank_table_replace(t.get(), STRBANK_LAYOUT_HEADED, 4, nullptr, 0, nullptr, 0, nullptr),
        -1);
    EXPECT_EQ(last_error(), (LastError{EBADF, STRBANK_STEP_FILE}));
    EXPECT_EQ(read_file(path), header(4));
}

TEST(WholeTable, RefusesBuffersTooSmallBeforeReading) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, headed_table(4, {"abc", "de"}) + "x");
    Table t = open_table(path, 0);
    ASSERT_TRUE(t);
    unsigned char records[8];
    unsigned char partial[1];
    // The file holds 8 bytes of records and 1 partial byte. First the records buffer is one byte
    // short, then the partial one; after both refusals the same hold still reads everything.
    EXPECT_EQ(strbank_table_read(t.get(), records, 7, partial, 1), -1);
    EXPECT_EQ(last_error().error, ERANGE);
    EXPECT_EQ(strbank_table_read(t.get(), records, 8, nullptr, 0), -1);
    EXPECT_EQ(last_error().error, ERANGE);
    EXPECT_EQ(strbank_table_read(t.get(), records, 8, partial, 1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(records), 8), std::string("abc\0de\0\0", 8));
}

TEST(WholeTable, TextsNeedTheirBoundBeforeAnythingIsRead) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, header(3) + "abcdef" + "x");
    // Opened for writing because the test ends by replacing the table.
    Table t = open_table(path, STRBANK_TABLE_WRITE);
    ASSERT_TRUE(t);
    // Two records of 3 and a partial one of 1: 2 * (3 + 1) + 1 bytes, of
    // which two unterminated records take 8.
    char texts[9];
    unsigned char partial[1];
    std::size_t used = 99;
    // The texts would fit in 8 bytes, but the bound of 9 decides. The refused call still sets the
    // used count to 0.
    EXPECT_EQ(strbank_table_read_texts(t.get(), texts, 8, &used, partial, 1), -1);
    EXPECT_EQ(last_error(), (LastError{ERANGE, STRBANK_STEP_NONE}));
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(strbank_table_read_texts(t.get(), texts, 9, &used, nullptr, 0), -1);
    EXPECT_EQ(last_error().error, ERANGE);
    EXPECT_EQ(strbank_table_read_texts(t.get(), texts, 9, nullptr, partial, 1), 0);
    EXPECT_EQ(std::string(texts, 8), std::string("abc\0def\0", 8));
    EXPECT_EQ(partial[0], 'x');
    // Once replaced the sizes at open say nothing: refused.
    ASSERT_EQ(
        strbank_table_replace(t.get(), STRBANK_LAYOUT_HEADED, 3, nullptr, 0, nullptr, 0, nullptr),
        0);
    // The same arguments with enough room as before, so only the ended hold can be the reason.
    EXPECT_EQ(strbank_table_read_texts(t.get(), texts, 9, &used, partial, 1), -1);
    EXPECT_EQ(last_error(), (LastError{EBADF, STRBANK_STEP_FILE}));
    EXPECT_EQ(strbank_table_read_texts(nullptr, texts, 9, &used, partial, 1), -1);
    EXPECT_EQ(last_error().error, EINVAL);
}

// What TableFile says in exceptions arrives as the C errors of share/error.h.
TEST(WholeTable, TellsWhyAnOpenFailed) {
    TempDir dir;
    write_file(dir.file("zero.tbl"), header(0) + "abc");
    EXPECT_FALSE(open_table(dir.file("zero.tbl"), 0));
    EXPECT_EQ(last_error(), (LastError{STRBANK_NOT_A_TABLE, STRBANK_STEP_FILE}));

    fs::create_directory(dir.file("sub"));
    EXPECT_FALSE(open_table(dir.file("sub"), 0));
    // Only the step and the presence of an error are checked, which leaves the system free to
    // choose its errno value for a directory.
    EXPECT_EQ(last_error().step, STRBANK_STEP_OPEN);
    EXPECT_NE(last_error().error, 0);

    EXPECT_FALSE(strbank_table_open(nullptr, 0, 0));
    EXPECT_EQ(last_error(), (LastError{EINVAL, STRBANK_STEP_NONE}));
    // The table itself is well formed, so the refusal comes from flag 8, which is neither WRITE
    // nor CREATE.
    write_file(dir.file("t.tbl"), header(4));
    EXPECT_FALSE(open_table(dir.file("t.tbl"), 8));
    EXPECT_EQ(last_error(), (LastError{EINVAL, STRBANK_STEP_NONE}));

#ifndef _WIN32
    // Nothing writes to this FIFO, and a plain blocking open for reading would wait for a writer.
    // The open has to come back with an error instead.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(open_table(dir.file("fifo"), 0));
    EXPECT_EQ(last_error(), (LastError{STRBANK_NOT_REGULAR_FILE, STRBANK_STEP_OPEN}));
#endif
}

// The words of a refusal are TableFile's, as strbank-text prints them after
// the table's name, on the thread whose call it was.
TEST(WholeTable, SaysWhyInTheWordsOfTheWholeTableLayer) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, header(4));
    std::error_code ec;
    fs::create_hard_link(path, dir.file("other.tbl"), ec);
    if (ec)
        GTEST_SKIP() << "no hard links here: " << ec.message();
    std::string thrown;
    try {
        strbank::TableFile::open(path, strbank::Access::write);
    } catch (const strbank::TableError& e) {
        thrown = e.what();
    }
    EXPECT_FALSE(open_table(path, STRBANK_TABLE_WRITE));
    const std::string words = strbank_last_error_message();
    EXPECT_EQ(path + ": " + words, thrown);
    EXPECT_EQ(words.find("the table has 2 hard links; replacing it would split them"), 0u) << words;

    std::string there;
    std::thread other([&] {
        open_table(dir.file("missing.tbl"), 0);
        there = strbank_last_error_message();
    });
    other.join();
    EXPECT_EQ(there.find("no such table"), 0u) << there;
    EXPECT_EQ(strbank_last_error_message(), words) << "the other thread's failure is its own";

    Table t = open_table(path, 0);
    ASSERT_TRUE(t);
    EXPECT_STREQ(strbank_last_error_message(), "");
    EXPECT_EQ(
        strbank_table_replace(t.get(), STRBANK_LAYOUT_HEADED, 4, nullptr, 0, nullptr, 0, nullptr),
        -1);
    EXPECT_EQ(std::string(strbank_last_error_message()).find("opened for reading"), 0u);
    unsigned char records[4];
    EXPECT_EQ(strbank_table_read(t.get(), records, 4, nullptr, 0), -1);
    EXPECT_STREQ(strbank_last_error_message(), "the table is no longer held (replaced or closed)");
}

TEST(WholeTable, ABusyTableIsToldAsBusy) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, header(4));
    // The holder is in the same process, so a hold also keeps out a second open by the program
    // that has it.
    auto holder = strbank::TableFile::open(path, strbank::Access::write);
    RecordingOs os{Waits::skipped};
    ScopedOs scoped(os);
    EXPECT_FALSE(open_table(path, 0));
    EXPECT_EQ(last_error(), (LastError{STRBANK_BUSY, STRBANK_STEP_OPEN}));
}

// wait_ms reaches the retries: 0 is one attempt, the default several.
TEST(WholeTable, WaitsAsLongAsAsked) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, header(4));
    // Taken before the recorders exist, so its own open is not among the calls they count.
    auto holder = strbank::TableFile::open(path, strbank::Access::write);
    RecordingOs once{Waits::skipped};
    {
        ScopedOs scoped(once);
        EXPECT_FALSE(open_table(path, 0, 0));
    }
    EXPECT_EQ(last_error().error, STRBANK_BUSY);
    EXPECT_EQ(once.open_calls, 1);
    // A second recorder, so the default wait is counted from zero. Only more than one attempt is
    // required, not an exact number.
    RecordingOs retried{Waits::skipped};
    {
        ScopedOs scoped(retried);
        EXPECT_FALSE(open_table(path, 0));
    }
    EXPECT_GT(retried.open_calls, 1);
    holder.close();
    EXPECT_TRUE(open_table(path, STRBANK_TABLE_WRITE, 0));
}

TEST(WholeTable, TellsADirectoryThatCouldNotBeFlushed) {
    TempDir dir;
    const std::string path = dir.file("t.tbl");
    write_file(path, header(100));
    // Everything but the directory flush goes to the real system, so the rename happens and only
    // its durability is in doubt.
    struct NoFlushOs : strbank::os::ForwardingOs {
        int flush_directory(const char*) override { return EACCES; }
    } no_flush;
    Table t = open_table(path, STRBANK_TABLE_WRITE);
    ASSERT_TRUE(t);
    // Put in after the open, and so in force for the replacement alone.
    ScopedOs scoped(no_flush);
    // Length 4 takes in the literal's closing NUL, which makes one whole record of 4 bytes.
    const std::string records("new", 4);
    int directory_error = 0;
    EXPECT_EQ(strbank_table_replace(t.get(), STRBANK_LAYOUT_HEADED, 4, bytes_of(records), 4,
                                    nullptr, 0, &directory_error),
              STRBANK_REPLACED_NOT_DURABLE);
    EXPECT_EQ(directory_error, EACCES);
    EXPECT_EQ(read_file(path), header(4) + records);
}

}  // namespace
