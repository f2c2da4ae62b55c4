// pseudo, stats and the notes file end to end on every platform (also
// under Wine): a pseudo-translation built into a table fills every record,
// the statistics say so, and a notes file that does not read stops every
// command before it writes. The same with the real gettext tools and
// translate-toolkit is text_translators_test.cpp (POSIX).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run_text_lf;
using strbank::test::TempDir;
using strbank::test::write_file;

TEST(TextPseudo, ATableImportedFromItHasEveryRecordAtItsLimit) {
    TempDir dir;
    // CP437: a text, a blank record, printf's conversions, one the note narrows.
    write_file(dir.file("t.tbl"), headed_table(16, {"Open", "", "%d%% done", "Save as"}));
    write_file(dir.file("t.tbl.notes"), "4 width=9 \"A button\"\n");
    const auto made = run_text_lf(dir, {"pseudo", "t.tbl", "-o", "p.po"});
    ASSERT_EQ(made.exit_code, 0) << made.errors;
    EXPECT_EQ(made.errors, "");
    const auto imported =
        run_text_lf(dir, {"import", "--po", "--template", "t.tbl", "p.tbl", "p.po"});
    ASSERT_EQ(imported.exit_code, 0) << imported.errors;
    EXPECT_EQ(read_file(dir.file("p.tbl")),
              headed_table(16, {"[\x99p\x82\xa4~~~~~~~~~]", "", "[%d%% d\xa2\xa4\x82~~~~]",
                                "[S\xa0v\x82 \xa0s]"}));
    const auto stats = run_text_lf(dir, {"stats", "--json", "--notes", "t.tbl.notes", "p.tbl"});
    ASSERT_EQ(stats.exit_code, 0) << stats.errors;
    EXPECT_NE(stats.output.find("\"blank\": 1, \"near_margin\": 2, \"fullness\": [0, 0, 0, 0, 0, "
                                "0, 0, 0, 0, 0], \"full\": 3, \"over\": 0"),
              std::string::npos)
        << stats.output;
}

TEST(TextPseudo, ANotesFileThatDoesNotReadStopsEveryCommandBeforeItWrites) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(16, {"Open", "Save"}));
    write_file(dir.file("t.tbl.notes"), "1 \"a\"\n2 \"b\"\n1 \"c\"\n");
    write_file(dir.file("t.po"), "msgctxt \"1\"\nmsgid \"Open\"\nmsgstr \"Ouvrir\"\n");
    const std::string said =
        "strbank-text: t.tbl.notes:3: record 1 has a note already, on line 1\n"
        "strbank-text: t.tbl.notes: 1 problem; nothing written\n";
    const std::vector<std::vector<std::string>> commands = {
        {"export", "--po", "t.tbl", "-o", "out.po"},
        {"pseudo", "t.tbl", "-o", "out.po"},
        {"refresh", "t.tbl", "t.po", "-o", "out.po"},
        {"import", "--po", "--allow-missing", "--template", "t.tbl", "out.tbl", "t.po"},
        {"stats", "t.tbl", "t.po"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const auto r = run_text_lf(dir, args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors, said);
        EXPECT_EQ(r.output, "");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.po"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.tbl"));
    }
}

TEST(TextPseudo, OptionsOfThePoCommandsAloneAreRefusedElsewhere) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(16, {"Open"}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", "--notes", "n", "t.tbl"},
          std::vector<std::string>{"import", "--notes", "n", "t.tbl", "x"},
          std::vector<std::string>{"stats", "--target-code-page", "CP850", "t.tbl"},
          std::vector<std::string>{"stats", "--near", "x", "t.tbl"}}) {
        SCOPED_TRACE(args[1]);
        EXPECT_EQ(run_text_lf(dir, args).exit_code, 2);
    }
}

}  // namespace
