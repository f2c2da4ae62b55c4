// strbank-text refusing what would lose or hide records: an empty text, a
// NUL inside a text, the table as its own output, and an output file that is
// not a plain file of its own; and the messages that say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/cli_case.h"
#include "support/dry_run.h"
#include "support/shell.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/second_user.h"
#endif

namespace {

using strbank::test::headed_table;
using strbank::test::lines;
using strbank::test::read_file;
using strbank::test::record;
using strbank::test::run_import;
using strbank::test::run_shell;
using strbank::test::run_text;
using strbank::test::TempDir;
using strbank::test::write_file;

const std::string two = headed_table(8, {"one", "two"});

struct ImportCase {
    const char* name;
    std::string input;
    int exit_code;
    std::string errors;                     // without the line ends made real
    std::optional<std::string> after = {};  // the table afterwards; nullopt: as before
    std::vector<std::string> options = {};
};

TEST(TextImportRefuses, WhatWouldLoseOrHideBytesAndTakesWhatIsMeant) {
    const std::string refused = "strbank-text: t.tbl: not changed (1 problem in standard input)\n";
    const std::vector<ImportCase> cases = {
        // What "export | sed 's/typo' | import" leaves when sed fails.
        {"no line at all", "", 1, "strbank-text: standard input: empty text; t.tbl not changed\n"},
        {"a byte-order mark alone", "\xEF\xBB\xBF", 1,
         "strbank-text: standard input: empty text; t.tbl not changed\n"},
        {"blank lines alone", "\r\n\n \t\n", 1,
         "strbank-text: standard input: empty text; t.tbl not changed\n"},
        {"an empty table asked for", "strbank-text 1 records=0\n", 0, "", headed_table(8, {})},
        {"a byte-order mark before the first line",
         "\xEF\xBB\xBFstrbank-text 1 layout=headed record-length=8 records=1\n1 \"uno\"\n", 0, "",
         headed_table(8, {"uno"})},
        {"a NUL escape inside the text", "1 \"Open\\0 secret\"\n", 1,
         "strbank-text: standard input:1:8: a NUL ends the text here; bytes after the terminator "
         "are written as a second quoted text\n" +
             refused},
        {"an empty hex escape", "2 \"ab\\xzz\"\n", 1,
         "strbank-text: standard input:1:6: a NUL ends the text here; bytes after the terminator "
         "are written as a second quoted text\n" +
             refused},
        {"a NUL in an unterminated text", "1 \"abc\\x00efgh\" unterminated\n", 1,
         "strbank-text: standard input:1:7: a NUL ends the text here; bytes after the terminator "
         "are written as a second quoted text\n" +
             refused},
        {"the bytes after the terminator where they belong", "1 \"Op\" \"\\x00sec\"\n", 0, "",
         headed_table(8, {std::string("Op\0\0sec", 7)})},
        {"unterminated but shorter than the record", "1 \"abc\" unterminated\n", 1,
         "strbank-text: standard input:1: the text of record 1 is 3 bytes, so the record has a "
         "terminator; only a text of all 8 bytes is \"unterminated\"\n" +
             refused},
        {"unterminated of the record's length", "1 \"abcdefgh\" unterminated\n", 0, "",
         std::string("\xff\xff\x08"
                     "abcdefgh",
                     11)},
        {"a field given twice", "strbank-text 1 records=1 records=3\n", 1,
         "strbank-text: standard input:1:26: the field \"records\" is given twice in the first "
         "line\n" +
             refused},
        {"a record number of more than ten digits", "123456789012 \"x\"\n", 1,
         "strbank-text: standard input:1: record number 123456789012 is out of range (1 to "
         "32768)\n" +
             refused},
        {"a record number of many digits", std::string(30, '9') + " \"x\"\n", 1,
         "strbank-text: standard input:1: record number of 30 digits is out of range (1 to "
         "32768)\n" +
             refused},
        {"a plain table whose record 1 starts with FF FF",
         "1 \"\\xff\\xffab\"\n",
         1,
         "strbank-text: standard input:1: record 1 of a plain table cannot start with the bytes "
         "FF FF: the table would be read as a headed one\n" +
             refused,
         std::nullopt,
         {"--layout", "plain"}},
        {"a plain table of a partial record that starts with FF FF",
         "partial \"\\xff\\xffab\"\n",
         1,
         "strbank-text: standard input:1: a plain table cannot start with the bytes FF FF: the "
         "table would be read as a headed one\n" +
             refused,
         std::nullopt,
         {"--layout", "plain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("t.tbl"), two);
        std::vector<std::string> args = {"import", "t.tbl"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run_import(dir, args, c.input);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.errors, lines(c.errors));
        EXPECT_EQ(read_file(dir.file("t.tbl")), c.after.value_or(two));
    }
}

TEST(TextImportRefuses, AnEmptyFileAndLeavesANewTableUncreated) {
    TempDir dir;
    write_file(dir.file("empty.txt"), "");
    const auto r = run_import(dir, {"import", "new.tbl", "empty.txt"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.errors, lines("strbank-text: empty.txt: empty text; new.tbl not changed\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.tbl")));
}

// Plain or as a PO template (which could not rebuild it), the table is no
// output of its own export; also through a symbolic or a hard link to it.
void expect_output_refused(const TempDir& dir, const std::string& output) {
    for (const bool po : {false, true}) {
        SCOPED_TRACE(output + (po ? " --po" : ""));
        std::vector<std::string> args = {"export", "t.tbl", "-o", output};
        if (po)
            args.push_back("--po");
        const auto r = run_text(dir, args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors,
                  lines("strbank-text: " + output + ": is the table itself; not written\n"));
        EXPECT_EQ(read_file(dir.file("t.tbl")), two);
    }
}

TEST(TextExportRefuses, AnOutputThatIsTheTable) {
    TempDir dir;
    write_file(dir.file("t.tbl"), two);
    expect_output_refused(dir, "./t.tbl");
    expect_output_refused(dir, "t.tbl");
#ifndef _WIN32
    std::filesystem::create_symlink("t.tbl", dir.file("soft.tbl"));
    expect_output_refused(dir, "soft.tbl");
    std::filesystem::create_hard_link(dir.file("t.tbl"), dir.file("hard.tbl"));
    expect_output_refused(dir, "hard.tbl");
#endif
}

#ifndef _WIN32

unsigned mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(TextImportRefuses, TheEmptyOutputOfAFailedCommandBeforeThePipe) {
    TempDir dir;
    write_file(dir.file("t.tbl"), two);
    const auto r =
        run_shell(dir, "strbank-text export t.tbl | sed 's/typo' | strbank-text import t.tbl");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("strbank-text: standard input: empty text; t.tbl not changed\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(read_file(dir.file("t.tbl")), two);
}

// What a full disk during "export > file", a killed export or a sed that
// deleted a line leaves: the first line still counts every record, so the
// text is refused instead of blanking the records it lacks.
TEST(TextImportRefuses, ATextCutShortOrMissingALine) {
    const std::string five = headed_table(8, {"one", "two", "three", "four", "five"});
    const std::string refused = "strbank-text: t.tbl: not changed (1 problem in standard input)\n";
    const struct {
        const char* command;
        std::string output;
    } cases[] = {
        {"(strbank-text export t.tbl | head -3) | strbank-text import t.tbl",
         "strbank-text: standard input:3: no line for records 3 to 5: the text ends after record "
         "2, but its first line says records=5 (cut short? to drop records at the end, lower "
         "records= as well)\n" +
             refused},
        {"strbank-text export t.tbl > t.txt && head -n 5 t.txt | strbank-text import t.tbl",
         "strbank-text: standard input:5: no line for record 5: the text ends after record 4, but "
         "its first line says records=5 (cut short? to drop records at the end, lower records= "
         "as well)\n" +
             refused},
        {"strbank-text export t.tbl | sed /three/d | strbank-text import t.tbl",
         "strbank-text: standard input:4: no line for record 3, but the first line says "
         "records=5: every record from 1 to 5 needs its line\n" +
             refused},
        {"strbank-text export t.tbl | sed -e 2d -e 4,5d | strbank-text import t.tbl",
         "strbank-text: standard input:2: no line for record 1, but the first line says "
         "records=5: every record from 1 to 5 needs its line\n"
         "strbank-text: standard input:3: no line for records 3 and 4, but the first line says "
         "records=5: every record from 1 to 5 needs its line\n"
         "strbank-text: t.tbl: not changed (2 problems in standard input)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TempDir dir;
        write_file(dir.file("t.tbl"), five);
        const auto dry = run_shell(dir, strbank::test::dry_run_command(c.command));
        EXPECT_EQ(dry.exit_code, 1);
        EXPECT_EQ(dry.output, c.output +
                                  "strbank-text: t.tbl: dry run: the import would fail; "
                                  "nothing written\n");
        const auto r = run_shell(dir, c.command);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(read_file(dir.file("t.tbl")), five);
    }
    // Records dropped on purpose: their lines deleted and the count lowered.
    TempDir dir;
    write_file(dir.file("t.tbl"), five);
    const auto dropped = run_shell(
        dir,
        "strbank-text export t.tbl | sed -e '/four/d' -e '/five/d' -e s/records=5/records=3/ "
        "| strbank-text import t.tbl");
    EXPECT_EQ(dropped.exit_code, 0) << dropped.output;
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(8, {"one", "two", "three"}));
}

TEST(TextExportRefuses, StandardOutputThatIsTheTable) {
    TempDir dir;
    write_file(dir.file("t.tbl"), two);
    for (const char* command :
         {"strbank-text export t.tbl >> t.tbl", "strbank-text export t.tbl -o - >> t.tbl",
          "ln -s t.tbl l.tbl && strbank-text export l.tbl 1<> t.tbl"}) {
        SCOPED_TRACE(command);
        const auto r = run_shell(dir, command);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.output.find("standard output: is the table"), std::string::npos) << r.output;
        EXPECT_EQ(read_file(dir.file("t.tbl")), two);
    }
}

TEST(TextExportOutput, ReplacesALinksTargetKeepingItsMode) {
    TempDir dir;
    write_file(dir.file("t.tbl"), two);
    const std::string expected = run_text(dir, {"export", "t.tbl"}).output;
    write_file(dir.file("secret.txt"), "old\n");
    ASSERT_EQ(::chmod(dir.file("secret.txt").c_str(), 0600), 0);
    std::filesystem::create_symlink("secret.txt", dir.file("link.txt"));
    ASSERT_EQ(run_text(dir, {"export", "t.tbl", "-o", "link.txt"}).exit_code, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
    EXPECT_EQ(strbank::test::without_base_line(read_file(dir.file("secret.txt"))), expected);
    EXPECT_EQ(mode_of(dir.file("secret.txt")), 0600u);
    // A link to a name not yet there makes the file it names.
    std::filesystem::create_symlink("later.txt", dir.file("dangling.txt"));
    ASSERT_EQ(run_text(dir, {"export", "t.tbl", "-o", "dangling.txt"}).exit_code, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling.txt")));
    EXPECT_EQ(strbank::test::without_base_line(read_file(dir.file("later.txt"))), expected);
    // Nothing is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);
}

TEST(TextExportOutput, RefusesAFileWithOtherHardLinks) {
    TempDir dir;
    write_file(dir.file("t.tbl"), two);
    write_file(dir.file("a.txt"), "old\n");
    std::filesystem::create_hard_link(dir.file("a.txt"), dir.file("b.txt"));
    const auto r = run_text(dir, {"export", "t.tbl", "-o", "a.txt"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.errors.find("a.txt: has 2 hard links; not written"), std::string::npos) << r.errors;
    EXPECT_EQ(read_file(dir.file("a.txt")), "old\n");
    EXPECT_EQ(std::filesystem::hard_link_count(dir.file("b.txt")), 2u);
}

TEST(TextExportOutput, AFileInADirectoryThatTakesNoNewFileIsLeftWhole) {
    // Root writes in any directory: as root, the second user exports into its own.
    const bool root = ::geteuid() == 0;
    if (root) {
        if (const std::string why = strbank::test::second_user_missing(); !why.empty())
            GTEST_SKIP() << why;
    }
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    write_file(dir.file("t.tbl"), two);
    ASSERT_EQ(::chmod(dir.file("t.tbl").c_str(), 0644), 0);
    std::filesystem::create_directory(dir.file("ro"));
    write_file(dir.file("ro/out.txt"), "old\n");
    if (root) {
        strbank::test::give_to_second_user(dir.file("ro"));
        strbank::test::give_to_second_user(dir.file("ro/out.txt"));
    }
    ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0555), 0);
    const std::vector<std::string> args = {"export", "t.tbl", "-o", "ro/out.txt"};
    strbank::test::TextRun r;
    if (root) {
        auto [ran, errors] = strbank::test::run_as_second_user(STRBANK_TEXT_EXE, args,
                                                               std::string(), dir.path().string());
        r = {ran.exit_code, std::move(ran.output), std::move(errors)};
    } else {
        r = run_text(dir, args);
    }
    ::chmod(dir.file("ro").c_str(), 0755);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.errors.find("ro/out.txt: its directory takes no new file"), std::string::npos)
        << r.errors;
    EXPECT_EQ(read_file(dir.file("ro/out.txt")), "old\n");
}

TEST(TextExportOutput, WritesIntoWhatIsNotAPlainFile) {
    TempDir dir;
    write_file(dir.file("t.tbl"), two);
    const std::string expected = run_text(dir, {"export", "t.tbl"}).output;
    // A FIFO gets the text and stays a FIFO.
    const auto fifo =
        run_shell(dir,
                  "mkfifo f && { cat f > got & } && strbank-text export t.tbl -o f && "
                  "wait && test -p f");
    EXPECT_EQ(fifo.exit_code, 0) << fifo.output;
    EXPECT_EQ(strbank::test::without_base_line(read_file(dir.file("got"))), expected);
    // /dev/stdout appends where standard output appends.
    const auto out = run_shell(dir,
                               "strbank-text export t.tbl -o /dev/stdout >> both && "
                               "strbank-text export t.tbl -o /dev/stdout >> both");
    EXPECT_EQ(out.exit_code, 0) << out.output;
    EXPECT_EQ(read_file(dir.file("both")), expected + expected);
    // A device stays the device. As root, a null device of the test's own,
    // so a program that replaced it would not replace the system's.
    std::string device = "/dev/null";
    if (::geteuid() == 0) {
        device = dir.file("null");
        if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            GTEST_SKIP() << "no device can be made here for the last part";
    }
    EXPECT_EQ(run_text(dir, {"export", "t.tbl", "-o", device}).exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(TextMessages, ALoopOfLinksIsCalledSo) {
    TempDir dir;
    std::filesystem::create_symlink("b.tbl", dir.file("a.tbl"));
    std::filesystem::create_symlink("a.tbl", dir.file("b.tbl"));
    write_file(dir.file("t.po"), "msgctxt \"1\"\nmsgid \"x\"\nmsgstr \"y\"\n");
    write_file(dir.file("t.tbl"), headed_table(4, {"x"}));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"export", "a.tbl"},
             {"info", "a.tbl"},
             {"import", "a.tbl"},
             {"import", "--po", "a.tbl", "t.po"},
             {"get", "a.tbl", "1"},
             {"set", "a.tbl", "1", "x"},
             {"edit", "a.tbl"},
             {"convert", "--from", "CP437", "--to", "CP850", "a.tbl"},
             {"convert", "--from", "CP437", "--to", "CP850", "t.tbl", "-o", "a.tbl"},
             {"resolve", "t.tbl", "t.tbl", "t.tbl", "a.tbl"}}) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const auto r = run_text(dir, args, "1 \"x\"\n");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors, "strbank-text: a.tbl: Too many levels of symbolic links\n");
    }
    // merge's own failure status is 2 (1 says it wrote a table with conflicts).
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"merge", "t.tbl", "a.tbl", "t.tbl"}, {"merge", "a.tbl", "t.tbl", "t.tbl"}}) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        const auto r = run_text(dir, args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.errors, "strbank-text: a.tbl: Too many levels of symbolic links\n");
    }
}

