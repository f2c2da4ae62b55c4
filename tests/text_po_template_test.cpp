// export --po --template: a table translated before there was a PO file,
// written as one (msgid from the source, msgstr from the translation) and
// built back by import --po in the translated table's own shape. The tables
// are the walk's of docs/translating.md: jeu.tbl in CP850 and its translations.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/dry_run.h"
#include "support/po_entries.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

#ifndef _WIN32
#include "support/shell.h"
#endif

namespace {

using strbank::test::headed_table;
using strbank::test::plain_table;
using strbank::test::read_file;
using strbank::test::record;
using strbank::test::run_text;
using strbank::test::TempDir;
using strbank::test::write_file;

// The source table at the end of docs/translating.md's walk (CP850: é 0x82, è 0x8A).
std::string jeu_table() {
    return headed_table(100, {"Fichier", "Nouveau fichier", "R\x8Agles du jeu", "Quitter", "OK"});
}

// Its Russian translation in CP866, made by hand in longer records: Файл,
// Новый файл, Правила игры; record 4 blank (not translated yet), record 5
// the same as its source.
const std::string ru_texts[] = {"\x94\xa0\xa9\xab", "\x8d\xae\xa2\xeb\xa9 \xe4\xa0\xa9\xab",
                                "\x8f\xe0\xa0\xa2\xa8\xab\xa0 \xa8\xa3\xe0\xeb", "", "OK"};

std::vector<std::string> ru_records() {
    return {std::begin(ru_texts), std::end(ru_texts)};
}

std::string record_of(const std::string& table, std::size_t header, std::size_t length,
                      std::size_t index) {
    return table.substr(header + index * length, length);
}

// The export, then the import in the translated table's shape (shape:
// --layout/--record-length as given); the built table's bytes.
std::string round_trip(const TempDir& dir, const std::vector<std::string>& shape,
                       const std::vector<std::string>& export_options = {}) {
    std::vector<std::string> args = {"export",
                                     "--po",
                                     "--code-page=CP850",
                                     "--target-code-page=CP866",
                                     "--template",
                                     "jeu.tbl",
                                     "ru.tbl",
                                     "-o",
                                     "ru.po"};
    args.insert(args.end(), export_options.begin(), export_options.end());
    const auto exported = run_text(dir, args, std::nullopt);
    EXPECT_EQ(exported.exit_code, 0) << exported.errors;
    args = {"import",     "--po",    "--code-page=CP850", "--target-code-page=CP866",
            "--template", "jeu.tbl", "built.tbl",         "ru.po"};
    args.insert(args.end(), shape.begin(), shape.end());
    const auto imported = run_text(dir, args, std::nullopt);
    EXPECT_EQ(imported.exit_code, 0) << imported.errors;
    return read_file(dir.file("built.tbl"));
}

TEST(TextPoTemplateExport, ImportInTheTranslatedShapeRebuildsEveryTranslatedRecord) {
    struct Case {
        const char* name;
        std::string translated;  // the table file
        std::vector<std::string> shape;
        std::size_t header;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {"the source's shape", headed_table(100, ru_records()), {}, 3, 100},
        {"longer records", headed_table(140, ru_records()), {"--record-length=140"}, 3, 140},
        {"shorter records", headed_table(20, ru_records()), {"--record-length", "20"}, 3, 20},
        {"plain", plain_table(ru_records()), {"--layout=plain"}, 0, 161},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("jeu.tbl"), jeu_table());
        write_file(dir.file("ru.tbl"), c.translated);
        const std::string built = round_trip(dir, c.shape);
        ASSERT_EQ(built.size(), c.translated.size());
        EXPECT_EQ(built.substr(0, c.header), c.translated.substr(0, c.header));
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(record_of(built, c.header, c.length, i),
                      record_of(c.translated, c.header, c.length, i))
                << "record " << i + 1;
        // Untranslated: the blank record gets its source text, the one equal
        // to its source is itself.
        EXPECT_EQ(record_of(built, c.header, c.length, 3), record(c.length, "Quitter"));
        EXPECT_EQ(record_of(built, c.header, c.length, 4), record(c.length, "OK"));
    }
}

