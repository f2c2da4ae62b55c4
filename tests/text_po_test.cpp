// End-to-end tests of strbank-text's PO commands, on every platform: the
// template's exact bytes, translations built into tables, and imports that
// are refused and leave every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/cli_case.h"
#include "support/dry_run.h"
#include "support/po_entries.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::record;
using strbank::test::run_import;
using strbank::test::run_text;
using strbank::test::TempDir;
using strbank::test::write_file;

// Accented CP850 texts (é is 0x82, è 0x8A), a blank record, a control character.
std::string menu_table() {
    // Records of 12 bytes, which leave 11 for the text and one for its terminator. The third
    // record is blank but still takes a number, so the texts are records 1, 2, 4 and 5. The
    // literal for Créer is cut after \x82 because a hex escape takes in every hex digit that
    // follows, and the e of "er" is one; the g after \x8A is not, so that literal can stay whole.
    return headed_table(12, {"Fichier",
                             "Cr\x82"
                             "er",
                             "", "Fin\x1b", "R\x8Agle"});
}

using strbank::test::po_entry;
using strbank::test::po_header;

// Compares the whole template with a literal, so a change in header order, line ends, flags or
// blank lines fails here. The creation date is checked by pattern and then cut out, as its value
// cannot be written down beforehand.
TEST(TextPoExport, WritesTheSameTemplateBytesOnEveryPlatform) {
    TempDir dir;
    write_file(dir.file("menu.tbl"), menu_table());
    // ASSERT ends the test if the export fails, since the comparisons below need the file it
    // writes.
    ASSERT_EQ(
        run_text(dir, {"export", "--po", "--code-page", "CP850", "menu.tbl", "-o", "menu.pot"},
                 std::nullopt)
            .exit_code,
        0);
    // The entries go 1, 2, 4, 5: the blank record 3 gets none, yet the later ones keep their own
    // record numbers in both the reference and the msgctxt. The limit of 11 is the record length
    // of 12 less the terminator. The msgids are UTF-8, so 0x82 of the table is c3 a9 here, while
    // the control character 0x1b stands as a raw byte.
    const std::string expected =
        "# Texts of menu.tbl to translate.\n"
        "#, fuzzy\n"
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Project-Id-Version: menu.tbl\\n\"\n"
        "\"Report-Msgid-Bugs-To: \\n\"\n"
        "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
        "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
        "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
        "\"Language: \\n\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n"
        "\n#. at most 11 bytes in CP850\n#: menu.tbl:1\n#, max-length:11\nmsgctxt \"1\"\nmsgid "
        "\"Fichier\"\nmsgstr "
        "\"\"\n"
        "\n#. at most 11 bytes in CP850\n#: menu.tbl:2\n#, max-length:11\nmsgctxt \"2\"\nmsgid "
        "\"Cr\xc3\xa9"
        "er\"\nmsgstr \"\"\n"
        "\n#. at most 11 bytes in CP850\n#: menu.tbl:4\n#, max-length:11\nmsgctxt \"4\"\nmsgid "
        "\"Fin\x1b\"\nmsgstr "
        "\"\"\n"
        "\n#. at most 11 bytes in CP850\n#: menu.tbl:5\n#, max-length:11\nmsgctxt \"5\"\nmsgid "
        "\"R\xc3\xa8gle\"\nmsgstr \"\"\n";
    // The time of the export, the one line that differs from run to run.
    std::string written = read_file(dir.file("menu.pot"));
    // Two levels of escaping: four backslashes in this literal reach the regex as two, which match
    // the one backslash of the PO text's \n. The last \n of the literal is a real line end, so the
    // match covers the complete line and erasing it leaves no blank one behind.
    const std::regex date(
        "\"POT-Creation-Date: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}\\+0000\\\\n\"\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(written, found, date)) << written;
    // The expected text lacks the date line, so the offset where PO-Revision-Date starts there is
    // the offset the date line must have in the written file. This pins its place between
    // Report-Msgid-Bugs-To and PO-Revision-Date, which the comparison after the erase could no
    // longer show.
    EXPECT_EQ(found.position(0), expected.find("\"PO-Revision-Date"));
    // The match holds iterators into the written string, so its position and length have to be
    // read before the erase changes that string. Both are signed, hence the casts.
    written.erase(static_cast<std::size_t>(found.position(0)),
                  static_cast<std::size_t>(found.length(0)));
    EXPECT_EQ(written, expected);
    // Standard output carries the same bytes; CP437 is the default code page.
    const auto out = run_text(dir, {"export", "--po", "menu.tbl"}, std::nullopt);
    EXPECT_EQ(out.exit_code, 0);
    // No --code-page is given here, so the code page named in the limit comment shows which
    // default was taken.
    EXPECT_NE(out.output.find("#. at most 11 bytes in CP437\n"), std::string::npos);
}

// Imports the same PO file twice: first from a separate template into a new table, then with
// --fuzzy into a copy of the table itself. The two results differ in record 4 alone, the fuzzy
// one.
TEST(TextPoImport, BuildsTheTranslatedTableInTheTargetCodePage) {
    TempDir dir;
    write_file(dir.file("menu.tbl"), menu_table());
    // Файл, Создать; Fin is fuzzy and stays; Règle untranslated.
    write_file(dir.file("ru.po"),
               po_header + po_entry(1, "Fichier", "\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb") +
                   po_entry(2,
                            "Cr\xc3\xa9"
                            "er",
                            "\xd0\xa1\xd0\xbe\xd0\xb7\xd0\xb4\xd0\xb0\xd1\x82\xd1\x8c") +
                   po_entry(4, "Fin\\033", "\xd0\x9a\\033", "#, fuzzy\n") +
                   po_entry(5, "R\xc3\xa8gle", ""));
    // Limits have to be counted in bytes of the target code page for this to pass: Создать is 14
    // bytes in UTF-8, over the limit of 11, but 7 in CP866.
    ASSERT_EQ(run_text(dir,
                       {"import", "--po", "--code-page=CP850", "--target-code-page=CP866",
                        "--template", "menu.tbl", "ru.tbl", "ru.po"},
                       std::nullopt)
                  .exit_code,
              0);
    // Record 4 keeps its source text because its entry is fuzzy, record 5 because its msgstr is
    // empty. Record 5 also keeps the byte 0x8A, as CP866 has no è to convert it to.
    const std::string expected = headed_table(
        12, {"\x94\xa0\xa9\xab", "\x91\xae\xa7\xa4\xa0\xe2\xec", "", "Fin\x1b", "R\x8Agle"});
    EXPECT_EQ(read_file(dir.file("ru.tbl")), expected);
    // The template is an input and must come out of the import unchanged.
    EXPECT_EQ(read_file(dir.file("menu.tbl")), menu_table());

    // --fuzzy applies the fuzzy one too; without a template the table is its own source.
    std::filesystem::copy_file(dir.file("menu.tbl"), dir.file("same.tbl"));
    // The PO file writes the control character as the octal escape \033, which has to be read as
    // the byte 0x1b both to match the source text Fin and to build the translation. In the result,
    // 0x8a of record 4 is the CP866 К, while the same byte in record 5 is still the CP850 è of its
    // untranslated source.
    ASSERT_EQ(run_text(dir,
                       {"import", "--po", "--code-page=CP850", "--target-code-page=CP866",
                        "--fuzzy", "same.tbl", "ru.po"},
                       std::nullopt)
                  .exit_code,
              0);
    EXPECT_EQ(read_file(dir.file("same.tbl")),
              headed_table(12, {"\x94\xa0\xa9\xab", "\x91\xae\xa7\xa4\xa0\xe2\xec", "", "\x8a\x1b",
                                "R\x8Agle"}));
}

TEST(TextPoImport, GivesTheRecordsThatKeepTheirSourceTextTheTargetCodePageToo) {
    TempDir dir;
    // Café in CP850 (é 0x82) is 0xE9 in CP1252; the bytes after a terminator stay.
    write_file(dir.file("src.tbl"), headed_table(8, {"one", std::string("Caf\x82\0zz", 7)}));
    // Record 2 has an entry with an empty msgstr, so it counts as untranslated rather than
    // missing, and its source text is what goes into the new table.
    write_file(dir.file("t.po"),
               po_header + po_entry(1, "one", "un") + po_entry(2, "Caf\xc3\xa9", ""));
    ASSERT_EQ(run_text(dir,
                       {"import", "--po", "--code-page=CP850", "--target-code-page=CP1252",
                        "--template=src.tbl", "fr.tbl", "t.po"},
                       std::nullopt)
                  .exit_code,
              0);
    // Only the text before the terminator is converted: 0x82 becomes 0xe9, and zz after the null
    // byte is copied as it was. The length 7 is passed to std::string because construction from
    // the bare literal would stop at the null byte and lose zz.
    EXPECT_EQ(read_file(dir.file("fr.tbl")),
              headed_table(8, {"un", std::string("Caf\xe9\0zz", 7)}));
    // CP866 has no é: the record keeps its bytes (and the import says so).
    ASSERT_EQ(run_text(dir,
                       {"import", "--po", "--code-page=CP850", "--target-code-page=CP866",
                        "--template=src.tbl", "ru.tbl", "t.po"},
                       std::nullopt)
                  .exit_code,
              0);
    EXPECT_EQ(read_file(dir.file("ru.tbl")),
              headed_table(8, {"un", std::string("Caf\x82\0zz", 7)}));
}

// The translation of docs/translating.md's walk as msgmerge left it, imported here on
// every platform, so Windows builds the same table from the same file.
TEST(TextPoImport, TheReadmeWalkBuildsTheSameTableEverywhere) {
    TempDir dir;
    // Rules in record 3 hold a CP850 è, so matching it to its entry depends on --code-page: 0x8A
    // has to be read as the c3 a8 of the msgid.
    write_file(dir.file("jeu.tbl"),
               headed_table(100, {"Fichier", "Nouveau fichier", "R\x8Agles du jeu"}));
    // Entry 2 is fuzzy and carries its previous msgid in #| lines, which must not be taken for the
    // current one. The entries have no max-length flag, so the import has to do without it.
    write_file(dir.file("ru.po"),
               "# Texts of jeu.tbl to translate.\n"
               "msgid \"\"\n"
               "msgstr \"\"\n"
               "\"Project-Id-Version: jeu.tbl\\n\"\n"
               "\"Language: ru\\n\"\n"
               "\"MIME-Version: 1.0\\n\"\n"
               "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
               "\"Content-Transfer-Encoding: 8bit\\n\"\n"
               "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && \"\n"
               "\"n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n"
               "\n"
               "#. at most 99 bytes in CP850\n"
               "#: jeu.tbl:1\n"
               "msgctxt \"1\"\n"
               "msgid \"Fichier\"\n"
               "msgstr \"\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb\"\n"
               "\n"
               "#. at most 99 bytes in CP850\n"
               "#: jeu.tbl:2\n"
               "#, fuzzy\n"
               "#| msgctxt \"2\"\n"
               "#| msgid \"Cr\xc3\xa9"
               "er un fichier\"\n"
               "msgctxt \"2\"\n"
               "msgid \"Nouveau fichier\"\n"
               "msgstr \"\xd0\xa1\xd0\xbe\xd0\xb7\xd0\xb4\xd0\xb0\xd1\x82\xd1\x8c "
               "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb\"\n"
               "\n"
               "#. at most 99 bytes in CP850\n"
               "#: jeu.tbl:3\n"
               "msgctxt \"3\"\n"
               "msgid \"R\xc3\xa8gles du jeu\"\n"
               "msgstr \"\xd0\x9f\xd1\x80\xd0\xb0\xd0\xb2\xd0\xb8\xd0\xbb\xd0\xb0 "
               "\xd0\xb8\xd0\xb3\xd1\x80\xd1\x8b\"\n");
    // Kept in a variable because the second run below repeats these arguments with --fuzzy added.
    const std::vector<std::string> args = {
        "import", "--po",       "--code-page", "CP850",      "--target-code-page",
        "CP866",  "--template", "jeu.tbl",     "jeu-ru.tbl", "ru.po"};
    ASSERT_EQ(run_text(dir, args, std::nullopt).exit_code, 0);
    const std::string file = "\x94\xa0\xa9\xab";                                // Файл
    const std::string rules = "\x8f\xe0\xa0\xa2\xa8\xab\xa0 \xa8\xa3\xe0\xeb";  // Правила игры
    EXPECT_EQ(read_file(dir.file("jeu-ru.tbl")),
              headed_table(100, {file, "Nouveau fichier", rules}));

    std::vector<std::string> fuzzy = args;
    fuzzy.push_back("--fuzzy");
    // Writes over the table of the first run. The texts still come from jeu.tbl through
    // --template, so the entries are matched against the French source and not against the Russian
    // result.
    ASSERT_EQ(run_text(dir, fuzzy, std::nullopt).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("jeu-ru.tbl")),
              headed_table(100, {file, "\x91\xae\xa7\xa4\xa0\xe2\xec \xe4\xa0\xa9\xab", rules}));
}

