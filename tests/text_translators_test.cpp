// Before translators start, and after their platform: pseudo-translations
// that fill every record to its limit, the statistics of how full the
// records are, the notes and display widths that travel with the PO file,
// and translate-toolkit's route (pot2po, pomerge) beside gettext's
// (msgmerge, then refresh). Run with the real tools, through /bin/sh
// (POSIX only).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/shell.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run_shell;
using strbank::test::RunResult;
using strbank::test::TempDir;
using strbank::test::write_file;

constexpr std::size_t length = 30;
// In CP850 (0x82 é): one whose note narrows it, printf's conversions, a
// blank record, an escape sequence between line breaks, one that fills its
// record without a terminator (its limit 30, the others' 29, and no room
// for the markers), a plain text.
const std::vector<std::string> texts = {"Fichier",
                                        "Cr\x82"
                                        "er un %s fichier",
                                        "",
                                        "\n\x1b[1mGras\x1b[0m %-5d%%\n",
                                        std::string(30, 'x'),
                                        "Quitter"};
const std::string notes =
    "# Notes for the translators of t.tbl\n"
    "\n"
    "1 width=12 \"The menu's title: 12 columns on screen\"\n"
    "2 \"Line one\\nline two\"\n";

class Translators : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir.file("t.tbl"), headed_table(length, texts));
        write_file(dir.file("t.tbl.notes"), notes);
        if (sh("command -v msgfmt msginit msgmerge msgcat").exit_code != 0)
            GTEST_SKIP() << "gettext's tools are missing (apt-get install gettext)";
    }
    RunResult sh(const std::string& command) { return run_shell(dir, command, std::nullopt); }
    bool have_toolkit() { return sh("command -v pot2po pomerge pofilter").exit_code == 0; }
    // The texts of a table's records, each up to its terminator.
    std::vector<std::string> records_of(const std::string& table) {
        const std::string bytes = read_file(dir.file(table));
        const auto size = static_cast<unsigned char>(bytes.at(2));
        std::vector<std::string> out;
        for (std::size_t at = 3; at + size <= bytes.size(); at += size) {
            const std::string record = bytes.substr(at, size);
            out.push_back(record.substr(0, record.find('\0')));
        }
        return out;
    }
    TempDir dir;
};

// The limit each record of t.tbl has in a translated table of its shape.
const std::size_t limits[] = {12, 29, 0, 29, 30, 29};

TEST_F(Translators, APseudoTranslationImportsWithEveryRecordAtItsLimit) {
    const auto made = sh("strbank-text pseudo --code-page CP850 t.tbl -o p.po");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    EXPECT_EQ(made.output,
              "strbank-text: t.tbl: record 5 has no room for the markers of a "
              "pseudo-translation; left untranslated\n");
    // msgfmt checks the line breaks at both ends, and finds no error.
    const auto checked = sh("msgfmt --check -o /dev/null p.po 2>&1 | grep -v 'initial default'");
    EXPECT_EQ(checked.output, "");
    const auto imported =
        sh("strbank-text import --po --code-page CP850 --template t.tbl pseudo.tbl p.po");
    ASSERT_EQ(imported.exit_code, 0) << imported.output;
    EXPECT_EQ(imported.output,
              "strbank-text: created pseudo.tbl\n"
              "strbank-text: pseudo.tbl: 4 translated, 1 untranslated, 0 fuzzy, 0 not applied\n");
    const auto records = records_of("pseudo.tbl");
    ASSERT_EQ(records.size(), texts.size());
    // Record 5 keeps its source, which fills its record already.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(records[i].size(), limits[i]) << records[i];
    }
    EXPECT_EQ(records[4], texts[4]);
    EXPECT_EQ(records[0], "[F\xa1\x87h\xa1\x82r~~~]");
    EXPECT_EQ(records[1].substr(0, 20), "[\x80r\x82\x82r \xa3\xa4 %s f\xa1\x87h\xa1\x82r");
    // What the program reads rather than shows, exactly; the markers inside.
    EXPECT_EQ(records[3].substr(0, 22), "\n[\x1b[1mGr\xa0s\x1b[0m %-5d%%~");
    EXPECT_EQ(records[3].substr(records[3].size() - 2), "]\n");
    // Every record full: the statistics say so.
    const auto stats =
        sh("strbank-text stats --code-page CP850 --notes t.tbl.notes pseudo.tbl | sed -n 13,15p");
    EXPECT_EQ(stats.output,
              "100%            5\n"
              "over            0\n"
              "texts within 2 bytes of the limit: 1 (12 of 12), 2 (29 of 29), 4 (29 of 29), 5 (30 "
              "of 30), 6 (29 of 29)\n");
}