// What keeps a table from being opened is named as it is: only a table held
// through every retry is "busy".
TEST(TextMessages, ATableThatCannotBeOpenedIsNamedWithItsReason) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.tbl").c_str(), 0666), 0);
    std::filesystem::create_directory(dir.file("sub.tbl"));
    struct Case {
        std::string table;
        std::string reason;
    };
    for (const Case& c :
         {Case{"fifo.tbl", "not a regular file"}, Case{"sub.tbl", "Is a directory"}}) {
        for (const char* command : {"export", "info"}) {
            SCOPED_TRACE(c.table + " " + command);
            const auto r = run_text(dir, {command, c.table});
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.errors.find(c.reason), std::string::npos) << r.errors;
            EXPECT_EQ(r.errors.find("holds the table"), std::string::npos) << r.errors;
        }
    }
}

TEST(TextMessages, AThresholdIsComparedAndShownExactly) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(20, {"File", "Edit", "View"}));
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    for (const auto& [n, from, to] : std::vector<std::tuple<int, std::string, std::string>>{
             {1, "File", "Datei"}, {2, "Edit", "Bearbeiten"}, {3, "View", ""}})
        po += "\nmsgctxt \"" + std::to_string(n) + "\"\nmsgid \"" + from + "\"\nmsgstr \"" + to +
              "\"\n";
    write_file(dir.file("t.po"), po);
    const auto r = run_text(dir, {"import", "--po", "t.tbl", "t.po", "--threshold", "67"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.errors.find("not changed (66.7% translated, less than the threshold of 67%)"),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(run_text(dir, {"import", "--po", "t.tbl", "t.po", "--threshold", "66"}).exit_code, 0);
}

TEST(TextMessages, APoFileInAnotherCharsetIsToldOnce) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(20, {"caf\xe9"}));
    write_file(dir.file("l1.po"),
               "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
               "msgctxt \"1\"\nmsgid \"caf\xe9\"\nmsgstr \"x\xe9\"\n");
    const auto r = run_text(dir, {"import", "--po", "t.tbl", "l1.po"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.errors,
              "strbank-text: l1.po:2: the file is in ISO-8859-1; only UTF-8 is read (convert it "
              "with msgconv --to-code=UTF-8)\n"
              "strbank-text: t.tbl: not changed (1 problem in l1.po)\n");
}

