// A text older than its table, end to end: another program changes the
// table between the export and the import (strbank-text set, strbank -M, a
// second import), and the import refuses or merges but never undoes that
// change; and import --patch, which changes only the records it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/cli_case.h"
#include "support/process.h"
#ifndef _WIN32
#include "support/shell.h"
#endif
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run;
using strbank::test::run_text_lf;
using strbank::test::TempDir;
using strbank::test::write_file;

const std::vector<std::string> five = {"one", "two", "three", "four", "five"};

// text with the first occurrence of from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::size_t files_in(const TempDir& dir) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

// Another program writes text as record n of t.tbl in dir.
struct Writer {
    const char* name;
    std::function<void(const TempDir&, int n, const std::string& text)> write;
};

const Writer writers[] = {
    {"strbank-text set",
     [](const TempDir& dir, int n, const std::string& text) {
         ASSERT_EQ(run_text_lf(dir, {"set", "t.tbl", std::to_string(n), text}).exit_code, 0);
     }},
    {"strbank -M",
     [](const TempDir& dir, int n, const std::string& text) {
         const auto r = run(STRBANK_EXE, {"t.tbl", "-M" + std::to_string(n)}, text + "\ny\n",
                            dir.path().string());
         ASSERT_EQ(r.exit_code, 0) << r.output;
     }},
    // Its own export and import, which are not stale: its text is fresh.
    {"a second import",
     [](const TempDir& dir, int n, const std::string& text) {
         ASSERT_EQ(run_text_lf(dir, {"export", "t.tbl", "-o", "other.txt"}).exit_code, 0);
         const std::string old = read_file(dir.file("other.txt"));
         const std::string line = "\n" + std::to_string(n) + " \"";
         const std::size_t at = old.find(line) + line.size();
         const std::string changed = old.substr(0, at) + text + old.substr(old.find('"', at));
         write_file(dir.file("other.txt"), changed);
         const auto r = run_text_lf(dir, {"import", "t.tbl", "other.txt"}, std::nullopt);
         ASSERT_EQ(r.exit_code, 0) << r.errors;
         std::filesystem::remove(dir.file("other.txt"));
     }},
};

// t.tbl of five records exported to t.txt and kept as base.txt; then the
// writer changes record 2 and the user record 5 in t.txt.
void stale_setup(const TempDir& dir, const Writer& writer) {
    write_file(dir.file("t.tbl"), headed_table(12, five));
    ASSERT_EQ(run_text_lf(dir, {"export", "t.tbl", "-o", "t.txt"}).exit_code, 0);
    std::filesystem::copy_file(dir.file("t.txt"), dir.file("base.txt"));
    writer.write(dir, 2, "zwei");
    write_file(dir.file("t.txt"), replaced(read_file(dir.file("t.txt")), "\"five\"", "\"FIVE\""));
}

TEST(TextStale, AnImportAfterAnotherWritersChangeRefusesAndSaysWhatToDo) {
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        stale_setup(dir, writer);
        const std::string changed = headed_table(12, {"one", "zwei", "three", "four", "five"});
        ASSERT_EQ(read_file(dir.file("t.tbl")), changed);
        const auto r = run_text_lf(dir, {"import", "t.tbl", "t.txt"}, std::nullopt);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors,
                  "strbank-text: t.tbl: changed since t.txt was exported from it; not changed "
                  "(importing it would undo those changes: merge them with --base FILE, FILE the "
                  "text as exported, or export t.tbl again; --force writes t.txt over them, as "
                  "to restore a backup)\n");
        EXPECT_EQ(read_file(dir.file("t.tbl")), changed);
        // The dry run refuses as the import does.
        const auto dry = run_text_lf(dir, {"import", "--dry-run", "t.tbl", "t.txt"}, std::nullopt);
        EXPECT_EQ(dry.exit_code, 1);
        EXPECT_EQ(
            dry.errors,
            r.errors + "strbank-text: t.tbl: dry run: the import would fail; nothing written\n");
        EXPECT_EQ(files_in(dir), 3u) << "something was left beside the table";
    }
}

