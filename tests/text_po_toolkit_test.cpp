// What export --po writes, read by the tools translators' platforms use:
// translate-toolkit (whose PO parser Weblate and Pootle read files with)
// sees every entry with its context, text and max-length flag; pofilter
// reports nothing but checks about content; i18nspector finds no error and
// no warning but of header fields a translator fills; msgfmt -c passes; and
// the spreadsheet route po2csv, csv2po -t carries a translation back.
// POSIX only: these run through /bin/sh.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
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
using strbank::test::TempDir;
using strbank::test::write_file;

// The records in CP850 (é 0x82, à 0x85) and in UTF-8: quotes and a
// backslash, a control character and a tab, an inner line break, a text
// that gettext folds and that fills its record without a terminator (its
// limit 100, the others' 99), and printf's per cent signs.
const std::string long_cp850 = std::string(70, 'x') + " d\x82j\x85 vu " + std::string(21, 'y');
const std::vector<std::string> cp850_texts = {"Fichier",
                                              "Cr\x82"
                                              "er \"un\" fichier\\",
                                              "",
                                              "Esc \x1b, tab\t, fin",
                                              "ligne un\nligne deux",
                                              long_cp850,
                                              "100% s\x82r: %s"};
const std::vector<std::string> utf8_texts = {
    "Fichier",
    "Cr\xc3\xa9"
    "er \"un\" fichier\\",
    "",
    "Esc \x1b, tab\t, fin",
    "ligne un\nligne deux",
    std::string(70, 'x') + " d\xc3\xa9j\xc3\xa0 vu " + std::string(21, 'y'),
    "100% s\xc3\xa9r: %s"};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The checks of pofilter that are about content: what a translator wrote,
// or has yet to write or look at, compared with its source. Any of them may
// report on a file that is sound. Any other report is about the file.
struct Check {
    const char* name;
    const char* why;
};
const Check content_checks[] = {
    {"untranslated", "a translation not written yet: every entry of a template"},
    {"unchanged", "a translation identical to its source: every entry msgen fills"},
    {"blank", "a translation of blanks alone"},
    {"isfuzzy", "the mark of a translation to look at again (the translator's, msgmerge's)"},
    {"isreview", "a translator's mark for review"},
    {"hassuggestion", "msgmerge's previous text (#|) of a fuzzy entry, which it takes for one"},
    {"long", "a translation much longer than its source"},
    {"short", "a translation much shorter than its source"},
    {"accelerators", "the translation's access keys against the source's"},
    {"acronyms", "an acronym of the source missing in the translation"},
    {"brackets", "the translation's brackets against the source's"},
    {"credits", "a translator's credits instead of a translation"},
    {"doublequoting", "the translation's double quotes against the source's"},
    {"doublespacing", "the translation's double spaces against the source's"},
    {"doublewords", "a word the translator typed twice"},
    {"emails", "an address of the source changed in the translation"},
    {"endpunc", "the translation's final punctuation against the source's"},
    {"endwhitespace", "the translation's final blanks against the source's"},
    {"escapes", "the translation's escapes against the source's"},
    {"filepaths", "a file name of the source changed in the translation"},
    {"functions", "a function name of the source changed in the translation"},
    {"musttranslatewords", "a word configured as one to translate, left as it is"},
    {"newlines", "the translation's line breaks against the source's"},
    {"notranslatewords", "a word configured as one to keep, translated"},
    {"numbers", "the translation's numbers against the source's"},
    {"options", "a command-line option of the source changed in the translation"},
    {"printf", "the translation's printf conversions against the source's"},
    {"pythonbraceformat", "the translation's {} fields against the source's"},
    {"puncspacing", "the translation's blanks after punctuation"},
    {"purepunc", "a text of punctuation alone, changed"},
    {"sentencecount", "the translation's sentences against the source's"},
    {"simplecaps", "the translation's capitals against the source's"},
    {"simpleplurals", "an English plural (s) in the translation"},
    {"singlequoting", "the translation's single quotes against the source's"},
    {"spellcheck", "a word of the translation the spelling checker does not know"},
    {"startcaps", "the translation's first capital against the source's"},
    {"startpunc", "the translation's first punctuation against the source's"},
    {"startwhitespace", "the translation's first blanks against the source's"},
    {"tabs", "the translation's tabs against the source's"},
    {"urls", "an address of the source changed in the translation"},
    {"validchars", "a character outside those configured as valid"},
    {"variables", "the translation's variables against the source's"},
    {"xmltags", "the translation's XML tags against the source's"},
};
// Not about content, never to report on what we write: compendiumconflicts
// (msgcat's #-#-#-#-# of a conflict), nplurals (plural forms against the
// header), kdecomments (KDE's _: comments inside a msgid).