TEST(TextPoTemplateExport, WritesTheTranslationsWithTheTranslatedTablesLimits) {
    TempDir dir;
    write_file(dir.file("jeu.tbl"), jeu_table());
    write_file(dir.file("ru.tbl"), headed_table(140, ru_records()));
    round_trip(dir, {"--record-length=140"});
    const std::string po = read_file(dir.file("ru.po"));
    const std::string expected_entries =
        "\n#. at most 139 bytes in CP866\n#: jeu.tbl:1\n#, max-length:139\nmsgctxt \"1\"\nmsgid "
        "\"Fichier\"\n"
        "msgstr \"\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb\"\n"
        "\n#. at most 139 bytes in CP866\n#: jeu.tbl:2\n#, max-length:139\nmsgctxt \"2\"\nmsgid "
        "\"Nouveau "
        "fichier\"\nmsgstr \"\xd0\x9d\xd0\xbe\xd0\xb2\xd1\x8b\xd0\xb9 "
        "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb\"\n"
        "\n#. at most 139 bytes in CP866\n#: jeu.tbl:3\n#, max-length:139\nmsgctxt \"3\"\nmsgid "
        "\"R\xc3\xa8gles du "
        "jeu\"\nmsgstr \"\xd0\x9f\xd1\x80\xd0\xb0\xd0\xb2\xd0\xb8\xd0\xbb\xd0\xb0 "
        "\xd0\xb8\xd0\xb3\xd1\x80\xd1\x8b\"\n"
        "\n#. at most 139 bytes in CP866\n#: jeu.tbl:4\n#, max-length:139\nmsgctxt \"4\"\nmsgid "
        "\"Quitter\"\n"
        "msgstr \"\"\n"
        "\n#. at most 139 bytes in CP866\n#: jeu.tbl:5\n#, max-length:139\nmsgctxt \"5\"\nmsgid "
        "\"OK\"\nmsgstr \"\"\n";
    ASSERT_TRUE(po.ends_with(expected_entries)) << po;
    // The template's header: a translator's tool fills it in.
    EXPECT_TRUE(po.starts_with("# Texts of jeu.tbl to translate.\n#, fuzzy\nmsgid \"\"\n")) << po;

    // Kept identical, the same record is a translation of its own.
    round_trip(dir, {"--record-length=140"}, {"--keep-identical"});
    EXPECT_TRUE(read_file(dir.file("ru.po")).ends_with("msgid \"OK\"\nmsgstr \"OK\"\n"));
}

TEST(TextPoTemplateExport, NamesWhatItCannotCarryAndLeavesItUntranslated) {
    TempDir dir;
    write_file(dir.file("jeu.tbl"), jeu_table());
    // 1: bytes after the terminator (the text goes, the rest does not);
    // 2: the control character 0x04; 3: a line break its source lacks;
    // 4: fills its 8 bytes, which no translation may at another length;
    // 5: fits. Records 6 and 7 have no source record.
    write_file(dir.file("ru.tbl"), headed_table(8, {std::string("Ja\0zz", 5), "a\x04", "b\n",
                                                    "12345678", "ok!", "extra", ""}) +
                                       "xy");
    const auto exported =
        run_text(dir,
                 {"export", "--po", "--code-page=CP850", "--target-code-page=CP866", "--template",
                  "jeu.tbl", "ru.tbl", "-o", "ru.po"},
                 std::nullopt);
    EXPECT_EQ(exported.exit_code, 0);
    EXPECT_EQ(strbank::test::lf_lines(exported.errors),
              "strbank-text: ru.tbl: record 1 has bytes after its terminator, which the PO file "
              "does not carry\n"
              "strbank-text: ru.tbl: record 2 holds the control character 0x04, which a PO file "
              "cannot hold; left untranslated\n"
              "strbank-text: ru.tbl: record 3 begins or ends with a line break where its source "
              "does not, or the other way round, which msgfmt --check refuses; left "
              "untranslated\n"
              "strbank-text: ru.tbl: record 4 is 8 bytes, more than the limit of 7 a translation "
              "of it has; left untranslated\n"
              "strbank-text: ru.tbl: records 6 and 7 have no record in jeu.tbl and are not "
              "carried\n"
              "strbank-text: ru.tbl: the partial last record is not carried\n");
    const std::string po = read_file(dir.file("ru.po"));
    for (const char* entry :
         {"msgid \"Fichier\"\nmsgstr \"Ja\"\n", "msgid \"OK\"\nmsgstr \"ok!\"\n",
          "msgid \"Nouveau fichier\"\nmsgstr \"\"\n", "msgid \"Quitter\"\nmsgstr \"\"\n"})
        EXPECT_NE(po.find(entry), std::string::npos) << entry;
    EXPECT_EQ(po.find("msgctxt \"6\""), std::string::npos);

    // A byte the target code page has no character for.
    write_file(dir.file("fr.tbl"), headed_table(100, {"Fichier\x81"}));
    const auto cp1252 = run_text(dir,
                                 {"export", "--po", "--code-page=CP850",
                                  "--target-code-page=CP1252", "--template", "jeu.tbl", "fr.tbl"},
                                 std::nullopt);
    EXPECT_EQ(cp1252.exit_code, 0);
    EXPECT_EQ(strbank::test::lf_lines(cp1252.errors),
              "strbank-text: fr.tbl: record 1 holds the byte 0x81, which CP1252 has no character "
              "for; left untranslated\n");
    EXPECT_NE(cp1252.output.find("msgid \"Nouveau fichier\"\nmsgstr \"\"\n"), std::string::npos);
}

