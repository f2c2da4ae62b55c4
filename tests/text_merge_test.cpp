// End-to-end tests of strbank-text merge, git's merge driver: its exit
// codes (git's contract, not the other commands'), what it leaves in OURS
// in each case, and what it says of each conflict. The bytes expected are
// literals, so Windows and POSIX are held to the same ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_case.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace {

using strbank::test::headed_table;
using strbank::test::line_end;
using strbank::test::lines;
using strbank::test::plain_table;
using strbank::test::read_file;
using strbank::test::run_text;
using strbank::test::TempDir;
using strbank::test::write_file;

// The three inputs of a merge, as whole file contents. A test passes them to write_versions, runs
// merge_args in the same directory, then reads ours.tbl back, since the merge result replaces OURS
// instead of going to standard output. The order base, ours, theirs matters, because the tests
// fill the struct by position.
struct Versions {
    std::string base, ours, theirs;
};

// The file names here must match those in merge_args, and the tests later read, remove or replace
// the files by the same names.
void write_versions(const TempDir& dir, const Versions& v) {
    write_file(dir.file("base.tbl"), v.base);
    write_file(dir.file("ours.tbl"), v.ours);
    write_file(dir.file("theirs.tbl"), v.theirs);
}

const std::vector<std::string> merge_args = {"merge", "base.tbl", "ours.tbl", "theirs.tbl"};

// One row of the table below. The exit code is 0 for a clean merge, 1 for a conflict and 2 when an
// input is no table.
struct DriverCase {
    const char* name;
    Versions versions;
    int exit_code;
    std::string ours_after;  // what OURS holds afterwards
};

std::vector<DriverCase> driver_cases() {
    const std::string base = headed_table(4, {"a", "b", "c"});
    return {
        {.name = "different records changed",
         .versions = {base, headed_table(4, {"A", "b", "c"}), headed_table(4, {"a", "b", "C"})},
         .exit_code = 0,
         .ours_after = headed_table(4, {"A", "b", "C"})},
        {.name = "a record appended on each side, different numbers",
         .versions = {base, headed_table(4, {"a", "b", "c", "d"}),
                      headed_table(4, {"a", "b", "C"})},
         .exit_code = 0,
         .ours_after = headed_table(4, {"a", "b", "C", "d"})},
        {.name = "a record length changed on one side",
         .versions = {base, headed_table(4, {"a", "B", "c"}), headed_table(8, {"a", "b", "c"})},
         .exit_code = 0,
         .ours_after = headed_table(8, {"a", "B", "c"})},
        // git passes an empty file as the base when both sides added the table.
        {.name = "an empty base, both added",
         .versions = {"", headed_table(4, {"a"}), headed_table(4, {"a", "b"})},
         .exit_code = 0,
         .ours_after = headed_table(4, {"a", "b"})},
        // Both added it, ours plain and theirs headed: neither layout is the base's.
        {.name = "an empty base, both added with different layouts",
         .versions = {"", plain_table({"a"}), headed_table(161, {"a"})},
         .exit_code = 1,
         .ours_after = plain_table({"a"})},
        {.name = "a conflict",
         .versions = {base, headed_table(4, {"a", "X", "c"}), headed_table(4, {"A", "Y", "c"})},
         .exit_code = 1,
         .ours_after = headed_table(4, {"A", "X", "c"})},
        {.name = "theirs is no table",
         .versions = {base, headed_table(4, {"a", "X", "c"}), std::string("\xff\xff\x00junk", 7)},
         .exit_code = 2,
         .ours_after = headed_table(4, {"a", "X", "c"})},
        {.name = "ours is no table",
         .versions = {base, std::string("\xff\xff\x00", 3), headed_table(4, {"A", "b", "c"})},
         .exit_code = 2,
         .ours_after = std::string("\xff\xff\x00", 3)},
    };
}