// Runs edit with an editor script that also records the mode of its file.
strbank::test::RunResult edit(const TempDir& dir, const std::string& script,
                              const std::string& options = "") {
    write_file(dir.file("ed.sh"), "stat -c %a \"$1\" >> modes\n" + script);
    return run_shell(dir, "VISUAL= EDITOR='sh ed.sh' strbank-text edit t.tbl " + options,
                     std::nullopt);
}

TEST(TextEdit, AnEmptiedFileAbandonsTheEdit) {
    for (const char* script : {": > \"$1\"\n", "printf '\\n\\n' > \"$1\"\n"}) {
        SCOPED_TRACE(script);
        TempDir dir;
        write_file(dir.file("t.tbl"), two);
        const auto r = edit(dir, script);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.output, "strbank-text: t.tbl: the edited text is empty; not changed\n");
        EXPECT_EQ(read_file(dir.file("t.tbl")), two);
    }
}

TEST(TextEdit, TheFileIsTheOwnersAloneAlsoWhenKept) {
    TempDir dir;
    write_file(dir.file("t.tbl"), two);
    const auto r = edit(dir, "echo nonsense >> \"$1\"\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(dir.file("modes")), "600\n");
    const auto at = r.output.find("the edited text is kept in ");
    ASSERT_NE(at, std::string::npos) << r.output;
    const std::string kept = r.output.substr(at + 27, r.output.find('\n', at) - at - 27);
    EXPECT_EQ(mode_of(kept), 0600u);
    // Once: without a terminal nobody was asked, and the problem is told once.
    EXPECT_EQ(r.output.find("expected a record number"),
              r.output.rfind("expected a record number"));
    std::filesystem::remove(kept);
}

TEST(TextEdit, ALayoutAskedForIsWrittenWhenTheTextIsUnchanged) {
    TempDir dir;
    write_file(dir.file("t.tbl"), two);
    const auto longer = edit(dir, "", "--record-length 20");
    EXPECT_EQ(longer.exit_code, 0) << longer.output;
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(20, {"one", "two"}));
    const auto plain = edit(dir, "", "--layout plain");
    EXPECT_EQ(plain.exit_code, 0) << plain.output;
    EXPECT_EQ(read_file(dir.file("t.tbl")), record(161, "one") + record(161, "two"));
    // Without one, still nothing to do.
    const auto same = edit(dir, "");
    EXPECT_EQ(same.exit_code, 0);
    EXPECT_EQ(same.output, "strbank-text: t.tbl: no changes\n");
}