TEST(TextPoTemplateExport, RefusesToWriteOverEitherTable) {
    TempDir dir;
    write_file(dir.file("jeu.tbl"), jeu_table());
    write_file(dir.file("ru.tbl"), headed_table(100, ru_records()));
    for (const char* output : {"jeu.tbl", "ru.tbl"}) {
        const auto r = run_text(
            dir, {"export", "--po", "--template", "jeu.tbl", "ru.tbl", "-o", output}, std::nullopt);
        EXPECT_EQ(r.exit_code, 1) << output;
    }
    EXPECT_EQ(read_file(dir.file("jeu.tbl")), jeu_table());
    EXPECT_EQ(read_file(dir.file("ru.tbl")), headed_table(100, ru_records()));
}

// In a table of shorter records, an untranslated source text that no longer
// fits would be cut into another text: refused, and nothing written.
TEST(TextPoTemplateImport, RefusesASourceTextTheNewShapeCannotHold) {
    TempDir dir;
    write_file(dir.file("jeu.tbl"), jeu_table());
    write_file(dir.file("ru.po"), strbank::test::po_header +
                                      strbank::test::po_entry(1, "Fichier", "Datei") +
                                      strbank::test::po_entry(2, "Nouveau fichier", "Neu") +
                                      strbank::test::po_entry(3, "R\xc3\xa8gles du jeu", "") +
                                      strbank::test::po_entry(4, "Quitter", "Ende") +
                                      strbank::test::po_entry(5, "OK", ""));
    const auto refused =
        strbank::test::run_import(dir,
                                  {"import", "--po", "--code-page=CP850", "--record-length=10",
                                   "--template=jeu.tbl", "de.tbl", "ru.po"},
                                  std::nullopt);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(strbank::test::lf_lines(refused.errors),
              "strbank-text: de.tbl: record 3 keeps its source text of 13 bytes, which a record "
              "of 10 bytes cannot hold\n"
              "strbank-text: de.tbl: not changed (1 problem in ru.po)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("de.tbl")));
    // Longer records take it, with room for a longer translation.
    const auto taken = run_text(dir,
                                {"import", "--po", "--code-page=CP850", "--record-length=14",
                                 "--template=jeu.tbl", "de.tbl", "ru.po"},
                                std::nullopt);
    EXPECT_EQ(taken.exit_code, 0) << taken.errors;
    EXPECT_EQ(read_file(dir.file("de.tbl")),
              headed_table(14, {"Datei", "Neu", "R\x8Agles du jeu", "Ende", "OK"}));
}

#ifndef _WIN32
TEST(TextPoTemplateExport, GettextsCheckIsContentWithTheFile) {
    TempDir dir;
    if (strbank::test::run_shell(dir, "command -v msgfmt", std::nullopt).exit_code != 0)
        FAIL() << "gettext's msgfmt is missing (apt-get install gettext)";
    // A text with line breaks in both, which gettext writes on lines of their own.
    write_file(dir.file("ru.tbl"), headed_table(140, ru_records()) + record(140, "a\nb\x82\n"));
    write_file(dir.file("jeu.tbl"), jeu_table() + record(100, "x\ny\n"));
    round_trip(dir, {"--record-length=140"});
    const auto r = strbank::test::run_shell(dir, "msgfmt --check --statistics -o /dev/null ru.po",
                                            std::nullopt);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Nothing but the header fields the translator fills in, and the counts.
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("still has the initial default value") == std::string::npos) {
            EXPECT_EQ(line, "4 translated messages, 2 untranslated messages.");
        }
    }
}
#else
TEST(TextPoTemplateExport, GettextsCheckIsContentWithTheFile) {
    GTEST_SKIP() << "gettext's msgfmt is run through /bin/sh";
}
#endif

}  // namespace
