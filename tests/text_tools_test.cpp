// strbank-text with the tools it works beside: its messages as a script sees
// them, real iconv, real git with a textconv driver, and an editor.
// POSIX only: these run through /bin/sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_case.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run_shell;
using strbank::test::run_text;
using strbank::test::shell_quoted;
using strbank::test::TempDir;
using strbank::test::write_file;

// One run must report all four problems, so the import has to go on reading after a bad line, and
// the table is refused as a whole.
TEST(TextMessages, NameTheFileAndLineOfEveryProblem) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(4, {"abc"}));
    write_file(dir.file("t.txt"),
               "1 \"abcd\"\nnonsense\n3 \"a\"\n2 \"b\"\n4 \"\xc3\xa9\xe2\x82\xac\"\n");
    const auto r = run_shell(dir, "strbank-text import t.tbl t.txt --code-page CP437");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output,
              "strbank-text: t.txt:1: the text of record 1 is 4 bytes, more than the 3 a record of "
              "4 bytes holds "
              "with its terminator\n"
              "strbank-text: t.txt:2: expected a record number, a space and a quoted text\n"
              "strbank-text: t.txt:4: record number 2 comes after 3: numbers must rise\n"
              "strbank-text: t.txt:5:6: character U+20AC does not fit in CP437\n"
              "strbank-text: t.tbl: not changed (4 problems in t.txt)\n");
    // A wrong command line exits with 2, which lets a script tell it from the 1 of refused data.
    const auto usage = run_shell(dir, "strbank-text import --bogus t.tbl");
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_EQ(usage.output,
              "strbank-text: unknown option '--bogus'\nTry 'strbank-text --help' for more "
              "information.\n");
}

// The bytes from 0xA0 up that glibc defines and Windows does not, or
// otherwise.
bool platform_hole(const std::string& page, int b) {
    if (page == "KOI8-U")
        return b == 0xAE || b == 0xBE;
    if (page == "ISO-8859-7")
        return b == 0xA1 || b == 0xA2 || b == 0xA4 || b == 0xA5 || b == 0xAA;
    if (page == "ISO-8859-8")
        return b == 0xAF || b == 0xFD || b == 0xFE;
    return false;
}

// Every byte a code page defines, exported as the character iconv gives for
// it, and imported back from iconv's UTF-8.
TEST(TextCodePages, GiveTheSameCharactersAsIconv) {
    const auto list = run_text({"--list-code-pages"});
    std::vector<std::string> pages;
    for (std::size_t at = 0, end; (end = list.output.find('\n', at)) != std::string::npos;
         at = end + 1)
        pages.push_back(list.output.substr(at, end - at));
    ASSERT_EQ(pages.size(), 43u);
    // UTF-8 has no character of one byte from 0x80 up; text_utf8_test
    // compares its conversions with iconv.
    ASSERT_EQ(pages.back(), "UTF-8");
    pages.pop_back();
    for (const auto& page : pages) {
        SCOPED_TRACE(page);
        TempDir dir;
        // Record 1 holds the printable bytes from 0xA0 up that iconv converts,
        // each on its own: a whole text through CP1258 would compose accents.
        const auto each = run_shell(
            dir, "for b in $(seq 160 255); do printf \"\\\\$(printf %o $b)\" | iconv -f " + page +
                     " -t UTF-8 2>/dev/null || printf -; echo; done");
        std::string bytes, expected;
        int b = 0xA0;
        for (std::size_t at = 0, end; (end = each.output.find('\n', at)) != std::string::npos;
             at = end + 1, ++b) {
            const std::string character = each.output.substr(at, end - at);
            // Holes, private-use fillers and the bytes Windows reads otherwise
            // (src/codepage/code_page.cpp) stay escaped.
            if (character == "-" || character.starts_with("\xee") ||
                character.starts_with("\xef\xa3") || platform_hole(page, b))
                continue;
            bytes += static_cast<char>(b);
            expected += character;
        }
        ASSERT_EQ(b, 0x100);
        ASSERT_FALSE(bytes.empty());
        write_file(dir.file("t.tbl"), headed_table(255, {bytes}));
        const auto exported =
            run_shell(dir, "strbank-text export t.tbl --code-page " + page + " | sed -n 2p");
        EXPECT_EQ(exported.output, "1 \"" + expected + "\"\n");
        const auto back = run_shell(dir, "strbank-text import n.tbl --code-page " + page,
                                    "1 \"" + expected + "\"\n");
        EXPECT_EQ(back.exit_code, 0) << back.output;
        EXPECT_EQ(read_file(dir.file("n.tbl")), headed_table(100, {bytes}));
    }
}