TEST_F(Translators, PofilterFindsTheConversionsEscapesAndLineBreaksKept) {
    if (!have_toolkit())
        GTEST_SKIP() << "translate-toolkit is missing (apt-get install translate-toolkit)";
    ASSERT_EQ(sh("strbank-text pseudo --code-page CP850 t.tbl -o p.po").exit_code, 0);
    const auto r =
        sh("pofilter --progress=none -t printf -t escapes -t newlines -t tabs p.po -o out.po; "
           "cat out.po 2>/dev/null | grep -c '^msgctxt'");
    EXPECT_EQ(r.output, "0\n");
}

TEST_F(Translators, ATextWithoutRoomForTheMarkersIsListedAndLeftUntranslated) {
    write_file(dir.file("short.tbl"), headed_table(8, {"Fichier", "Ok", "Quitter"}));
    const auto r = sh("strbank-text pseudo short.tbl -o p.po; echo \"exit $?\"");
    EXPECT_EQ(r.output,
              "strbank-text: short.tbl: record 1 has no room for the markers of a "
              "pseudo-translation; left untranslated\n"
              "strbank-text: short.tbl: record 3 has no room for the markers of a "
              "pseudo-translation; left untranslated\n"
              "exit 0\n");
    EXPECT_EQ(sh("grep -A1 '^msgid \"[^\"]' p.po").output,
              "msgid \"Fichier\"\nmsgstr \"\"\n--\nmsgid \"Ok\"\nmsgstr \"[Ök~~~]\"\n--\n"
              "msgid \"Quitter\"\nmsgstr \"\"\n");
}

// The target's letters and its bytes: Cyrillic CP866 has no accented Latin
// letter, UTF-8 spends two bytes on one; each record is full either way.
TEST_F(Translators, APseudoTranslationFillsTheTargetCodePage) {
    for (const std::string target : {"CP866", "UTF-8"}) {
        SCOPED_TRACE(target);
        const auto r =
            sh("strbank-text pseudo --code-page CP850 --target-code-page " + target +
               " t.tbl -o p.po && strbank-text import --po --code-page CP850 --target-code-page " +
               target + " --template t.tbl p.tbl p.po");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const auto records = records_of("p.tbl");
        // UTF-8 has no byte limit in characters: the width is its own.
        EXPECT_EQ(records[0], target == "CP866" ? "[Fichier~~~]" : "[Fíçhíéř~~~]");
        for (std::size_t i = 1; i < texts.size(); ++i)
            EXPECT_EQ(records[i].size(), limits[i]) << i + 1;
    }
}

