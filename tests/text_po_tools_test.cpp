// strbank-text's PO commands with gettext's own tools, through the shell as
// a translator's script runs them: a template through msginit, a
// translation, a msgmerge after the source changed, msgcat, and back into a
// table; msgfmt --check of every file export writes; and the messages.
// POSIX only: these run through /bin/sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_case.h"
#include "support/dry_run.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run_shell;
using strbank::test::TempDir;
using strbank::test::write_file;

class TextPoWithGettext : public ::testing::Test {
  protected:
    void SetUp() override {
        if (run_shell(dir, "command -v msgfmt msginit msgmerge msgcat", std::nullopt).exit_code !=
            0)
            FAIL() << "gettext's tools are missing (apt-get install gettext)";
        // CP850: é 0x82, è 0x8A, à 0x85; a long text that gettext folds,
        // a control character, an inner line break.
        write_file(
            dir.file("menu.tbl"),
            headed_table(100, {"Fichier",
                               "Cr\x82"
                               "er un fichier",
                               "", "Esc \x1b, tab\t, fin", "ligne un\nligne deux",
                               std::string(70, 'x') + " d\x82j\x85 vu " + std::string(20, 'y')}));
    }
    void check(const std::string& file) {
        const auto r = run_shell(dir, "msgfmt --check -o /dev/null " + file, std::nullopt);
        EXPECT_EQ(r.exit_code, 0) << file << ": " << r.output;
    }
    TempDir dir;
};

TEST_F(TextPoWithGettext, TranslationComesBackAfterMsginitMsgmergeAndMsgcat) {
    auto export_template = [&] {
        const auto r = run_shell(
            dir, "strbank-text export --po --code-page CP850 menu.tbl -o menu.pot", std::nullopt);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        check("menu.pot");
    };
    export_template();
    ASSERT_EQ(
        run_shell(dir, "msginit --no-translator -l ru_RU.UTF-8 -i menu.pot -o ru.po", std::nullopt)
            .exit_code,
        0);
    // The translator fills in every entry, as an editor of PO files would;
    // record 6's translation is longer than the width gettext folds at.
    const std::string long_translation =
        std::string(60, 'y') + " \xd0\xb4\xd0\xb0 " + std::string(30, 'z');
    const auto translate =
        run_shell(dir,
                  "sed -e '/^msgctxt \"1\"/,/^msgstr/ s/^msgstr \"\"/msgstr "
                  "\"\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb\"/'"
                  " -e '/^msgctxt \"2\"/,/^msgstr/ s/^msgstr \"\"/msgstr "
                  "\"\xd0\xa1\xd0\xbe\xd0\xb7\xd0\xb4\xd0\xb0\xd1\x82\xd1\x8c\"/'"
                  " -e '/^msgctxt \"4\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"\xd0\x95\\\\033, \\\\t, "
                  "\xd0\xba\"/'"
                  " -e '/^msgctxt \"5\"/,/^msgstr/ s/^msgstr \"\"/msgstr "
                  "\"\xd1\x80\xd0\xb0\xd0\xb7\\\\n\xd0\xb4\xd0\xb2\xd0\xb0\"/'"
                  " -e '/^msgctxt \"6\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"" +
                      long_translation +
                      "\"/'"
                      " ru.po > ru.tmp && mv ru.tmp ru.po",
                  std::nullopt);
    ASSERT_EQ(translate.exit_code, 0) << translate.output;
    check("ru.po");

    // The source text of record 2 changes; a new template is merged in.
    ASSERT_EQ(
        run_shell(dir, "printf 'Cr\\202er le fichier\\ny\\n' | strbank menu.tbl -M2 >/dev/null",
                  std::nullopt)
            .exit_code,
        0);
    export_template();
    ASSERT_EQ(
        run_shell(dir, "msgmerge --quiet -o merged.po ru.po menu.pot && msgcat -o cat.po merged.po",
                  std::nullopt)
            .exit_code,
        0);
    check("merged.po");
    const auto imported =
        run_shell(dir,
                  "strbank-text import --po --code-page CP850 --target-code-page CP866"
                  " --template menu.tbl ru.tbl merged.po",
                  std::nullopt);
    ASSERT_EQ(imported.exit_code, 0) << imported.output;
    EXPECT_EQ(imported.output,
              "strbank-text: ru.tbl: record 2 keeps its source bytes, as CP866 cannot hold U+00E9\n"
              "strbank-text: created ru.tbl\n"
              "strbank-text: ru.tbl: 4 translated, 0 untranslated, 1 fuzzy, 0 not applied\n");
    // Record 2 falls back to its new source text; every other one is translated.
    const std::string expected =
        headed_table(100, {"\x94\xa0\xa9\xab",
                           "Cr\x82"
                           "er le fichier",
                           "", "\x85\x1b, \t, \xaa", "\xe0\xa0\xa7\n\xa4\xa2\xa0",
                           std::string(60, 'y') + " \xa4\xa0 " + std::string(30, 'z')});
    EXPECT_EQ(read_file(dir.file("ru.tbl")), expected);

    ASSERT_EQ(run_shell(dir,
                        "strbank-text import --po --code-page CP850 --target-code-page CP866"
                        " --template menu.tbl cat.tbl cat.po",
                        std::nullopt)
                  .exit_code,
              0);
    EXPECT_EQ(read_file(dir.file("cat.tbl")), expected);
}

