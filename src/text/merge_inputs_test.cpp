#include "text/merge_inputs.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tables.h"
#include "support/temp_dir.h"
#include "text/report.h"

namespace strbank::text {
namespace {

using test::headed_table;
using test::plain_table;
using test::TempDir;
using test::write_file;

// git's stages come as bytes and mergetool's as files: a version reads the
// same either way, or is refused either way.
TEST(MergeInputs, BytesReadAsTheSameBytesInAFile) {
    const std::string cases[] = {
        "",
        "\xff",
        headed_table(4, {"ab", "c"}),
        headed_table(4, {"ab"}) + "xy",
        plain_table({"a", "b"}),
        plain_table({"a"}) + "tail",
        "just a few bytes",
        "\xff\xff\x04",
        "\xff\xff",
        std::string("\xff\xff\x00zz", 5),
    };
    TempDir dir;
    for (const auto& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const std::string name = dir.file("version.tbl");
        write_file(name, bytes);
        bool file_refused = false, bytes_refused = false;
        TableContents from_file, from_bytes;
        try {
            from_file = read_version(name);
        } catch (const Failure&) {
            file_refused = true;
        }
        try {
            from_bytes = version_of(bytes, name);
        } catch (const Failure&) {
            bytes_refused = true;
        }
        EXPECT_EQ(bytes_refused, file_refused);
        EXPECT_EQ(from_bytes, from_file);
    }
}

// A held version is read from its file a window at a time: the merge of
// held tables, with a window of a record, is the merge of the tables read
// whole, partial records and all.
TEST(MergeInputs, HeldVersionsMergeAsTablesReadWhole) {
    TempDir dir;
    const std::string base = dir.file("base.tbl"), ours = dir.file("ours.tbl"),
                      theirs = dir.file("theirs.tbl");
    write_file(base, headed_table(4, {"a", "b", "c", "d"}) + "pb");
    write_file(ours, headed_table(4, {"A", "b", "c", "d", "e"}) + "pb");
    write_file(theirs, headed_table(4, {"a", "b", "C", "d"}) + "pt");
    const MergeResult whole =
        merge_tables(read_version(base), read_version(ours), read_version(theirs));
    HeldVersion held_base(base, Hold::read), held_ours(ours, Hold::write),
        held_theirs(theirs, Hold::read);
    MergeVersion b = held_base.version(), o = held_ours.version(), t = held_theirs.version();
    b.window = o.window = t.window = 1;
    const MergeResult held = merge_tables(b, o, t);
    EXPECT_EQ(held.merged, whole.merged);
    EXPECT_EQ(held.merged.partial, "pt");
    EXPECT_EQ(held.conflicts.size(), whole.conflicts.size());
}

}  // namespace
}  // namespace strbank::text