TEST(TextMerge, ExitsAsGitsDriverContractAsksAndLeavesOursSo) {
    for (const auto& c : driver_cases()) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no case can see an OURS that an earlier merge has
        // rewritten.
        TempDir dir;
        write_versions(dir, c.versions);
        const auto run = run_text(dir, merge_args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.errors;
        EXPECT_EQ(read_file(dir.file("ours.tbl")), c.ours_after);
        // Only OURS may be written; the other two inputs must come back byte for byte.
        EXPECT_EQ(read_file(dir.file("theirs.tbl")), c.versions.theirs);
        EXPECT_EQ(read_file(dir.file("base.tbl")), c.versions.base);
        EXPECT_EQ(run.output, "");
        // A clean merge is silent, while a conflict or a refusal has to say something.
        if (c.exit_code == 0)
            EXPECT_EQ(run.errors, "");
        else
            EXPECT_NE(run.errors, "");
    }
}

TEST(TextMerge, AnInputThatCannotBeReadLeavesOursUntouched) {
    // Record 2 differs from the base and theirs changes record 1, so a merge that went ahead
    // anyway would alter the bytes compared below.
    const std::string ours = headed_table(4, {"a", "X"});
    // A missing base is an error with exit code 2, unlike the empty base file in driver_cases,
    // which merges.
    for (const char* missing : {"base.tbl", "theirs.tbl"}) {
        SCOPED_TRACE(missing);
        TempDir dir;
        write_versions(dir, {headed_table(4, {"a", "b"}), ours, headed_table(4, {"A", "b"})});
        std::filesystem::remove(dir.file(missing));
        const auto run = run_text(dir, merge_args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.errors.find(missing), std::string::npos) << run.errors;
        EXPECT_EQ(read_file(dir.file("ours.tbl")), ours);
    }
    TempDir dir;
    write_versions(dir, {headed_table(4, {"a"}), ours, headed_table(4, {"a"})});
    std::filesystem::remove(dir.file("theirs.tbl"));
    // A directory under the name of THEIRS: the path exists, but it can't be read as a table.
    std::filesystem::create_directory(dir.file("theirs.tbl"));
    EXPECT_EQ(run_text(dir, merge_args).exit_code, 2);
    EXPECT_EQ(read_file(dir.file("ours.tbl")), ours);
}

TEST(TextMerge, NamesEachConflictWithItsSidesInTheEscapeNotation) {
    TempDir dir;
    // Record 4 of ours differs from the base only in the x after its terminator, and that counts
    // as a change. In theirs, wxyz fills all 4 bytes and leaves no room for a terminator, hence
    // "unterminated" in the message.
    write_versions(dir, {headed_table(4, {"a", "b", "c", "d"}),
                         headed_table(4, {"a", "X\t", "c", std::string("d\0x", 3)}),
                         headed_table(4, {"a", "Y", "c", "wxyz", "new"})});
    auto args = merge_args;
    args.insert(args.end(), {"--marker-size", "7", "--path", "menu/main.tbl"});
    const auto run = run_text(dir, args);
    // The exit code stays 1 with two conflicts: it tells that there are some, not how many.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(
        run.errors,
        lines("strbank-text: menu/main.tbl: record 2 conflicts (changed differently on both "
              "sides): base \"b\", ours \"X\\t\", theirs \"Y\"\n"
              "strbank-text: menu/main.tbl: record 4 conflicts (changed differently on both "
              "sides): base \"d\", ours \"d\" \"x\", theirs \"wxyz\" unterminated\n"
              "strbank-text: menu/main.tbl: 2 conflicts; the table holds our side of each\n"));
    // Valid, with our side of each conflict and record 5 taken from theirs.
    EXPECT_EQ(read_file(dir.file("ours.tbl")),
              headed_table(4, {"a", "X\t", "c", std::string("d\0x", 3), "new"}));
    // Even after conflicts the result must still read as a table, with no conflict markers in it.
    EXPECT_EQ(run_text(dir, {"info", "ours.tbl"}).exit_code, 0);
}