TEST_F(TextPoWithGettext, ExportWarnsOfWhatThePoFileCannotCarry) {
    write_file(dir.file("odd.tbl"), headed_table(6, {std::string("ab\0cd", 5),
                                                     "e\x04"
                                                     "f",
                                                     "ok"}) +
                                        "pa");
    write_file(dir.file("w.tbl"), headed_table(6, {"a\x81"
                                                   "b",
                                                   "ok"}));
    const auto odd = run_shell(dir, "strbank-text export --po odd.tbl -o odd.pot", std::nullopt);
    EXPECT_EQ(odd.exit_code, 0);
    EXPECT_EQ(odd.output,
              "strbank-text: odd.tbl: record 1 has bytes after its terminator, which the PO file "
              "does not carry\n"
              "strbank-text: odd.tbl: record 2 holds the control character 0x04, which a PO file "
              "cannot hold; left out\n"
              "strbank-text: odd.tbl: the partial last record is not carried\n");
    check("odd.pot");
    const auto w =
        run_shell(dir, "strbank-text export --po --code-page CP1252 w.tbl -o w.pot", std::nullopt);
    EXPECT_EQ(w.exit_code, 0);
    EXPECT_EQ(w.output,
              "strbank-text: w.tbl: record 1 holds the byte 0x81, which CP1252 has no character "
              "for; left out\n");
    check("w.pot");
}

TEST_F(TextPoWithGettext, ReportsEveryProblemWithItsLineBeforeWritingAnything) {
    write_file(dir.file("bad.po"),
               "msgid \"\"\n"
               "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
               "\n"
               "msgctxt \"1\"\n"
               "msgid \"Fichier\"\n"
               "msgstr \"" +
                   std::string(100, 'z') +
                   "\"\n"
                   "\n"
                   "msgctxt \"2\"\n"
                   "msgid \"Cr\xc3\xa9"
                   "er un fichier\"\n"
                   "msgstr \"\"\n"
                   "\"\xd0\xa1\xd0\xbe\xd0\xb7\xd0\xb4\xd0\xb0\xd1\x82\xd1\x8c \xe2\x82\xac\"\n"
                   "\n"
                   "msgid \"oops\n"
                   "msgstr \"\"\n"
                   "\n"
                   "msgctxt \"40\"\n"
                   "msgid \"x\"\n"
                   "msgstr \"y\"\n");
    const std::string before = read_file(dir.file("menu.tbl"));
    const std::string import =
        "strbank-text import --po --code-page CP850 --target-code-page CP866 menu.tbl bad.po";
    const auto dry = run_shell(dir, strbank::test::dry_run_command(import), std::nullopt);
    const auto r = run_shell(dir, import, std::nullopt);
    strbank::test::expect_dry_run_as_import(dry.exit_code, dry.output, r.exit_code, r.output);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output,
              "strbank-text: bad.po:16: record 40 is not in the table, which has 6 records; entry "
              "not applied\n"
              "strbank-text: bad.po:6: the translation of record 1 is 100 bytes in CP866, more "
              "than its limit of 99\n"
              "strbank-text: bad.po:11: the character U+20AC of the translation of record 2 has no "
              "byte in CP866\n"
              "strbank-text: bad.po:13: a string without its closing quote\n"
              "strbank-text: bad.po: no entry for records 4 to 6 (msgctxt \"4\" to \"6\")\n"
              "strbank-text: bad.po: a PO file cut short lacks entries too; if this one was made "
              "from an older template, merge it with a new one (strbank-text export --po "
              "--code-page CP850 --target-code-page CP866 menu.tbl -o new.pot; msgmerge --update "
              "bad.po new.pot; strbank-text refresh --code-page CP850 --target-code-page CP866 "
              "menu.tbl bad.po), or take those records as untranslated with --allow-missing\n"
              "strbank-text: menu.tbl: not changed (4 problems in bad.po)\n");
    EXPECT_EQ(read_file(dir.file("menu.tbl")), before);
}