TEST_F(Translators, ExportWritesEachNoteAsCommentsAndAWidthAsTheLimit) {
    const auto r =
        sh("strbank-text export --po --code-page CP850 t.tbl -o t.pot && "
           "sed -n '/^#\\. at most 12/,/^msgctxt \"2\"/p' t.pot && "
           "msgfmt --check -o /dev/null t.pot 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output,
              "#. at most 12 bytes in CP850\n"
              "#. The menu's title: 12 columns on screen\n"
              "#: t.tbl:1\n"
              "#, max-length:12\n"
              "msgctxt \"1\"\n"
              "msgid \"Fichier\"\n"
              "msgstr \"\"\n"
              "\n"
              "#. at most 29 bytes in CP850\n"
              "#. Line one\n"
              "#. line two\n"
              "#: t.tbl:2\n"
              "#, max-length:29\n"
              "msgctxt \"2\"\n");
    // --notes names another file, which must be there.
    write_file(dir.file("other.notes"), "6 width=5 \"Key cap\"\n");
    EXPECT_EQ(
        sh("strbank-text export --po --notes other.notes t.tbl | grep -B2 'max-length:5'").output,
        "#. Key cap\n#: t.tbl:6\n#, max-length:5\n");
    EXPECT_EQ(sh("strbank-text export --po --notes none.notes t.tbl -o x.pot; echo \"exit $?\"; "
                 "test -e x.pot || echo 'not written'")
                  .output,
              "strbank-text: none.notes: No such file or directory\nexit 1\nnot written\n");
}