TEST(TextGit, DiffShowsTheOldAndTheNewLineOfAChangedRecord) {
    TempDir dir;
    write_file(dir.file("colors.tbl"), headed_table(100, {"red", "green", "blue"}));
    // Git appends a file's path to the textconv command, and the "--" keeps that path from being
    // read as an option. The tables are committed before strbank changes record 2, where "teal"
    // answers the prompt for the new text and "y" confirms it.
    const auto setup = run_shell(
        dir,
        "git init -q . && git config user.email t@example.org && git config user.name T && "
        "git config diff.strbank.textconv 'strbank-text export --' && "
        "echo '*.tbl diff=strbank' > .gitattributes && "
        "git add . && git commit -qm tables && "
        "printf 'teal\\ny\\n' | strbank colors.tbl -M2 >/dev/null");
    ASSERT_EQ(setup.exit_code, 0) << setup.output;
    // With no context lines, the grep leaves just the changed records: its second bracket drops
    // the "---" and "+++" file headers.
    const auto diff = run_shell(dir, "git diff --no-color -U0 colors.tbl | grep '^[-+][^-+]'");
    EXPECT_EQ(diff.output, "-2 \"green\"\n+2 \"teal\"\n");
    const auto log =
        run_shell(dir, "git commit -qam teal && git log -p --no-color -1 | grep -c '^+2 \"teal\"'");
    EXPECT_EQ(log.output, "1\n");
}

struct EditCase {
    const char* name;
    std::string editor;  // run as $EDITOR on the text's file
    int exit_code;
    std::string after;
    bool keeps_text;  // the message names a kept file
};

TEST(TextEdit, ImportsWhatTheEditorLeavesAndKeepsWorkThatCannotBeImported) {
    const std::string before = headed_table(8, {"one", "two"});
    const EditCase cases[] = {
        {.name = "changed",
         .editor = "sed -i 's/two/deux/'",
         .exit_code = 0,
         .after = headed_table(8, {"one", "deux"}),
         .keeps_text = false},
        {.name = "unchanged",
         .editor = "true",
         .exit_code = 0,
         .after = before,
         .keeps_text = false},
        {.name = "comment only",
         .editor = "sed -i '1a# note'",
         .exit_code = 0,
         .after = before,
         .keeps_text = false},
        {.name = "editor fails",
         .editor = "false",
         .exit_code = 1,
         .after = before,
         .keeps_text = false},
        {.name = "problems without a terminal",
         .editor = "sed -i 's/two/far too long/'",
         .exit_code = 1,
         .after = before,
         .keeps_text = true},
        // Another program's change to another record is kept, the edit
        // applied over it.
        {.name = "another record changed meanwhile",
         .editor =
             "sh -c 'printf \"2\\\\ny\\\\n\" | strbank t.tbl -M1 >/dev/null; sed -i s/two/deux/ "
             "\"$0\"'",
         .exit_code = 0,
         .after = headed_table(8, {"2", "deux"}),
         .keeps_text = false},
        {.name = "a record appended meanwhile",
         .editor = "sh -c 'strbank-text set t.tbl 3 drei; sed -i s/two/deux/ \"$0\"'",
         .exit_code = 0,
         .after = headed_table(8, {"one", "deux", "drei"}),
         .keeps_text = false},
        // The editor's text records the table it was made from, so that a
        // kept text imported later cannot undo another writer's change.
        {.name = "the text carries the base line",
         .editor = "sh -c 'sed -n 2p \"$0\" | grep -q \"^# strbank-base t.tbl [0-9a-f]*$\" && "
                   "sed -i s/two/deux/ \"$0\"'",
         .exit_code = 0,
         .after = headed_table(8, {"one", "deux"}),
         .keeps_text = false},
        {.name = "the same record changed meanwhile to another text",
         .editor =
             "sh -c 'printf \"2\\\\ny\\\\n\" | strbank t.tbl -M2 >/dev/null; sed -i s/two/deux/ "
             "\"$0\"'",
         .exit_code = 1,
         .after = headed_table(8, {"one", "2"}),
         .keeps_text = true},
        {.name = "the same record changed meanwhile to the same text",
         .editor = "sh -c 'strbank-text set t.tbl 2 deux; sed -i s/two/deux/ \"$0\"'",
         .exit_code = 0,
         .after = headed_table(8, {"one", "deux"}),
         .keeps_text = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("t.tbl"), before);
        const auto r =
            run_shell(dir, "VISUAL= EDITOR=" + shell_quoted(c.editor) + " strbank-text edit t.tbl",
                      std::nullopt);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        EXPECT_EQ(read_file(dir.file("t.tbl")), c.after);
        const auto at = r.output.find("the edited text is kept in ");
        EXPECT_EQ(at != std::string::npos, c.keeps_text) << r.output;
        if (at != std::string::npos) {
            const std::string kept = r.output.substr(at + 27, r.output.find('\n', at) - at - 27);
            EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
            std::filesystem::remove(kept);
        }
    }
}