// i18nspector's warnings of header fields only a translator fills: the
// date of a revision, the translator and the team. Its informations and
// pedantic remarks (unknown-message-flag for max-length among them) are no
// warnings.
const std::set<std::string> translator_fields = {
    "boilerplate-in-date", "boilerplate-in-last-translator", "boilerplate-in-language-team",
    "invalid-last-translator"};

class TextPoToolkit : public ::testing::Test {
  protected:
    void SetUp() override {
        write_file(dir.file("t.tbl"), headed_table(100, cp850_texts));
        if (sh("command -v msgfmt msginit msgen").exit_code != 0)
            GTEST_SKIP() << "gettext's tools are missing (apt-get install gettext)";
        // The files export --po writes, and translations made of them as a
        // translator makes them, their limits refreshed.
        const auto made = sh(
            "strbank-text export --po --code-page CP850 --msgid-bugs-address l10n@strbank.org "
            "t.tbl -o t.pot && "
            "msginit --no-translator -l de_DE.UTF-8 -i t.pot -o de.po && "
            "sed -i -e 's/^\"PO-Revision-Date: .*/\"PO-Revision-Date: 2026-12-24 "
            "10:00+0100\\\\n\"/' "
            "-e 's/^\"Last-Translator: .*/\"Last-Translator: Anna Schmidt "
            "<anna@strbank.org>\\\\n\"/' "
            "-e '/^msgctxt \"1\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"Datei\"/' "
            "-e '/^msgctxt \"7\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"100% sicher: %s\"/' de.po && "
            "strbank-text refresh --code-page CP850 t.tbl de.po && "
            "msgen -o en.po t.pot && strbank-text refresh --code-page CP850 t.tbl en.po && "
            // A table translated before there was a PO file, in longer records.
            "printf '1 \"Datei\"\\n2 \"Neue Datei\"\\n' | "
            "strbank-text import --record-length 120 --code-page CP850 de.tbl && "
            "strbank-text export --po --code-page CP850 --msgid-bugs-address l10n@strbank.org "
            "--template t.tbl de.tbl -o old.po");
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }
    strbank::test::RunResult sh(const std::string& command) {
        return run_shell(dir, command, std::nullopt);
    }
    TempDir dir;
    const std::vector<std::string> files = {"t.pot", "de.po", "en.po", "old.po"};
};

// Each unit as translate-toolkit sees it: context, text in hex, flags.
TEST_F(TextPoToolkit, TranslateToolkitReadsEveryEntryWithItsLimit) {
    const char* script =
        "import sys\n"
        "from translate.storage import po\n"
        "f = po.pofile.parsefile(sys.argv[1])\n"
        "for u in f.units:\n"
        "    if u.isheader(): continue\n"
        "    flags = [x.strip() for c in u.typecomments for x in c[2:].split(',')]\n"
        "    print(u.getcontext(), u.source.encode('utf-8').hex(), ' '.join(flags))\n";
    write_file(dir.file("units.py"), script);
    if (sh("/usr/bin/python3 -c 'import translate.storage.po'").exit_code != 0)
        GTEST_SKIP() << "translate-toolkit is missing for /usr/bin/python3 (apt-get install "
                        "translate-toolkit)";
    // old.po states the limits of its table's records of 120 bytes, where no
    // record may go unterminated.
    std::string expected, expected_old;
    for (std::size_t i = 0; i < utf8_texts.size(); ++i)
        if (!utf8_texts[i].empty()) {
            const std::string unit = std::to_string(i + 1) + " " + hex(utf8_texts[i]);
            expected += unit + (i == 5 ? " max-length:100\n" : " max-length:99\n");
            expected_old += unit + " max-length:119\n";
        }
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        const auto r = sh("/usr/bin/python3 units.py " + file);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.output, file == "old.po" ? expected_old : expected);
    }
}

TEST_F(TextPoToolkit, PofilterReportsOnlyContent) {
    if (sh("command -v pofilter").exit_code != 0)
        GTEST_SKIP() << "pofilter is missing (apt-get install translate-toolkit)";
    std::set<std::string> content;
    for (const auto& c : content_checks) content.insert(c.name);
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        const auto r = sh("pofilter --progress=none " + file + " -o out.po");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.output, "");
        std::istringstream lines(read_file(dir.file("out.po")));
        std::set<std::string> reported;
        for (std::string line; std::getline(lines, line);) {
            const std::string mark = "# (pofilter) ";
            if (line.starts_with(mark))
                reported.insert(line.substr(mark.size(), line.find(':') - mark.size()));
        }
        for (const auto& name : reported)
            EXPECT_TRUE(content.count(name)) << "pofilter's check " << name << " reports on "
                                             << file << ", and it is not about content";
        // The template is all untranslated; msgen's file all unchanged.
        if (file == "t.pot") {
            EXPECT_EQ(reported, std::set<std::string>{"untranslated"});
        } else if (file == "en.po") {
            EXPECT_EQ(reported, std::set<std::string>{"unchanged"});
        }
    }
}

