// A replacement killed at any of its writes, flushes and renames leaves the
// old table or the new one, byte for byte; the next replacement clears up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using strbank::test::read_file;
using strbank::test::run;
using strbank::test::TempDir;
using strbank::test::write_file;

int entries_in(const std::filesystem::path& directory) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++n;
    return n;
}

TEST(ReplaceKill, LeavesTheOldTableOrTheNewOneAtEveryStep) {
    TempDir dir;
    const std::string old_table = std::string("\xFF\xFF\x05", 3) + "one\0\0two\0\0three";
    const std::string table = dir.file("t.tbl");

    // The new bytes, from a replacement that runs to its end.
    TempDir reference;
    write_file(reference.file("t.tbl"), old_table);
    ASSERT_EQ(run(STRBANK_REPLACE_HELPER, {reference.file("t.tbl"), "0"}).exit_code, 0);
    const std::string new_table = read_file(reference.file("t.tbl"));
    ASSERT_NE(new_table, old_table);

    int killed = 0;
    for (int k = 1;; ++k) {
        ASSERT_LT(k, 50) << "the replacement never completed";
        write_file(table, old_table);
        int code = run(STRBANK_REPLACE_HELPER, {table, std::to_string(k)}).exit_code;
        std::string now = read_file(table);
        EXPECT_TRUE(now == old_table || now == new_table) << "after a kill at step " << k;
        if (code == 0) {
            EXPECT_EQ(now, new_table);
            break;
        }
        ++killed;
        // Before the rename the table is still the old one.
        if (now == old_table) {
            EXPECT_GE(entries_in(dir.path()), 1);
        }
    }
    // write header, records, partial; flush; rename; directory flush.
    EXPECT_GE(killed, 6);
    // The completed replacement removed what the killed ones left.
    EXPECT_EQ(entries_in(dir.path()), 1);
}

}  // namespace