TEST(TextEdit, OnATerminalAProblemIsToldOnceWhenNotEditedAgain) {
    if (run_shell(TempDir(), "command -v script").exit_code != 0)
        GTEST_SKIP() << "script(1) is not installed";
    TempDir dir;
    write_file(dir.file("t.tbl"), two);
    write_file(dir.file("ed.sh"), "echo nonsense >> \"$1\"\n");
    const auto r = run_shell(
        dir, "script -qec \"VISUAL= EDITOR='sh ed.sh' strbank-text edit t.tbl\" /dev/null", "n\n");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    const auto first = r.output.find("expected a record number");
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(first, r.output.rfind("expected a record number")) << r.output;
    EXPECT_NE(r.output.find("not changed (1 problem in "), std::string::npos) << r.output;
    const auto at = r.output.find("the edited text is kept in ");
    ASSERT_NE(at, std::string::npos) << r.output;
    std::filesystem::remove(r.output.substr(at + 27, r.output.find_first_of("\r\n", at) - at - 27));
}

// The setting docs/git.md gives, word for word, with a table whose name
// begins with a dash.
TEST(TextGit, TheGuidesTextconvTakesANameThatBeginsWithADash) {
    if (run_shell(TempDir(), "command -v git").exit_code != 0)
        GTEST_SKIP() << "git is not installed";
    const std::string guide = read_file(
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "docs" / "git.md").string());
    const std::string key = "git config diff.strbank.textconv ";
    const auto at = guide.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string setting = guide.substr(at, guide.find('\n', at) - at);
    TempDir dir;
    write_file(dir.file("-menu.tbl"), headed_table(100, {"Open", "Save"}));
    const auto setup = run_shell(dir,
                                 "git init -q . && git config user.email t@example.org && "
                                 "git config user.name T && " +
                                     setting +
                                     " && echo '*.tbl diff=strbank' > .gitattributes && "
                                     "git add . && git commit -qm tables && "
                                     "printf 'Quit\\ny\\n' | strbank ./-menu.tbl -M1 >/dev/null");
    ASSERT_EQ(setup.exit_code, 0) << setup.output;
    const auto diff = run_shell(dir, "git diff --no-color -U0 -- -menu.tbl | grep '^[-+][^-+]'");
    EXPECT_EQ(diff.output, "-1 \"Open\"\n+1 \"Quit\"\n");
}

#endif

}  // namespace