TEST(TextStale, BaseMergesRecordByRecordAndForceWritesOverTheChange) {
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        stale_setup(dir, writer);
        const auto merged =
            run_text_lf(dir, {"import", "--base", "base.txt", "t.tbl", "t.txt"}, std::nullopt);
        EXPECT_EQ(merged.exit_code, 0) << merged.errors;
        EXPECT_EQ(merged.errors, "");
        EXPECT_EQ(read_file(dir.file("t.tbl")),
                  headed_table(12, {"one", "zwei", "three", "four", "FIVE"}));
        // The same text over the merge, forced: record 2 as the text has it.
        const auto forced = run_text_lf(dir, {"import", "--force", "t.tbl", "t.txt"}, std::nullopt);
        EXPECT_EQ(forced.exit_code, 0) << forced.errors;
        EXPECT_EQ(read_file(dir.file("t.tbl")),
                  headed_table(12, {"one", "two", "three", "four", "FIVE"}));
    }
}

// --record-length is the text's change: the base is read as exported.
TEST(TextStale, BaseTakesANewRecordLengthFromTheText) {
    TempDir dir;
    stale_setup(dir, writers[0]);
    const auto r = run_text_lf(
        dir, {"import", "--base", "base.txt", "--record-length", "20", "t.tbl", "t.txt"},
        std::nullopt);
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")),
              headed_table(20, {"one", "zwei", "three", "four", "FIVE"}));
}

TEST(TextStale, ARecordBothChangedIsAConflictAndNothingIsWritten) {
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        stale_setup(dir, writer);
        writer.write(dir, 5, "cinq");
        const std::string before = read_file(dir.file("t.tbl"));
        for (const bool dry : {false, true}) {
            std::vector<std::string> args = {"import", "--base", "base.txt", "t.tbl", "t.txt"};
            if (dry)
                args.push_back("--dry-run");
            const auto r = run_text_lf(dir, args, std::nullopt);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.errors,
                      std::string("strbank-text: t.tbl: record 5 conflicts (changed differently on "
                                  "both sides): base \"five\", t.tbl \"cinq\", t.txt \"FIVE\"\n"
                                  "strbank-text: t.tbl: not changed (1 conflict between t.txt and "
                                  "the changes made to t.tbl since base.txt)\n") +
                          (dry ? "strbank-text: t.tbl: dry run: the import would fail; nothing "
                                 "written\n"
                               : ""));
            EXPECT_EQ(read_file(dir.file("t.tbl")), before);
        }
        EXPECT_EQ(files_in(dir), 3u);
    }
}

TEST(TextStale, WhatDoesNotUndoAnotherWritersChangeImportsAsBefore) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(12, five));
    // Standard output carries no base line: the diff driver's text and a pipe.
    const auto out = run_text_lf(dir, {"export", "t.tbl"});
    EXPECT_EQ(out.output.find("strbank-base"), std::string::npos) << out.output;
    const auto dash = run_text_lf(dir, {"export", "t.tbl", "-o", "-"});
    EXPECT_EQ(dash.output, out.output);
#ifndef _WIN32
    const auto pipe = strbank::test::run_shell(
        dir, "strbank-text export t.tbl | sed s/two/deux/ | strbank-text import t.tbl");
    EXPECT_EQ(pipe.exit_code, 0) << pipe.output;
#else
    EXPECT_EQ(run_text_lf(dir, {"import", "t.tbl"}, replaced(out.output, "two", "deux")).exit_code,
              0);
#endif
    EXPECT_EQ(read_file(dir.file("t.tbl")),
              headed_table(12, {"one", "deux", "three", "four", "five"}));

    // A file of an unchanged table imports; so does a text without the line,
    // as every text made before.
    ASSERT_EQ(run_text_lf(dir, {"export", "t.tbl", "-o", "t.txt"}).exit_code, 0);
    write_file(dir.file("t.txt"), replaced(read_file(dir.file("t.txt")), "one", "eins"));
    EXPECT_EQ(run_text_lf(dir, {"import", "t.tbl", "t.txt"}, std::nullopt).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("t.tbl")),
              headed_table(12, {"eins", "deux", "three", "four", "five"}));
    write_file(dir.file("old.txt"), "1 \"uno\"\n2 \"dos\"\n");
    EXPECT_EQ(run_text_lf(dir, {"import", "t.tbl", "old.txt"}, std::nullopt).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(12, {"uno", "dos"}));

    // A text of en.tbl made into de.tbl is another table's: not refused.
    write_file(dir.file("en.tbl"), headed_table(12, {"yes", "no"}));
    write_file(dir.file("de.tbl"), headed_table(12, {"ja", "nein", "vielleicht"}));
    ASSERT_EQ(run_text_lf(dir, {"export", "en.tbl", "-o", "en.txt"}).exit_code, 0);
    EXPECT_EQ(run_text_lf(dir, {"import", "de.tbl", "en.txt"}, std::nullopt).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("de.tbl")), read_file(dir.file("en.tbl")));
}