// An entry made for another text than its record's is what a file not
// merged with the current template holds: refused, nothing written, unless
// --allow-stale takes its record as untranslated.
TEST(TextPoImport, KeepsEverythingElseOfTheSourceAndSkipsEntriesForOtherTextsOnlyWhenAllowed) {
    TempDir dir;
    // Bytes after a terminator survive where no translation lands.
    const std::string table = headed_table(6, {"one", std::string("two\0x", 5)}) + "pa";
    write_file(dir.file("t.tbl"), table);
    write_file(dir.file("t.po"), po_header + po_entry(1, "one", "eins") +
                                     po_entry(2, "zwo", "zwei") + po_entry(9, "nine", "neun"));
    const auto refused = run_import(dir, {"import", "--po", "t.tbl", "t.po"}, std::nullopt);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(strbank::test::lf_lines(refused.errors),
              "strbank-text: t.po:13: record 9 is not in the table, which has 2 records; entry "
              "not applied\n"
              "strbank-text: t.po:9: msgid is not the text of record 2 (the entry was made for "
              "another text)\n"
              "strbank-text: t.po: 1 entry made for another text than the record's: the file was "
              "not merged with the current template; merge it with a new one (strbank-text export "
              "--po t.tbl -o new.pot; msgmerge --update t.po new.pot; strbank-text refresh t.tbl "
              "t.po), or take those records as untranslated with --allow-stale\n"
              "strbank-text: t.tbl: not changed (1 problem in t.po)\n");
    EXPECT_EQ(read_file(dir.file("t.tbl")), table);
    const auto allowed =
        run_import(dir, {"import", "--po", "--allow-stale", "t.tbl", "t.po"}, std::nullopt);
    ASSERT_EQ(allowed.exit_code, 0) << allowed.errors;
    EXPECT_NE(allowed.errors.find("t.po:9: msgid is not the text of record 2 (the entry was made "
                                  "for another text); taken as untranslated"),
              std::string::npos)
        << allowed.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")),
              headed_table(6, {"eins", std::string("two\0x", 5)}) + "pa");
}