TEST_F(TextPoToolkit, I18nspectorWarnsOnlyOfFieldsATranslatorFills) {
    if (sh("command -v i18nspector").exit_code != 0)
        GTEST_SKIP() << "i18nspector is missing (apt-get install i18nspector)";
    // Without --msgid-bugs-address the field is empty, and said so.
    ASSERT_EQ(sh("strbank-text export --po --code-page CP850 t.tbl -o bare.pot").exit_code, 0);
    const struct {
        std::string file;
        std::set<std::string> allowed;
    } cases[] = {
        {"t.pot", {}},
        {"de.po", {}},
        {"en.po", translator_fields},
        {"bare.pot", {"no-report-msgid-bugs-to-header-field"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto r = sh("i18nspector " + c.file);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        std::istringstream lines(r.output);
        std::set<std::string> warned;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_FALSE(line.starts_with("E:")) << line;
            if (!line.starts_with("W:"))
                continue;
            // "W: FILE: TAG ..."
            const std::size_t tag = line.find(": ", 3) + 2;
            const std::string name = line.substr(tag, line.find(' ', tag) - tag);
            EXPECT_TRUE(c.allowed.count(name)) << line;
            warned.insert(name);
        }
        if (c.file == "bare.pot") {
            EXPECT_EQ(warned, c.allowed);
        }
    }
}

TEST_F(TextPoToolkit, MsgfmtChecksEveryFile) {
    for (const auto& file : files) {
        const auto r = sh("msgfmt -c -o /dev/null " + file);
        EXPECT_EQ(r.exit_code, 0) << file << ": " << r.output;
    }
}

// A translator works in a spreadsheet: po2csv, a translation typed into the
// CSV file (here quotes and a backslash, as CSV quotes them), csv2po with the
// PO file as template, which keeps the context that holds the record number,
// the limits and the flags. The import builds the table from it.
TEST_F(TextPoToolkit, TheSpreadsheetRouteCarriesATranslationBack) {
    if (sh("command -v po2csv csv2po").exit_code != 0)
        GTEST_SKIP() << "po2csv or csv2po is missing (apt-get install translate-toolkit)";
    ASSERT_EQ(sh("po2csv --progress=none de.po de.csv").exit_code, 0);
    // The row of record 2: location, source, an empty target.
    std::string csv = read_file(dir.file("de.csv"));
    const std::size_t row = csv.find("\"t.tbl:2\",");
    ASSERT_NE(row, std::string::npos) << csv;
    const std::size_t end = csv.find('\n', row);
    const std::size_t empty = csv.rfind(",\"\"", end);
    ASSERT_TRUE(empty != std::string::npos && empty > row) << csv;
    csv.replace(empty, 3, ",\"\"\"Eine\"\" Datei anlegen\\\"");
    write_file(dir.file("de.csv"), csv);
    const auto back =
        sh("csv2po --progress=none -t de.po de.csv back.po && msgfmt -c -o /dev/null back.po && "
           "strbank-text import --po --code-page CP850 --template t.tbl de.tbl back.po");
    ASSERT_EQ(back.exit_code, 0) << back.output;
    EXPECT_EQ(back.output,
              "strbank-text: de.tbl: 3 translated, 3 untranslated, 0 fuzzy, 0 not applied\n");
    std::vector<std::string> expected = cp850_texts;
    expected[0] = "Datei";
    expected[1] = "\"Eine\" Datei anlegen\\";
    expected[6] = "100% sicher: %s";
    // The translated table that is there keeps its own records of 120 bytes.
    EXPECT_EQ(read_file(dir.file("de.tbl")), headed_table(120, expected));
    // Nothing but the translation changed: our limits and flags are there.
    const std::string po = read_file(dir.file("back.po"));
    EXPECT_NE(po.find("#. at most 99 bytes in CP850\n#: t.tbl:2\n#, max-length:99\nmsgctxt "
                      "\"2\"\nmsgid \"Cr\xc3\xa9"
                      "er \\\"un\\\" fichier\\\\\"\nmsgstr \"\\\"Eine\\\" Datei anlegen\\\\\"\n"),
              std::string::npos)
        << po;
    const auto same =
        sh("strbank-text refresh --code-page CP850 t.tbl back.po -o - | cmp - back.po");
    EXPECT_EQ(same.exit_code, 0) << same.output;
}

}  // namespace