TEST(TextStale, ABackupOfTheSameNameNeedsForce) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("backup"));
    write_file(dir.file("backup/t.tbl"), headed_table(12, {"old"}));
    ASSERT_EQ(run_text_lf(dir, {"export", "backup/t.tbl", "-o", "t.txt"}).exit_code, 0);
    EXPECT_NE(read_file(dir.file("t.txt")).find("\n# strbank-base t.tbl "), std::string::npos);
    write_file(dir.file("t.tbl"), headed_table(12, {"new"}));
    const auto r = run_text_lf(dir, {"import", "t.tbl", "t.txt"}, std::nullopt);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.errors.find("--force writes t.txt over them, as to restore a backup"),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(12, {"new"}));
    EXPECT_EQ(run_text_lf(dir, {"import", "--force", "t.tbl", "t.txt"}, std::nullopt).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(12, {"old"}));
}

// A base that is not the text's own (the edited text itself, an older
// export) would undo the text's changes or the other writer's.
TEST(TextStale, ABaseOfAnotherVersionIsRefused) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(12, five));
    ASSERT_EQ(run_text_lf(dir, {"export", "t.tbl", "-o", "older.txt"}).exit_code, 0);
    ASSERT_EQ(run_text_lf(dir, {"set", "t.tbl", "1", "eins"}).exit_code, 0);
    ASSERT_EQ(run_text_lf(dir, {"export", "t.tbl", "-o", "t.txt"}).exit_code, 0);
    std::filesystem::copy_file(dir.file("t.txt"), dir.file("copy.txt"));
    write_file(dir.file("t.txt"), replaced(read_file(dir.file("t.txt")), "five", "FIVE"));
    ASSERT_EQ(run_text_lf(dir, {"set", "t.tbl", "2", "zwei"}).exit_code, 0);
    const std::string table = read_file(dir.file("t.tbl"));
    for (const char* base : {"older.txt", "copy.txt"}) {
        SCOPED_TRACE(base);
        if (std::string(base) == "copy.txt")
            write_file(dir.file(base), read_file(dir.file("t.txt")));  // the edited text
        const auto r = run_text_lf(dir, {"import", "--base", base, "t.tbl", "t.txt"}, std::nullopt);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors, std::string("strbank-text: ") + base +
                                ": is not the export t.txt was made from (t.txt's base line names "
                                "another version of t.tbl); t.tbl not changed\n");
        EXPECT_EQ(read_file(dir.file("t.tbl")), table);
    }
}

TEST(TextStale, OptionsThatCannotGoTogetherAreUsageErrors) {
    const std::vector<std::vector<std::string>> lines = {
        {"import", "--base", "b.txt", "--force", "t.tbl", "t.txt"},
        {"import", "--base", "t.txt", "t.tbl", "t.txt"},
        {"import", "--po", "--base", "b.txt", "t.tbl", "t.po"},
        {"import", "--po", "--force", "t.tbl", "t.po"},
        {"import", "--po", "--patch", "t.tbl", "t.po"},
        {"import", "--patch", "--layout", "plain", "t.tbl", "t.txt"},
        {"import", "--patch", "--record-length", "20", "t.tbl", "t.txt"},
        {"export", "--force", "t.tbl"},
    };
    for (const auto& args : lines) {
        TempDir dir;
        write_file(dir.file("t.tbl"), headed_table(12, five));
        write_file(dir.file("t.txt"), "1 \"a\"\n");
        const auto r = run_text_lf(dir, args, std::nullopt);
        EXPECT_EQ(r.exit_code, 2) << args[1] << " " << args[2] << ": " << r.errors;
        EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(12, five));
    }
}