TEST_F(Translators, ABadNotesFileIsRefusedWithTheLineOfEachProblem) {
    struct Case {
        const char* notes;
        const char* message;
    };
    const Case cases[] = {
        {"1 \"a\"\n# again\n1 \"b\"\n", "t.tbl.notes:3: record 1 has a note already, on line 1"},
        {"x \"a\"\n", "t.tbl.notes:1: a note begins with a record number from 1 to 32768"},
        {"0 \"a\"\n", "t.tbl.notes:1: a note begins with a record number from 1 to 32768"},
        {"1 a\n", "t.tbl.notes:1: the note, in double quotes, follows the record number"},
        {"1\"a\"\n", "t.tbl.notes:1: a blank follows the record number"},
        {"1 \"a\" b\n", "t.tbl.notes:1: nothing may follow the note's closing quote"},
        {"1 width=0 \"a\"\n", "t.tbl.notes:1: width= is a number of characters from 1 up"},
        {"1 \"\"\n", "t.tbl.notes:1: the note is empty"},
        {"1 \"a\\x01\"\n",
         "t.tbl.notes:1: the note holds the control character 0x01, which a PO comment cannot "
         "carry"},
        {"1 \"\\xff\"\n", "t.tbl.notes:1: the note is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes);
        write_file(dir.file("t.tbl.notes"), c.notes);
        for (const std::string command :
             {"export --po t.tbl -o x.pot", "pseudo t.tbl -o x.pot", "stats t.tbl"}) {
            const auto r = sh("strbank-text " + command +
                              "; echo \"exit $?\"; test -e x.pot && "
                              "echo written");
            EXPECT_EQ(r.output, std::string("strbank-text: ") + c.message +
                                    "\nstrbank-text: t.tbl.notes: 1 problem; nothing written\n"
                                    "exit 1\n");
        }
    }
}

// A table may shrink under its notes: the note of a record it no longer
// has is said, and the rest is done.
TEST_F(Translators, ANoteBeyondTheTableIsAWarning) {
    write_file(dir.file("t.tbl.notes"), notes + "9 \"gone\"\n");
    const auto r = sh("strbank-text export --po t.tbl -o t.pot; echo \"exit $?\"");
    EXPECT_EQ(r.output,
              "strbank-text: t.tbl.notes:5: record 9 is not in t.tbl, which has 6 records; note "
              "not used\nexit 0\n");
}

// msginit keeps the extracted comments and drops the flag; a platform
// drops the comments too, or doubles one. refresh puts each note back once
// and the width's limit, never the record's over it; a second refresh
// changes nothing.
TEST_F(Translators, RefreshPutsEachNoteBackOnceAndNeverTheRecordsLimitOverAWidth) {
    const auto made =
        sh("strbank-text export --po --code-page CP850 t.tbl -o t.pot && "
           "msginit --no-translator -l fr_FR.UTF-8 -i t.pot -o fr.po >/dev/null 2>&1 && "
           "sed -i -e '/^#\\. The menu/d' -e 's/^#\\. at most 12 bytes/#. at most 29 bytes/' "
           "-e 's/^#\\. line two/#. line two\\n#. Line one\\n#. line two/' fr.po && "
           "strbank-text refresh --code-page CP850 t.tbl fr.po && cp fr.po once.po && "
           "strbank-text refresh --code-page CP850 t.tbl fr.po && cmp fr.po once.po && "
           "sed -n '/^#\\. at most 12/,/^msgctxt \"2\"/p' fr.po");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    EXPECT_EQ(made.output,
              "#. at most 12 bytes in CP850\n"
              "#. The menu's title: 12 columns on screen\n"
              "#: t.tbl:1\n"
              "#, max-length:12\n"
              "msgctxt \"1\"\n"
              "msgid \"Fichier\"\n"
              "msgstr \"\"\n"
              "\n"
              "#. at most 29 bytes in CP850\n"
              "#. Line one\n"
              "#. line two\n"
              "#: t.tbl:2\n"
              "#, max-length:29\n"
              "msgctxt \"2\"\n");
}

// A note changed and a width narrowed after the translation began: msgmerge
// brings the new note from the template and drops the flag; refresh states
// the new width, and the import holds the translation to it.
TEST_F(Translators, MsgmergeBringsAChangedNoteAndRefreshItsWidth) {
    const auto made =
        sh("strbank-text export --po --code-page CP850 t.tbl -o t.pot && "
           "msginit --no-translator -l fr_FR.UTF-8 -i t.pot -o fr.po >/dev/null 2>&1 && "
           "sed -i '/^msgctxt \"6\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"Sortir du jeu\"/' fr.po && "
           "printf '%s\\n' '6 width=10 \"The key cap\"' >> t.tbl.notes && "
           "strbank-text export --po --code-page CP850 t.tbl -o t.pot && "
           "msgmerge --quiet --update fr.po t.pot && "
           "strbank-text refresh --code-page CP850 t.tbl fr.po && "
           "grep -B4 -A1 '^msgctxt \"6\"' fr.po; "
           "strbank-text import --po --code-page CP850 --template t.tbl fr.tbl fr.po");
    EXPECT_EQ(made.exit_code, 1) << made.output;
    EXPECT_EQ(made.output.substr(0, made.output.find("strbank-text: fr.po:")),
              "#. at most 10 bytes in CP850\n"
              "#. The key cap\n"
              "#: t.tbl:6\n"
              "#, max-length:10\n"
              "msgctxt \"6\"\n"
              "msgid \"Quitter\"\n");
    EXPECT_NE(made.output.find(": the translation of record 6 is 13 bytes in CP850, more than its "
                               "limit of 10\n"),
              std::string::npos)
        << made.output;
}

TEST_F(Translators, ImportHoldsATranslationToItsWidth) {
    const auto made =
        sh("strbank-text export --po --code-page CP850 t.tbl -o t.pot && "
           "msginit --no-translator -l fr_FR.UTF-8 -i t.pot -o fr.po >/dev/null 2>&1 && "
           "sed -i '/^msgctxt \"1\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"Fichier ouvert\"/' fr.po && "
           "grep -n 'Fichier ouvert' fr.po");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const std::string line = made.output.substr(0, made.output.find(':'));
    for (const std::string dry : {"", "--dry-run "}) {
        SCOPED_TRACE(dry);
        const auto r = sh("strbank-text import " + dry +
                          "--po --allow-missing --code-page CP850 --template t.tbl fr.tbl fr.po; "
                          "echo \"exit $?\"; test -e fr.tbl && echo written");
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
                  "strbank-text: fr.po:" + line +
                      ": the translation of record 1 is 14 bytes in CP850, more than its limit "
                      "of 12");
        EXPECT_NE(r.output.find("exit 1\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("\nwritten"), std::string::npos) << r.output;
    }
    // A UTF-8 target counts the width in characters, not in bytes.
    const auto utf8 =
        sh("sed -i 's/^msgstr \"Fichier ouvert\"/msgstr \"Fichiér ouvér\"/' fr.po && "
           "strbank-text import --po --code-page CP850 --target-code-page UTF-8 --template t.tbl "
           "fr.tbl fr.po 2>&1 | head -1");
    EXPECT_EQ(utf8.output, "strbank-text: fr.po:" + line +
                               ": the translation of record 1 is 13 characters, wider than its "
                               "width of 12\n");
    EXPECT_EQ(sh("sed -i 's/^msgstr \"Fichiér ouvér\"/msgstr \"Fichiér ouv\"/' fr.po && "
                 "strbank-text import --po --code-page CP850 --target-code-page UTF-8 "
                 "--template t.tbl fr.tbl fr.po")
                  .output,
              "strbank-text: created fr.tbl\n"
              "strbank-text: fr.tbl: 1 translated, 4 untranslated, 0 fuzzy, 0 not applied\n");
}

TEST_F(Translators, StatsCountTheTranslationsAndTheRecordsNearTheirLimit) {
    const auto made =
        sh("strbank-text export --po --code-page CP850 t.tbl -o t.pot && "
           "msginit --no-translator -l fr_FR.UTF-8 -i t.pot -o fr.po >/dev/null 2>&1 && sed -i "
           "-e '/^msgctxt \"1\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"Fichier ouvert\"/' "
           "-e '/^msgctxt \"2\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"Faire un %s fichier\"/' "
           "-e '/^msgctxt \"6\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"Sortir €\"/' "
           "-e 's/^msgctxt \"2\"/#, fuzzy\\nmsgctxt \"2\"/' fr.po");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const auto json = sh("strbank-text stats --json --near 1 --code-page CP850 t.tbl fr.po");
    ASSERT_EQ(json.exit_code, 0) << json.output;
    EXPECT_EQ(json.output,
              "{\"table\": \"t.tbl\", \"code_page\": \"CP850\", \"records\": 6, \"blank\": 1, "
              "\"near_margin\": 1, \"fullness\": [0, 0, 1, 0, 0, 1, 1, 1, 0, 0], \"full\": 1, "
              "\"over\": 0, \"near\": [{\"record\": 5, \"used\": 30, \"limit\": 30, \"unit\": "
              "\"bytes\"}], \"po\": {\"file\": \"fr.po\", \"code_page\": \"CP850\", "
              "\"translated\": 2, \"fuzzy\": 1, \"untranslated\": 2, \"over_limit\": 1, "
              "\"unfit\": 1, \"fullness\": [0, 0, 0, 0, 0, 0, 1, 0, 0, 0], \"full\": 0, "
              "\"over\": 1, \"near\": []}}\n");
    // /usr/bin/python3 reads it as JSON.
    EXPECT_EQ(sh("strbank-text stats --json --code-page CP850 t.tbl fr.po | /usr/bin/python3 -c "
                 "'import json,sys; d=json.load(sys.stdin); print(d[\"po\"][\"fuzzy\"], "
                 "d[\"near\"][0][\"record\"])'")
                  .output,
              "1 5\n");
    const auto text = sh("strbank-text stats --code-page CP850 t.tbl fr.po");
    EXPECT_EQ(text.output,
              "t.tbl: 6 records, 1 blank, texts in CP850\n"
              "fr.po: 2 translated, 1 fuzzy, 2 untranslated, 1 over the limit, 1 not in CP850\n"
              "fullness    texts  translations\n"
              "0-9%            0             0\n"
              "10-19%          0             0\n"
              "20-29%          1             0\n"
              "30-39%          0             0\n"
              "40-49%          0             0\n"
              "50-59%          1             0\n"
              "60-69%          1             1\n"
              "70-79%          1             0\n"
              "80-89%          0             0\n"
              "90-99%          0             0\n"
              "100%            1             0\n"
              "over            0             1\n"
              "texts within 2 bytes of the limit: 5 (30 of 30)\n"
              "translations within 2 bytes of the limit: none\n");
}

// translate-toolkit's pot2po and pomerge keep the flags gettext's tools
// drop: a translation merged with a new template keeps its limits, and
// the translations merged in from another file arrive within them.
TEST_F(Translators, Pot2poAndPomergeKeepTheLimits) {
    if (!have_toolkit())
        GTEST_SKIP() << "translate-toolkit is missing (apt-get install translate-toolkit)";
    const auto r =
        sh("strbank-text export --po --code-page CP850 t.tbl -o t.pot && "
           "pot2po --progress=none t.pot fr.po 2>>tools.log && "
           "sed -i '/^msgctxt \"1\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"Dossier\"/' fr.po && "
           "strbank-text set t.tbl 6 'Sortir' && "
           "strbank-text export --po --code-page CP850 t.tbl -o t.pot && "
           "pot2po --progress=none -t fr.po t.pot fr-new.po 2>>tools.log && "
           "grep -c '^#, max-length:' fr-new.po && grep -c '^#\\. The menu' fr-new.po && "
           "printf '%s\\n' 'msgctxt \"6\"' 'msgid \"Sortir\"' 'msgstr \"Quitter\"' > more.po && "
           "pomerge --progress=none -t fr-new.po -i more.po -o fr-merged.po 2>>tools.log && "
           "grep -B3 'msgstr \"Quitter\"' fr-merged.po && "
           "strbank-text import --po --code-page CP850 --template t.tbl fr.tbl fr-merged.po");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output,
              "5\n1\n#, max-length:29\nmsgctxt \"6\"\nmsgid \"Sortir\"\nmsgstr \"Quitter\"\n"
              "strbank-text: created fr.tbl\n"
              "strbank-text: fr.tbl: 2 translated, 3 untranslated, 0 fuzzy, 0 not applied\n");
}

// What comes back from a translation platform: flags and notes stripped,
// entries reordered, lines wrapped otherwise, the header rewritten.
// refresh mends it, msgfmt is content, and the import takes it.
TEST_F(Translators, APlatformsFileIsMendedByRefreshAndImported) {
    const auto made = sh(
        "strbank-text export --po --code-page CP850 t.tbl -o t.pot && "
        "msginit --no-translator -l fr_FR.UTF-8 -i t.pot -o fr.po >/dev/null 2>&1 && sed -i "
        "-e '/^msgctxt \"1\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"Dossier\"/' "
        "-e '/^msgctxt \"2\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"Faire un %s très long fichier\"/' "
        "fr.po && strbank-text refresh --code-page CP850 t.tbl fr.po && cp fr.po before.po && "
        "msgcat --sort-output --width=20 fr.po | sed -e '/^#[.,]/d' "
        "-e 's/^\"Last-Translator: .*/\"Last-Translator: Platform <l10n@example.org>\\\\n\"/' "
        "-e '/^\"Language: /a\\\n\"X-Generator: Platform 4.2\\\\n\"' > platform.po && "
        "grep -c 'max-length' platform.po; "
        "strbank-text refresh --code-page CP850 t.tbl platform.po && "
        "msgfmt --check -o /dev/null platform.po 2>&1 | grep -v 'initial default'; "
        "grep -c '^#, max-length:' platform.po && "
        "grep -A1 '^#\\. The menu' platform.po && "
        "strbank-text import --po --code-page CP850 --template t.tbl fr.tbl platform.po");
    EXPECT_EQ(made.exit_code, 0) << made.output;
    EXPECT_EQ(made.output,
              "0\n5\n#. The menu's title: 12 columns on screen\n#: t.tbl:1\n"
              "strbank-text: created fr.tbl\n"
              "strbank-text: fr.tbl: 2 translated, 3 untranslated, 0 fuzzy, 0 not applied\n");
    const auto records = records_of("fr.tbl");
    ASSERT_EQ(records.size(), texts.size());
    EXPECT_EQ(records[0], "Dossier");
    EXPECT_EQ(records[1], "Faire un %s tr\x8as long fichier");
}

}  // namespace