TEST(TextEdit, AConflictNamesTheRecordWithItsThreeTextsAndKeepsTheEdit) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(8, {"one", "two"}));
    const auto r = run_shell(dir,
                             "VISUAL= EDITOR=\"sh -c 'strbank-text set t.tbl 2 zwei; sed -i "
                             "s/two/deux/ \\\"\\$0\\\"'\" strbank-text edit t.tbl",
                             std::nullopt);
    EXPECT_EQ(r.exit_code, 1);
    const std::string conflict =
        "strbank-text: t.tbl: record 2 conflicts (changed differently on both sides): base "
        "\"two\", t.tbl \"zwei\", the edited text \"deux\"\n"
        "strbank-text: t.tbl changed while it was edited; not changed; the edited text is kept in ";
    ASSERT_TRUE(r.output.starts_with(conflict)) << r.output;
    const std::string kept =
        r.output.substr(conflict.size(), r.output.size() - conflict.size() - 1);
    EXPECT_NE(read_file(kept).find("2 \"deux\""), std::string::npos);
    std::filesystem::remove(kept);
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(8, {"one", "zwei"}));
}

// On a terminal (script(1) gives one) a text with problems is offered for
// another edit; here the second edit mends what the first broke.
TEST(TextEdit, OnATerminalAsksToEditAgain) {
    if (run_shell(TempDir(), "command -v script").exit_code != 0)
        GTEST_SKIP() << "script(1) is not installed";
    for (const std::string answer : {"y", "n"}) {
        SCOPED_TRACE(answer);
        TempDir dir;
        write_file(dir.file("t.tbl"), headed_table(8, {"one", "two"}));
        // The file "once" tells the first run from the second, so each answer needs a fresh
        // directory. The second run looks for "far too long", which shows that the new edit starts
        // from the broken text and not from the table.
        write_file(dir.file("ed.sh"),
                   "if [ -e once ]; then sed -i 's/far too long/deux/' \"$1\"; "
                   "else touch once; sed -i 's/two/far too long/' \"$1\"; fi\n");
        // Option -e makes script return the exit code of the command it ran, which the checks
        // below rely on.
        const auto r = run_shell(
            dir, "script -qec \"VISUAL= EDITOR='sh ed.sh' strbank-text edit t.tbl\" /dev/null",
            answer + "\n");
        EXPECT_NE(r.output.find("Edit again? [y/n]"), std::string::npos) << r.output;
        if (answer == "y") {
            EXPECT_EQ(r.exit_code, 0) << r.output;
            EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(8, {"one", "deux"}));
        } else {
            EXPECT_EQ(r.exit_code, 1) << r.output;
            EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(8, {"one", "two"}));
            const auto at = r.output.find("the edited text is kept in ");
            ASSERT_NE(at, std::string::npos) << r.output;
            // A terminal ends lines with CR LF. Stopping at LF alone would leave a CR in the path,
            // and no such file would be found.
            const std::string kept =
                r.output.substr(at + 27, r.output.find_first_of("\r\n", at) - at - 27);
            EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
            std::filesystem::remove(kept);
        }
    }
}

TEST(TextEdit, VisualComesBeforeEditor) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(8, {"one"}));
    // EDITOR=false would fail and leave "one" in place, so success together with "uno" proves
    // which variable was used.
    EXPECT_EQ(run_shell(dir, "VISUAL=\"sed -i s/one/uno/\" EDITOR=false strbank-text edit t.tbl",
                        std::nullopt)
                  .exit_code,
              0);
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(8, {"uno"}));
}

}  // namespace