TEST(TextMerge, WithoutPathTheMessagesNameOurs) {
    TempDir dir;
    // Ours ends after record 1, so record 2 is dropped there while theirs changes it from b to B.
    write_versions(
        dir, {headed_table(4, {"a", "b"}), headed_table(4, {"a"}), headed_table(4, {"a", "B"})});
    const auto run = run_text(dir, merge_args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.errors,
              lines("strbank-text: ours.tbl: record 2 conflicts (dropped on our side, changed on "
                    "theirs): base \"b\", ours none, theirs \"B\"\n"
                    "strbank-text: ours.tbl: 1 conflict; the table holds our side of it\n"));
    // Our side of a dropped record is its absence, so the table stays one record long.
    EXPECT_EQ(read_file(dir.file("ours.tbl")), headed_table(4, {"a"}));
}

TEST(TextMerge, ALayoutConflictKeepsOurLayout) {
    TempDir dir;
    // The record length goes from 4 to 8 in ours and to 2 in theirs. Only the layout conflicts:
    // theirs alone changed the text from a to b and added the trailing byte p, so both are taken,
    // with b written into an 8-byte record.
    write_versions(dir,
                   {headed_table(4, {"a"}), headed_table(8, {"a"}), headed_table(2, {"b"}) + "p"});
    const auto run = run_text(dir, merge_args);
    EXPECT_EQ(run.exit_code, 1);
    // Only the first line of the messages is compared.
    EXPECT_EQ(run.errors.substr(0, run.errors.find(line_end)),
              "strbank-text: ours.tbl: the layout conflicts (the layout or record length changed "
              "differently on both sides): base layout=headed record-length=4, ours "
              "layout=headed record-length=8, theirs layout=headed record-length=2");
    EXPECT_EQ(read_file(dir.file("ours.tbl")), headed_table(8, {"b"}) + "p");
}

TEST(TextMerge, RefusesABadMarkerSizeAndTooFewVersions) {
    TempDir dir;
    const std::string ours = headed_table(4, {"a", "X"});
    write_versions(dir, {headed_table(4, {"a", "b"}), ours, headed_table(4, {"A", "b"})});
    auto args = merge_args;
    args.insert(args.end(), {"--marker-size", "seven"});
    EXPECT_EQ(run_text(dir, args).exit_code, 2);
    // Two versions instead of three.
    EXPECT_EQ(run_text(dir, {"merge", "base.tbl", "ours.tbl"}).exit_code, 2);
    EXPECT_EQ(read_file(dir.file("ours.tbl")), ours);
}

#ifndef _WIN32
TEST(TextMerge, OursKeepsItsMode) {
    namespace fs = std::filesystem;
    // The two modes differ in their group and other bits, so a replacement file created with one
    // fixed mode could not pass for both.
    for (const auto mode : {fs::perms(0640), fs::perms(0604)}) {
        for (const bool conflict : {false, true}) {
            // The trace shows the mode in decimal: 0640 appears as 416 and 0604 as 388.
            SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + (conflict ? " conflict" : ""));
            TempDir dir;
            write_versions(dir, {headed_table(4, {"a", "b"}), headed_table(4, {"a", "X"}),
                                 headed_table(4, {"A", conflict ? "Y" : "b"})});
            fs::permissions(dir.file("ours.tbl"), mode);
            EXPECT_EQ(run_text(dir, merge_args).exit_code, conflict ? 1 : 0);
            EXPECT_EQ(fs::status(dir.file("ours.tbl")).permissions() & fs::perms::mask, mode);
            // The bytes are the same either way: A comes from theirs, and X stays either as the
            // only change to record 2 or as our side of the conflict.
            EXPECT_EQ(read_file(dir.file("ours.tbl")), headed_table(4, {"A", "X"}));
        }
    }
}
#endif

}  // namespace