TEST(TextPoImport, RefusesAndWritesNothingWhileAnyTranslationCannotBeWritten) {
    struct Case {
        const char* name;
        std::string po;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"too long", po_header + po_entry(1, "Fichier", "Dateiverwaltung"), {}},
        {"not in the code page", po_header + po_entry(1, "Fichier", "\xe2\x82\xac"), {}},
        {"syntax", po_header + po_entry(1, "Fichier", "Datei") + "msgstr \"x\"\n", {}},
        {"other charset",
         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=KOI8-R\\n\"\n",
         {}},
        {"below the threshold", po_header + po_entry(1, "Fichier", "Datei"), {"--threshold=50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("menu.tbl"), menu_table());
        write_file(dir.file("t.po"), c.po);
        std::vector<std::string> args = {"import", "--po",     "--code-page",
                                         "850",    "menu.tbl", "t.po"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(run_import(dir, args, std::nullopt).exit_code, 1);
        EXPECT_EQ(read_file(dir.file("menu.tbl")), menu_table());
        // A new table is not created either.
        args[4] = "new.tbl";
        args.insert(args.end(), {"--template", "menu.tbl"});
        EXPECT_EQ(run_import(dir, args, std::nullopt).exit_code, 1);
        EXPECT_FALSE(std::filesystem::exists(dir.file("new.tbl")));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  2);
    }
}

// A record whose text fills it has no terminator: the template states its
// whole length as its limit, the import holds its translation to it, and a
// translation that fills it leaves it unterminated, as its source was. Every
// other record keeps room for its terminator, whatever its bytes after one.
TEST(TextPoImport, ARecordWithoutATerminatorMayBeFilledAgain) {
    // CP850: é is 0x82, è 0x8A.
    const std::string table = headed_table(6, {"Entrer", "Fin", std::string("Oui\0ab", 6),
                                               "cr\x82"
                                               "e\x8a"
                                               "!"});
    TempDir dir;
    write_file(dir.file("s.tbl"), table);
    const auto exported =
        run_text(dir, {"export", "--po", "--code-page", "CP850", "s.tbl"}, std::nullopt);
    ASSERT_EQ(exported.exit_code, 0) << exported.errors;
    for (const auto* limits :
         {"#. at most 6 bytes in CP850\n#: s.tbl:1\n", "#. at most 5 bytes in CP850\n#: s.tbl:2\n",
          "#. at most 5 bytes in CP850\n#: s.tbl:3\n", "#. at most 6 bytes in CP850\n#: s.tbl:4\n"})
        EXPECT_NE(exported.output.find(limits), std::string::npos) << limits << exported.output;

    struct Case {
        const char* name;
        std::string po;
        std::string table;  // empty: refused with message
        std::string message;
    };
    const std::string others = po_entry(2, "Fin", "") + po_entry(3, "Oui", "") +
                               po_entry(4,
                                        "cr\xc3\xa9"
                                        "e\xc3\xa8"
                                        "!",
                                        "");
    const std::vector<Case> cases = {
        {"its own text", po_entry(1, "Entrer", "Entrer") + others, table, ""},
        {"filled by another", po_entry(1, "Entrer", "Sortir") + others,
         headed_table(6, {"Sortir", "Fin", std::string("Oui\0ab", 6),
                          "cr\x82"
                          "e\x8a"
                          "!"}),
         ""},
        {"shorter, so terminated", po_entry(1, "Entrer", "Va") + others,
         headed_table(6, {"Va", "Fin", std::string("Oui\0ab", 6),
                          "cr\x82"
                          "e\x8a"
                          "!"}),
         ""},
        {"one byte too many", po_entry(1, "Entrer", "Sortie!") + others, "",
         "the translation of record 1 is 7 bytes in CP850, more than its limit of 6"},
        {"a terminated record is not filled",
         po_entry(1, "Entrer", "") + po_entry(2, "Fin", "Finale") + po_entry(3, "Oui", "") +
             po_entry(4,
                      "cr\xc3\xa9"
                      "e\xc3\xa8"
                      "!",
                      ""),
         "", "the translation of record 2 is 6 bytes in CP850, more than its limit of 5"},
        {"nor one with bytes after its terminator",
         po_entry(1, "Entrer", "") + po_entry(2, "Fin", "") + po_entry(3, "Oui", "Ouiiii") +
             po_entry(4,
                      "cr\xc3\xa9"
                      "e\xc3\xa8"
                      "!",
                      ""),
         "", "the translation of record 3 is 6 bytes in CP850, more than its limit of 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("t.po"), po_header + c.po);
        std::filesystem::remove(dir.file("t.tbl"));
        const auto r = run_import(
            dir, {"import", "--po", "--code-page", "CP850", "--template", "s.tbl", "t.tbl", "t.po"},
            std::nullopt);
        if (c.table.empty()) {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
            EXPECT_FALSE(std::filesystem::exists(dir.file("t.tbl")));
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.errors;
            EXPECT_EQ(read_file(dir.file("t.tbl")), c.table);
        }
    }
}

// A translated table that is there keeps its own layout and record length
// unless an option names one; a new one takes the source's.
TEST(TextPoImport, ATranslatedTableKeepsItsShapeUnlessAnOptionNamesOne) {
    const std::string source = headed_table(20, {"Open", "Save"});
    const std::string long_text(40, 'o');  // more than the source's 19, within 49
    struct Case {
        const char* name;
        std::string before;  // the translated table; empty: none
        std::vector<std::string> options;
        std::string after;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"longer records kept",
         headed_table(120, {"x", "y"}),
         {},
         headed_table(120, {long_text, "Sichern"})},
        {"a translation its own records hold",
         headed_table(50, {"x"}),
         {},
         headed_table(50, {long_text, "Sichern"})},
        {"a plain table kept",
         strbank::test::plain_table({"x"}),
         {},
         strbank::test::plain_table({long_text, "Sichern"})},
        {"--record-length named",
         headed_table(120, {"x"}),
         {"--record-length", "60"},
         headed_table(60, {long_text, "Sichern"})},
        {"--layout named",
         headed_table(120, {"x"}),
         {"--layout", "plain"},
         strbank::test::plain_table({long_text, "Sichern"})},
        {"a new table takes the source's", "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("s.tbl"), source);
        if (!c.before.empty())
            write_file(dir.file("tr.tbl"), c.before);
        write_file(dir.file("t.po"),
                   po_header + po_entry(1, "Open", long_text) + po_entry(2, "Save", "Sichern"));
        std::vector<std::string> args = {"import", "--po", "--template", "s.tbl", "tr.tbl", "t.po"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run_import(dir, args, std::nullopt);
        if (c.after.empty()) {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.errors.find("the translation of record 1 is 40 bytes in CP437, more than "
                                    "its limit of 19"),
                      std::string::npos)
                << r.errors;
            EXPECT_FALSE(std::filesystem::exists(dir.file("tr.tbl")));
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.errors;
            EXPECT_EQ(read_file(dir.file("tr.tbl")), c.after);
        }
    }
}

TEST(TextPoImport, TellsUsageErrorsApart) {
    TempDir dir;
    write_file(dir.file("menu.tbl"), menu_table());
    write_file(dir.file("t.po"), po_header);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"import", "--po", "menu.tbl", "t.po", "--threshold", "101"},
             {"import", "--po", "menu.tbl", "t.po", "--target-code-page", "KOI8-T"},
             {"import", "menu.tbl", "t.po", "--fuzzy"},
             {"import", "menu.tbl", "t.po", "--allow-missing"},
             {"export", "--po", "menu.tbl", "--allow-missing"},
             {"import", "--po", "menu.tbl", "t.po", "--layout", "plain", "--record-length", "20"},
             {"export", "menu.tbl", "--template", "x"},
             {"export", "--po", "menu.tbl", "--keep-identical"},
             {"export", "--po", "--template", "menu.tbl", "menu.tbl", "--record-length", "120"},
             {"export", "menu.tbl", "--msgid-bugs-address", "a@b"}}) {
        EXPECT_EQ(run_text(dir, args, std::nullopt).exit_code, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(read_file(dir.file("menu.tbl")), menu_table());
    }
    // Without a template, the table itself must be there.
    EXPECT_EQ(run_import(dir, {"import", "--po", "missing.tbl", "t.po"}, std::nullopt).exit_code,
              1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.tbl")));
}

// Applied, a file without entries or one that lacks some would give the
// records their source texts: refused, the translated table left as it was.
TEST(TextPoImport, RefusesAFileWithoutTheEntriesOfTheTemplate) {
    const std::string translated = headed_table(12, {"File", "Create", "", "End\x1b", "Rule"});
    struct Case {
        const char* name;
        std::string po;
        std::string errors;
    };
    const std::string cut = po_header + po_entry(1, "Fichier", "File") +
                            po_entry(2,
                                     "Cr\xc3\xa9"
                                     "er",
                                     "Create");
    const std::vector<Case> cases = {
        {"empty", "", "strbank-text: t.po: empty PO file; ru.tbl not changed\n"},
        {"blank lines", "\n\n", "strbank-text: t.po: empty PO file; ru.tbl not changed\n"},
        {"a header alone", po_header,
         "strbank-text: t.po: no entries, only a header; ru.tbl not changed\n"},
        {"a header and an obsolete entry",
         po_header + "\n#~ msgctxt \"1\"\n#~ msgid \"Fichier\"\n#~ msgstr \"File\"\n",
         "strbank-text: t.po: no entries, only a header and obsolete ones; ru.tbl not changed\n"},
        {"cut short", cut,
         "strbank-text: t.po: no entry for records 4 and 5 (msgctxt \"4\" and \"5\")\n"
         "strbank-text: t.po: a PO file cut short lacks entries too; if this one was made from "
         "an older template, merge it with a new one (strbank-text export --po --code-page CP850 "
         "menu.tbl -o new.pot; msgmerge --update t.po new.pot; strbank-text refresh --code-page "
         "CP850 menu.tbl t.po), or take those records as untranslated with --allow-missing\n"
         "strbank-text: ru.tbl: not changed (1 problem in t.po)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("menu.tbl"), menu_table());
        write_file(dir.file("ru.tbl"), translated);
        write_file(dir.file("t.po"), c.po);
        const auto r = run_import(
            dir, {"import", "--po", "--code-page=CP850", "--template=menu.tbl", "ru.tbl", "t.po"},
            std::nullopt);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors, strbank::test::lines(c.errors));
        EXPECT_EQ(read_file(dir.file("ru.tbl")), translated);
    }
    // --allow-missing takes the records without an entry as untranslated.
    TempDir dir;
    write_file(dir.file("menu.tbl"), menu_table());
    write_file(dir.file("t.po"), cut);
    const auto r = run_text(dir,
                            {"import", "--po", "--code-page=CP850", "--template=menu.tbl", "ru.tbl",
                             "t.po", "--allow-missing"},
                            std::nullopt);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.errors, strbank::test::lines(
                            "strbank-text: t.po: no entry for records 4 and 5 (msgctxt \"4\" and "
                            "\"5\"); taken as untranslated\n"
                            "strbank-text: created ru.tbl\n"
                            "strbank-text: ru.tbl: 2 translated, 2 untranslated, 0 fuzzy, 0 not "
                            "applied\n"));
    EXPECT_EQ(read_file(dir.file("ru.tbl")),
              headed_table(12, {"File", "Create", "", "Fin\x1b", "R\x8Agle"}));
}

}  // namespace