TEST(TextPatch, ChangesOnlyTheRecordsItNamesAndAppendsAsSetDoes) {
    TempDir dir;
    // Bytes after a terminator and a record without one stay as they are.
    const std::string table = headed_table(6, {std::string("ab\0cd", 5), "two", "sixsix", "four"});
    write_file(dir.file("t.tbl"), table);
    const auto dry = run_text_lf(dir, {"import", "--patch", "--dry-run", "t.tbl"},
                                 "# a comment\n2 \"deux\"\n7 \"sept\"\n");
    EXPECT_EQ(dry.exit_code, 0) << dry.errors;
    EXPECT_EQ(dry.errors,
              "strbank-text: t.tbl: dry run: the import would change 4 of 7 records (3 added)\n");
    EXPECT_EQ(read_file(dir.file("t.tbl")), table);
    const auto r =
        run_text_lf(dir, {"import", "--patch", "t.tbl"}, "# a comment\n2 \"deux\"\n7 \"sept\"\n");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(6, {std::string("ab\0cd", 5), "deux",
                                                             "sixsix", "four", "", "", "sept"}));
}

TEST(TextPatch, RefusesWhatChangesTheShapeAndWritesAllOrNothing) {
    const std::string table = headed_table(6, {"one", "two"});
    const struct {
        const char* name;
        std::string input;
        std::string error;       // the last line on standard error
        std::string bytes = {};  // the table's, when not table
    } cases[] = {
        {"a first line", "strbank-text 1 records=2\n1 \"a\"\n",
         "strbank-text: t.tbl: not changed (1 problem in standard input)\n"},
        {"a partial record", "1 \"a\"\npartial \"x\"\n",
         "strbank-text: t.tbl: not changed (1 problem in standard input)\n"},
        {"one text too long", "1 \"a\"\n2 \"too long\"\n",
         "strbank-text: t.tbl: not changed (1 problem in standard input)\n"},
        {"numbers that fall", "2 \"b\"\n1 \"a\"\n",
         "strbank-text: t.tbl: not changed (1 problem in standard input)\n"},
        {"an empty text", "", "strbank-text: standard input: empty text; t.tbl not changed\n"},
        {"after a partial record", "4 \"d\"\n",
         "strbank-text: t.tbl: has a partial last record; --patch adds no record after it "
         "(record 4); not changed\n",
         table + "pp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string bytes = c.bytes.empty() ? table : c.bytes;
        write_file(dir.file("t.tbl"), bytes);
        const auto r = run_text_lf(dir, {"import", "--patch", "t.tbl"}, c.input);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.errors.ends_with(c.error)) << r.errors;
        EXPECT_EQ(read_file(dir.file("t.tbl")), bytes);
        EXPECT_EQ(files_in(dir), 1u);
    }
    // A patch makes no table: it has no shape to give one.
    TempDir dir;
    const auto r = run_text_lf(dir, {"import", "--patch", "t.tbl"}, "1 \"a\"\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.errors,
              "strbank-text: t.tbl: no such table; --patch changes the records of a table that "
              "exists\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.tbl")));
}

TEST(TextPatch, WithBaseARecordAnotherWriterChangedIsAConflict) {
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        TempDir dir;
        write_file(dir.file("t.tbl"), headed_table(12, five));
        ASSERT_EQ(run_text_lf(dir, {"export", "t.tbl", "-o", "base.txt"}).exit_code, 0);
        writer.write(dir, 2, "zwei");
        const std::string changed = read_file(dir.file("t.tbl"));
        const auto conflict =
            run_text_lf(dir, {"import", "--patch", "--base", "base.txt", "t.tbl"}, "2 \"deux\"\n");
        EXPECT_EQ(conflict.exit_code, 1);
        EXPECT_NE(conflict.errors.find("record 2 conflicts (changed differently on both sides): "
                                       "base \"two\", t.tbl \"zwei\", standard input \"deux\""),
                  std::string::npos)
            << conflict.errors;
        EXPECT_EQ(read_file(dir.file("t.tbl")), changed);
        const auto clean =
            run_text_lf(dir, {"import", "--patch", "--base", "base.txt", "t.tbl"}, "3 \"drei\"\n");
        EXPECT_EQ(clean.exit_code, 0) << clean.errors;
        EXPECT_EQ(read_file(dir.file("t.tbl")),
                  headed_table(12, {"one", "zwei", "drei", "four", "five"}));
    }
}

}  // namespace
