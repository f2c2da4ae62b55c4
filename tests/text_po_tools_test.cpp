// strbank-text's PO commands with gettext's own tools, through the shell as
// a translator's script runs them: a template through msginit, a
// translation, a msgmerge after the source changed, msgcat, and back into a
// table; msgfmt --check of every file export writes; and the messages.
// POSIX only: these run through /bin/sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_case.h"
#include "support/process.h"
#include "support/shell.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run;
using strbank::test::TempDir;
using strbank::test::write_file;

strbank::test::RunResult sh(const TempDir& dir, const std::string& command) {
    return strbank::test::run_shell(dir, command, std::nullopt);
}

class TextPoWithGettext : public ::testing::Test {
  protected:
    void SetUp() override {
        if (sh(dir, "command -v msgfmt msginit msgmerge msgcat").exit_code != 0)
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
        const auto r = sh(dir, "msgfmt --check -o /dev/null " + file);
        EXPECT_EQ(r.exit_code, 0) << file << ": " << r.output;
    }
    TempDir dir;
};

TEST_F(TextPoWithGettext, TranslationComesBackAfterMsginitMsgmergeAndMsgcat) {
    auto export_template = [&] {
        const auto r = sh(dir, "strbank-text export --po --code-page CP850 menu.tbl -o menu.pot");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        check("menu.pot");
    };
    export_template();
    ASSERT_EQ(sh(dir, "msginit --no-translator -l ru_RU.UTF-8 -i menu.pot -o ru.po").exit_code, 0);
    // The translator fills in every entry, as an editor of PO files would.
    const auto translate =
        sh(dir,
           "sed -e '/^msgctxt \"1\"/,/^msgstr/ s/^msgstr \"\"/msgstr "
           "\"\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb\"/'"
           " -e '/^msgctxt \"2\"/,/^msgstr/ s/^msgstr \"\"/msgstr "
           "\"\xd0\xa1\xd0\xbe\xd0\xb7\xd0\xb4\xd0\xb0\xd1\x82\xd1\x8c\"/'"
           " -e '/^msgctxt \"4\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"\xd0\x95\\\\033, \\\\t, "
           "\xd0\xba\"/'"
           " -e '/^msgctxt \"5\"/,/^msgstr/ s/^msgstr \"\"/msgstr "
           "\"\xd1\x80\xd0\xb0\xd0\xb7\\\\n\xd0\xb4\xd0\xb2\xd0\xb0\"/'"
           " -e '/^msgctxt \"6\"/,/^msgstr/ s/^msgstr \"\"/msgstr \"\xd0\xb4\xd0\xb0\"/'"
           " ru.po > ru.tmp && mv ru.tmp ru.po");
    ASSERT_EQ(translate.exit_code, 0) << translate.output;
    check("ru.po");

    // The source text of record 2 changes; a new template is merged in.
    ASSERT_EQ(
        sh(dir, "printf 'Cr\\202er le fichier\\ny\\n' | strbank menu.tbl -M2 >/dev/null").exit_code,
        0);
    export_template();
    ASSERT_EQ(sh(dir, "msgmerge --quiet -o merged.po ru.po menu.pot && msgcat -o cat.po merged.po")
                  .exit_code,
              0);
    check("merged.po");
    const auto imported = sh(dir,
                             "strbank-text import --po --code-page CP850 --target-code-page CP866"
                             " --template menu.tbl ru.tbl merged.po");
    ASSERT_EQ(imported.exit_code, 0) << imported.output;
    EXPECT_EQ(imported.output,
              "strbank-text: ru.tbl: record 2 keeps its source bytes, as CP866 cannot hold U+00E9\n"
              "strbank-text: ru.tbl: 4 translated, 0 untranslated, 1 fuzzy, 0 not applied\n");
    // Record 2 falls back to its new source text; every other one is translated.
    const std::string expected =
        headed_table(100, {"\x94\xa0\xa9\xab",
                           "Cr\x82"
                           "er le fichier",
                           "", "\x85\x1b, \t, \xaa", "\xe0\xa0\xa7\n\xa4\xa2\xa0", "\xa4\xa0"});
    EXPECT_EQ(read_file(dir.file("ru.tbl")), expected);

    ASSERT_EQ(sh(dir,
                 "strbank-text import --po --code-page CP850 --target-code-page CP866"
                 " --template menu.tbl cat.tbl cat.po")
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
    const auto odd = sh(dir, "strbank-text export --po odd.tbl -o odd.pot");
    EXPECT_EQ(odd.exit_code, 0);
    EXPECT_EQ(odd.output,
              "strbank-text: odd.tbl: record 1 has bytes after its terminator, which the PO file "
              "does not carry\n"
              "strbank-text: odd.tbl: record 2 holds the control character 0x04, which a PO file "
              "cannot hold; left out\n"
              "strbank-text: odd.tbl: the partial last record is not carried\n");
    check("odd.pot");
    const auto w = sh(dir, "strbank-text export --po --code-page CP1252 w.tbl -o w.pot");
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
    const auto r = sh(dir,
                      "strbank-text import --po --code-page CP850 --target-code-page CP866"
                      " menu.tbl bad.po");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output,
              "strbank-text: bad.po:16: record 40 is not in the table, which has 6 records; entry "
              "not applied\n"
              "strbank-text: bad.po:6: the translation of record 1 is 100 bytes in CP866, more "
              "than its limit of 99\n"
              "strbank-text: bad.po:11: the character U+20AC of the translation of record 2 has no "
              "byte in CP866\n"
              "strbank-text: bad.po:13: a string without its closing quote\n"
              "strbank-text: menu.tbl: not changed (3 problems in bad.po)\n");
    EXPECT_EQ(read_file(dir.file("menu.tbl")), before);
}

}  // namespace