// A PO file that lost entries imports as the source texts, dropping the
// translations: an empty one (": |", a failed command before the pipe), one
// of a header alone, one cut short at an entry's end, which msgfmt --check
// takes as sound. Refused, the translated table as it was; the same file made
// from an older template is taken with --allow-missing, or merged.
TEST_F(TextPoWithGettext, APoFileThatLostEntriesIsRefused) {
    const std::string import =
        "strbank-text import --po --code-page CP850 --target-code-page CP866 --template menu.tbl "
        "ru.tbl";
    ASSERT_EQ(run_shell(dir,
                        "strbank-text export --po --code-page CP850 menu.tbl -o menu.pot && "
                        "msginit --no-translator -l ru_RU.UTF-8 -i menu.pot -o ru.po && "
                        "sed -i -e 's/^\"PO-Revision-Date: .*/\"PO-Revision-Date: 2026-12-24 "
                        "10:00+0300\\\\n\"/' -e '/^msgctxt/,/^msgstr/ s/^msgstr \"\"$/msgstr "
                        "\"\xd0\xb4\xd0\xb0\"/' ru.po && " +
                            import + " ru.po",
                        std::nullopt)
                  .exit_code,
              0);
    check("ru.po");
    const std::string translated = read_file(dir.file("ru.tbl"));
    ASSERT_NE(translated, read_file(dir.file("menu.tbl")));
    const std::string hint =
        "a PO file cut short lacks entries too; if this one was made from an older template, "
        "merge it with a new one (strbank-text export --po --code-page CP850 --target-code-page "
        "CP866 menu.tbl -o new.pot; msgmerge --update FILE.po new.pot; strbank-text refresh "
        "--code-page CP850 --target-code-page CP866 menu.tbl FILE.po), or take those records as "
        "untranslated with --allow-missing\n";
    const struct {
        const char* name;
        std::string command;
        std::string output;
    } cases[] = {
        {"empty", ": | " + import,
         "strbank-text: standard input: empty PO file; ru.tbl not changed\n"},
        {"a header alone", "awk -v RS= -v ORS='\\n\\n' 'NR == 1' ru.po | " + import,
         "strbank-text: standard input: no entries, only a header; ru.tbl not changed\n"},
        {"cut short at an entry's end",
         "awk -v RS= -v ORS='\\n\\n' 'NR <= 3' ru.po > cut.po && msgfmt --check -o /dev/null "
         "cut.po && " +
             import + " < cut.po",
         "strbank-text: standard input: no entry for records 4 to 6 (msgctxt \"4\" to \"6\")\n"
         "strbank-text: standard input: " +
             hint + "strbank-text: ru.tbl: not changed (1 problem in standard input)\n"},
        {"an entry deleted", "sed '/^#: menu.tbl:4$/,/^$/d' ru.po | " + import,
         "strbank-text: standard input: no entry for record 4 (msgctxt \"4\")\n"
         "strbank-text: standard input: " +
             hint + "strbank-text: ru.tbl: not changed (1 problem in standard input)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dry = run_shell(dir, strbank::test::dry_run_command(c.command), std::nullopt);
        const auto r = run_shell(dir, c.command, std::nullopt);
        strbank::test::expect_dry_run_as_import(dry.exit_code, dry.output, r.exit_code, r.output);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(read_file(dir.file("ru.tbl")), translated);
    }

    // The source grows a record; the translation was made before.
    ASSERT_EQ(run_shell(dir, "printf 'Quitter\\ny\\n' | strbank menu.tbl -A1 -M7 >/dev/null",
                        std::nullopt)
                  .exit_code,
              0);
    const auto older = run_shell(dir, import + " ru.po", std::nullopt);
    EXPECT_EQ(older.exit_code, 1);
    EXPECT_NE(older.output.find("strbank-text: ru.po: no entry for record 7 (msgctxt \"7\")\n"),
              std::string::npos)
        << older.output;
    EXPECT_EQ(read_file(dir.file("ru.tbl")), translated);
    const auto allowed = run_shell(dir, import + " ru.po --allow-missing", std::nullopt);
    EXPECT_EQ(allowed.exit_code, 0) << allowed.output;
    EXPECT_EQ(allowed.output,
              "strbank-text: ru.po: no entry for record 7 (msgctxt \"7\"); taken as untranslated\n"
              "strbank-text: ru.tbl: 5 translated, 1 untranslated, 0 fuzzy, 0 not applied\n");
    EXPECT_EQ(read_file(dir.file("ru.tbl")),
              translated + std::string("Quitter") + std::string(93, '\0'));
    const auto merged =
        run_shell(dir,
                  "strbank-text export --po --code-page CP850 menu.tbl -o new.pot && "
                  "msgmerge --quiet --update ru.po new.pot && " +
                      import + " ru.po",
                  std::nullopt);
    EXPECT_EQ(merged.exit_code, 0) << merged.output;
    EXPECT_EQ(merged.output,
              "strbank-text: ru.tbl: 5 translated, 1 untranslated, 0 fuzzy, 0 not applied\n");
}

// The commands a refused import gives, run as printed with gettext's own
// msgmerge, keep every translation: the template they make has the msgids
// the translations were made for (in the code page the user gave, not the
// default), so msgmerge turns none of them obsolete, and the next import
// takes them all. For records added (entries missing) and for a text
// changed (an entry made for another text, which msgmerge marks fuzzy).
TEST_F(TextPoWithGettext, TheHintsCommandsRunAsPrintedKeepEveryTranslation) {
    const struct {
        const char* name;
        std::string source;  // table name, and its bytes
        std::string bytes;
        std::string first_template;  // export --po's options when the translation began
        std::string import;          // import --po's options and the table it writes
        std::string change;          // what changes the source afterwards
        std::string after;           // what the import says once the hint is followed
    } cases[] = {
        {"in place in CP1252, a record added", "t.tbl", headed_table(100, {"Caf\xe9", "Men\xfc"}),
         "--code-page CP1252", "--code-page CP1252 t.tbl",
         "printf 'Neu\\ny\\n' | strbank t.tbl -A1 -M3 >/dev/null",
         "t.tbl: 2 translated, 1 untranslated, 0 fuzzy, 0 not applied"},
        {"a name the shell must have quoted, in CP1252", "-my menu.tbl",
         headed_table(100, {"Caf\xe9", "Men\xfc"}), "--code-page CP1252",
         "--code-page CP1252 './-my menu.tbl'",
         "printf 'Neu\\ny\\n' | strbank './-my menu.tbl' -A1 -M3 >/dev/null",
         "./-my menu.tbl: 2 translated, 1 untranslated, 0 fuzzy, 0 not applied"},
        {"two code pages and a record length, a record added", "src.tbl",
         headed_table(100, {"Fichier",
                            "Cr\x82"
                            "er"}),
         "--code-page CP850 --target-code-page CP866 --record-length 20",
         "--code-page CP850 --target-code-page CP866 --record-length 20 --template src.tbl "
         "ru.tbl",
         "printf 'Quitter\\ny\\n' | strbank src.tbl -A1 -M3 >/dev/null",
         "created ru.tbl\nstrbank-text: ru.tbl: 2 translated, 1 untranslated, 0 fuzzy, 0 not "
         "applied"},
        {"a plain layout alone, a record added", "src.tbl",
         headed_table(100, {"Fichier",
                            "Cr\x82"
                            "er"}),
         "--code-page CP850 --record-length 161",
         "--code-page CP850 --layout plain --template "
         "src.tbl pl.tbl",
         "printf 'Quitter\\ny\\n' | strbank src.tbl -A1 -M3 >/dev/null",
         "created pl.tbl\nstrbank-text: pl.tbl: 2 translated, 1 untranslated, 0 fuzzy, 0 not "
         "applied"},
        {"a text changed", "src.tbl",
         headed_table(100, {"Fichier",
                            "Cr\x82"
                            "er un fichier"}),
         "--code-page CP850", "--code-page CP850 --template src.tbl fr.tbl",
         "printf 'Cr\\202er un nouveau fichier\\ny\\n' | strbank src.tbl -M2 >/dev/null",
         "created fr.tbl\nstrbank-text: fr.tbl: 1 translated, 0 untranslated, 1 fuzzy, 0 not "
         "applied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        write_file(here.file(c.source), c.bytes);
        const auto begun = run_shell(
            here,
            "strbank-text export --po " + c.first_template + " " +
                strbank::test::shell_quoted("./" + c.source) +
                " -o first.pot && msginit --no-translator -l de_DE.UTF-8 -i first.pot -o de.po "
                ">/dev/null 2>&1 && sed -i '/^msgctxt/,/^msgstr/ s/^msgstr \"\"$/msgstr \"da\"/' "
                "de.po && " +
                c.change,
            std::nullopt);
        ASSERT_EQ(begun.exit_code, 0) << begun.output;
        const std::string import = "strbank-text import --po " + c.import + " de.po";
        const auto refused = run_shell(here, import, std::nullopt);
        ASSERT_EQ(refused.exit_code, 1) << refused.output;
        const std::string open = "merge it with a new one (";
        const auto from = refused.output.find(open);
        const auto to = refused.output.find("), or take those records as untranslated");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << refused.output;
        const std::string commands =
            refused.output.substr(from + open.size(), to - from - open.size());
        const auto followed = run_shell(here, commands, std::nullopt);
        ASSERT_EQ(followed.exit_code, 0) << commands << "\n" << followed.output;
        EXPECT_EQ(read_file(here.file("de.po")).find("\n#~ "), std::string::npos)
            << "a translation turned obsolete:\n"
            << read_file(here.file("de.po"));
        const auto taken = run_shell(here, import, std::nullopt);
        EXPECT_EQ(taken.exit_code, 0) << commands << "\n" << taken.output;
        EXPECT_EQ(taken.output, "strbank-text: " + c.after + "\n") << commands;
        const auto checked = run_shell(here, "msgfmt --check -o /dev/null de.po", std::nullopt);
        EXPECT_EQ(checked.exit_code, 0) << checked.output;
    }
}

// msgen fills every translation with its msgid: imported, that PO gives back
// the table's texts, a record that its text fills without a terminator byte
// for byte too. Bytes after a terminator are not in the PO, so that record
// comes back as its text and zeros.
TEST_F(TextPoWithGettext, MsgenOfTheTemplateGivesBackTheTable) {
    if (run_shell(dir, "command -v msgen", std::nullopt).exit_code != 0)
        GTEST_SKIP() << "gettext's msgen is missing (apt-get install gettext)";
    // CP850: é 0x82, à 0x85.
    const std::string plain_full(161, 'p');
    const struct {
        const char* name;
        std::string table;
        std::string back;
    } cases[] = {
        {"headed",
         headed_table(8, {"Quitter!", "Ouvrir", std::string("Oui\0abcd", 8), "\x82t\x82 \x85 x", "",
                          "ligne\n2!", "Fin"}),
         headed_table(8,
                      {"Quitter!", "Ouvrir", "Oui", "\x82t\x82 \x85 x", "", "ligne\n2!", "Fin"})},
        {"plain", strbank::test::plain_table({plain_full, "court", plain_full}),
         strbank::test::plain_table({plain_full, "court", plain_full})},
        {"one byte", headed_table(1, {"a", "", "b"}), headed_table(1, {"a", "", "b"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("s.tbl"), c.table);
        const auto r = run_shell(
            dir,
            "rm -f back.tbl && strbank-text export --po --code-page CP850 s.tbl -o s.pot "
            "2>/dev/null"
            " && msgen -o en.po s.pot && strbank-text import --po --code-page CP850 --template "
            "s.tbl back.tbl en.po",
            std::nullopt);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        check("s.pot");
        check("en.po");
        EXPECT_EQ(read_file(dir.file("back.tbl")), c.back);
    }
}

// A file name is bytes: one in Latin-1 (é is 0xE9) went raw into the
// template, which gettext's tools then refuse as not UTF-8.
TEST_F(TextPoWithGettext, ATableNameThatIsNotUtf8LeavesTheTemplateUtf8) {
    write_file(dir.file("caf\xe9.tbl"), headed_table(10, {"un"}));
    const auto r =
        run_shell(dir,
                  "strbank-text export --po caf\xe9.tbl -o c.pot && "
                  "iconv -f UTF-8 -t UTF-8 c.pot > /dev/null && msgcat -o /dev/null c.pot && "
                  "msgfmt --check -o /dev/null c.pot 2>&1 | grep -v 'initial default value'; "
                  "grep -c 'caf\\\\\\{1,2\\}xe9\\.tbl' c.pot",
                  std::nullopt);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "3\n");  // the title, the header's project, the reference
    const auto translated =
        run_shell(dir,
                  "msginit --no-translator -l fr_FR.UTF-8 -i c.pot -o fr.po >/dev/null "
                  "2>&1 && msgfmt --check -o /dev/null fr.po 2>&1 | grep -v 'initial "
                  "default value'",
                  std::nullopt);
    EXPECT_EQ(translated.output, "");
}

}  // namespace
