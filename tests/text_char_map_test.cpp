// export, import and edit with --char-map: a table in a program's own
// encoding, read and written through each of the sample maps, end to end.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/char_maps.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"
#ifndef _WIN32
#include "support/shell.h"
#endif

namespace {

using strbank::test::headed_table;
using strbank::test::read_file;
using strbank::test::run_text_lf;
using strbank::test::SampleMap;
using strbank::test::TempDir;
using strbank::test::write_file;

constexpr std::size_t length = 40;

// The manual's example map, examples/game.map.
std::string game_map() {
    return read_file(
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "game.map")
            .string());
}

// The byte sequences of a map file's entries, in the file's order.
std::vector<std::string> entry_bytes(std::string_view file) {
    std::vector<std::string> out;
    if (file.starts_with("\xEF\xBB\xBF"))
        file.remove_prefix(3);
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
        if (line.empty() || line[0] == '#' || line[0] == '\r')
            continue;
        std::string bytes;
        for (std::size_t i = 0; i + 1 < line.size() && line[i] != '='; i += 2)
            bytes += static_cast<char>(std::stoi(std::string(line.substr(i, 2)), nullptr, 16));
        out.push_back(bytes);
    }
    return out;
}

// A table of each entry alone and all of them in a row, beside what a
// map has no entry for: a byte of none, bytes after a terminator, a record
// without one, and an empty record.
std::string table_for(const SampleMap& map) {
    const std::vector<std::string> entries = entry_bytes(map.file);
    std::vector<std::string> texts;
    std::string all;
    for (const auto& bytes : entries) {
        // A NUL ends a record's text: an entry of one is for the tail.
        if (bytes.find('\0') == std::string::npos)
            texts.push_back(bytes);
        if (all.size() + bytes.size() < length - 1 && bytes.find('\0') == std::string::npos)
            all += bytes;
    }
    texts.push_back(all);
    texts.push_back("\xEE" + entries.back() + "\xEE");
    texts.push_back(entries.back() + std::string("\0\x01\xEE", 3));
    texts.push_back("");
    std::string table = headed_table(length, texts);
    // The last record unterminated: every byte is text.
    std::string full;
    while (full.size() + entries.back().size() <= length) full += entries.back();
    full.resize(length, '\xEE');
    return table + full;
}

std::size_t table_records(const std::string& table) {
    return (table.size() - strbank::test::header(length).size()) / length;
}

// The quoted text of record n's line in an export (its number and blank
// left out), up to the end of the line.
std::string record_line(const std::string& text, int n) {
    const std::string mark = "\n" + std::to_string(n) + " ";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos)
        return {};
    const std::size_t begin = at + mark.size();
    return text.substr(begin, text.find('\n', begin) - begin);
}

class CharMapTextTest : public ::testing::TestWithParam<SampleMap> {};

// import(export(table)) is the table, byte for byte, into the table itself
// and (for a map that spells each text once) into a new one; and export
// names the map in its first line.
TEST_P(CharMapTextTest, ExportThenImportKeepsEveryByte) {
    TempDir dir;
    const std::string table = table_for(GetParam());
    write_file(dir.file("game.map"), GetParam().file);
    write_file(dir.file("t.tbl"), table);
    const auto exported = run_text_lf(dir, {"export", "--char-map", "game.map", "t.tbl"});
    ASSERT_EQ(exported.exit_code, 0) << exported.errors;
    EXPECT_EQ(exported.errors, "");
    EXPECT_EQ(exported.output.substr(0, exported.output.find('\n')).substr(46),
              "records=" + std::to_string(table_records(table)) + " char-map=game.map");
    write_file(dir.file("t.txt"), exported.output);
    const auto back = run_text_lf(dir, {"import", "--char-map", "game.map", "t.tbl", "t.txt"});
    EXPECT_EQ(back.exit_code, 0) << back.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")), table);
    if (GetParam().spelled_once) {
        const auto made = run_text_lf(dir, {"import", "--char-map", "game.map", "n.tbl", "t.txt"});
        EXPECT_EQ(made.exit_code, 0) << made.errors;
        EXPECT_EQ(read_file(dir.file("n.tbl")), table);
    }
    // Through -o, with its base line, the same.
    const auto to_file =
        run_text_lf(dir, {"export", "--char-map", "game.map", "t.tbl", "-o", "o.txt"});
    ASSERT_EQ(to_file.exit_code, 0) << to_file.errors;
    const auto again = run_text_lf(dir, {"import", "--char-map", "game.map", "t.tbl", "o.txt"});
    EXPECT_EQ(again.exit_code, 0) << again.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")), table);
}

// A changed text the map encodes exports again as it was written, and the
// records left alone keep their bytes.
TEST_P(CharMapTextTest, AChangedTextExportsAsWritten) {
    TempDir dir;
    const std::string table = table_for(GetParam());
    write_file(dir.file("game.map"), GetParam().file);
    write_file(dir.file("t.tbl"), table);
    const std::string text = run_text_lf(dir, {"export", "--char-map", "game.map", "t.tbl"}).output;
    // Record 1 gets the text of the last entry twice over.
    const std::size_t entries = entry_bytes(GetParam().file).size();
    std::string last;
    for (std::size_t n = entries; n >= 1 && last.empty(); --n) {
        const std::string quoted = record_line(text, static_cast<int>(n));
        last = quoted.substr(1, quoted.size() - 2);
    }
    ASSERT_FALSE(last.empty());
    std::string changed = text;
    const std::string one = record_line(text, 1);
    changed.replace(changed.find("\n1 " + one) + 3, one.size(), "\"" + last + last + "\"");
    ASSERT_NE(changed, text);
    write_file(dir.file("c.txt"), changed);
    const auto r = run_text_lf(dir, {"import", "--char-map", "game.map", "t.tbl", "c.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.errors;
    const auto out = run_text_lf(dir, {"export", "--char-map", "game.map", "t.tbl"});
    EXPECT_EQ(out.output, changed);
    const std::string now = read_file(dir.file("t.tbl"));
    ASSERT_EQ(now.size(), table.size());
    EXPECT_NE(now.substr(4, length), table.substr(4, length));
    EXPECT_EQ(now.substr(4 + length), table.substr(4 + length)) << "an untouched record changed";
}

INSTANTIATE_TEST_SUITE_P(SampleMaps, CharMapTextTest,
                         ::testing::ValuesIn(strbank::test::sample_maps()),
                         [](const ::testing::TestParamInfo<SampleMap>& param) {
                             std::string name = param.param.name;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

// The game of the manual's map: its dictionary words and its pause keep
// their bytes when the text is untouched, and GAME typed anew takes the
// dictionary's two bytes.
TEST(CharMapText, DictionaryAndPauseKeepTheirBytesUntilChanged) {
    TempDir dir;
    write_file(dir.file("game.map"), game_map());
    const std::string table = headed_table(
        20, {"\x03\x01\x04\x02\x20\x06\x0A\x02\x07\x21", "\x08\xFF\x09\x7F", "\x80\x01\x21"});
    write_file(dir.file("t.tbl"), table);
    const auto exported = run_text_lf(dir, {"export", "--char-map", "game.map", "t.tbl"});
    EXPECT_EQ(exported.output,
              "strbank-text 1 layout=headed record-length=20 records=3 char-map=game.map\n"
              "1 \"GAME OVER!\"\n2 \"ST\\x7f\"\n3 \"GAME!\"\n");
    write_file(dir.file("t.txt"), exported.output);
    ASSERT_EQ(run_text_lf(dir, {"import", "--char-map", "game.map", "t.tbl", "t.txt"}).exit_code,
              0);
    EXPECT_EQ(read_file(dir.file("t.tbl")), table);
    write_file(dir.file("t.txt"),
               "strbank-text 1 layout=headed record-length=20 records=3 char-map=game.map\n"
               "1 \"GAME OVER!!\"\n2 \"ST\\x7f\"\n3 \"GAME!\"\n");
    ASSERT_EQ(run_text_lf(dir, {"import", "--char-map", "game.map", "t.tbl", "t.txt"}).exit_code,
              0);
    EXPECT_EQ(read_file(dir.file("t.tbl")),
              headed_table(20, {"\x80\x01\x80\x02\x21\x21", "\x08\xFF\x09\x7F", "\x80\x01\x21"}));
}

// convert into a map and out of one: a table in CP850 becomes the game's
// bytes (its dictionary taking whole words), and back in UTF-8.
TEST(CharMapText, ConvertIntoAMapAndOutOfOne) {
    TempDir dir;
    write_file(dir.file("game.map"), game_map());
    write_file(dir.file("t.tbl"), headed_table(20, {"GAME OVER!", "\x90T\x90", ""}));
    const auto into =
        run_text_lf(dir, {"convert", "--from", "CP850", "--target-char-map", "game.map", "t.tbl"});
    EXPECT_EQ(into.exit_code, 0) << into.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")),
              headed_table(20, {"\x80\x01\x80\x02\x21", "\x10\x09\x10", ""}));
    const auto out = run_text_lf(
        dir, {"convert", "--char-map", "game.map", "--to", "UTF-8", "t.tbl", "-o", "u.tbl"});
    EXPECT_EQ(out.exit_code, 0) << out.errors;
    EXPECT_EQ(read_file(dir.file("u.tbl")),
              headed_table(20, {"GAME OVER!", "\xC3\x89T\xC3\x89", ""}));
    // A letter the font lacks, and a byte without an entry: nothing written.
    write_file(dir.file("p.tbl"), headed_table(20, {"PAUSE"}));
    const auto lacking =
        run_text_lf(dir, {"convert", "--from", "CP850", "--target-char-map", "game.map", "p.tbl"});
    EXPECT_EQ(lacking.exit_code, 1);
    EXPECT_EQ(lacking.errors,
              "strbank-text: p.tbl: record 1: character \"P\" (U+0050) has no entry in the "
              "character map game.map\n"
              "strbank-text: p.tbl: not changed (1 problem)\n");
    EXPECT_EQ(read_file(dir.file("p.tbl")), headed_table(20, {"PAUSE"}));
    const auto unmapped = run_text_lf(
        dir, {"convert", "--char-map", "game.map", "--to", "UTF-8", "p.tbl", "-o", "q.tbl"});
    EXPECT_EQ(unmapped.exit_code, 1);
    EXPECT_EQ(unmapped.errors,
              "strbank-text: p.tbl: record 1 holds the byte 0x50, which the character map "
              "game.map has no entry for\n"
              "strbank-text: q.tbl: not written (1 problem in p.tbl)\n");
}

// stats under a map counts the bytes the map writes: fourteen characters
// that the dictionary writes in seven bytes fill a record of eight, and a
// letter the font lacks is not in the map.
TEST(CharMapText, StatsCountTheBytesTheMapWrites) {
    TempDir dir;
    write_file(dir.file("game.map"), game_map());
    write_file(dir.file("t.tbl"), headed_table(8, {"\x80\x01", "\x08\x09"}));
    write_file(dir.file("fr.po"),
               "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
               "msgctxt \"1\"\nmsgid \"GAME\"\nmsgstr \"GAME OVER GAME\"\n\n"
               "msgctxt \"2\"\nmsgid \"ST\"\nmsgstr \"PAUSE\"\n");
    const auto r = run_text_lf(dir, {"stats", "--char-map", "game.map", "t.tbl", "fr.po"});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_TRUE(r.output.starts_with(
        "t.tbl: 2 records, 0 blank, texts in game.map\n"
        "fr.po: 2 translated, 0 fuzzy, 0 untranslated, 0 over the limit, 1 not in game.map\n"))
        << r.output;
    EXPECT_NE(r.output.find("\n100%            0             1\n"), std::string::npos) << r.output;
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::string text;  // t.txt
    int exit_code;
    std::string errors;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

const std::string first_line = "strbank-text 1 layout=headed record-length=20 records=1";

class CharMapRefusalTest : public ::testing::TestWithParam<Refusal> {};

// Each refusal names the file and line, and leaves the table as it was.
TEST_P(CharMapRefusalTest, LeavesTheTableAsItWas) {
    TempDir dir;
    write_file(dir.file("game.map"), game_map());
    write_file(dir.file("bad.map"), "# two faults\n01=a\n01=b\nzz=c\n");
    const std::string table = headed_table(20, {"\x01"});
    write_file(dir.file("t.tbl"), table);
    write_file(dir.file("t.txt"), GetParam().text);
    const auto r = run_text_lf(dir, GetParam().args);
    EXPECT_EQ(r.exit_code, GetParam().exit_code);
    EXPECT_EQ(r.errors, GetParam().errors);
    EXPECT_EQ(read_file(dir.file("t.tbl")), table);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CharMapRefusalTest,
    ::testing::Values(
        Refusal{"a character without an entry",
                {"import", "--char-map", "game.map", "t.tbl", "t.txt"},
                first_line + " char-map=game.map\n1 \"AB\"\n",
                1,
                "strbank-text: t.txt:2:5: character \"B\" (U+0042) has no entry in the character "
                "map game.map\n"
                "strbank-text: t.tbl: not changed (1 problem in t.txt)\n"},
        Refusal{"a text exported with a map, imported without",
                {"import", "t.tbl", "t.txt"},
                first_line + " char-map=game.map\n1 \"A\"\n",
                1,
                "strbank-text: t.txt:1: the text was exported with the character map game.map, "
                "as its first line says: import it with --char-map FILE\n"
                "strbank-text: t.tbl: not changed (1 problem in t.txt)\n"},
        Refusal{"a text in a code page, imported with a map",
                {"import", "--char-map", "game.map", "t.tbl", "t.txt"},
                first_line + " code-page=CP437\n1 \"A\"\n",
                1,
                "strbank-text: t.txt:1: the text is in code page CP437, as its first line says, "
                "not in the character map game.map\n"
                "strbank-text: t.tbl: not changed (1 problem in t.txt)\n"},
        Refusal{"a faulty map",
                {"import", "--char-map", "bad.map", "t.tbl", "t.txt"},
                first_line + "\n1 \"A\"\n",
                1,
                "strbank-text: bad.map:3: the bytes 01 are given twice, on lines 2 and 3\n"
                "strbank-text: bad.map:4:1: expected hex digits before \"=\"\n"
                "strbank-text: bad.map: not read as a character map (2 problems); nothing "
                "written\n"},
        Refusal{"a missing map",
                {"export", "--char-map", "none.map", "t.tbl"},
                "",
                1,
                "strbank-text: none.map: No such file or directory\n"},
        Refusal{"a map and a code page",
                {"import", "--char-map", "game.map", "--code-page", "CP437", "t.tbl", "t.txt"},
                first_line + "\n1 \"A\"\n",
                2,
                "strbank-text: --code-page and --char-map exclude each other: a table's texts are "
                "in one encoding\n"
                "Try 'strbank-text --help' for more information.\n"}));

// The game's table through a translator's PO file, written by hand as a
// PO editor leaves it: a translation changed, one left as its source, one
// untranslated. The changed one is encoded by the map, the others keep
// their bytes; a translation the font cannot write is refused by line.
TEST(CharMapText, PoImportEncodesTranslationsByTheMap) {
    TempDir dir;
    write_file(dir.file("game.map"), game_map());
    const std::string table =
        headed_table(20, {"\x03\x01\x04\x02\x20\x06\x0A\x02\x07\x21", "\x08\x09", "\x80\x01"});
    write_file(dir.file("t.tbl"), table);
    const auto pot = run_text_lf(dir, {"export", "--po", "--char-map", "game.map", "t.tbl"});
    ASSERT_EQ(pot.exit_code, 0) << pot.errors;
    EXPECT_NE(pot.output.find("#. at most 19 bytes in game.map\n#: t.tbl:1\nmsgctxt \"1\"\n"
                              "msgid \"GAME OVER!\"\nmsgstr \"\"\n"),
              std::string::npos)
        << pot.output;
    EXPECT_EQ(pot.output.find("max-length"), std::string::npos) << "a limit in characters";
    const std::string header = pot.output.substr(0, pot.output.find("\n\n") + 2);
    write_file(dir.file("fr.po"),
               header +
                   "msgctxt \"1\"\nmsgid \"GAME OVER!\"\nmsgstr \"GAME OVER!!\"\n\n"
                   "msgctxt \"2\"\nmsgid \"ST\"\nmsgstr \"ST\"\n\n"
                   "msgctxt \"3\"\nmsgid \"GAME\"\nmsgstr \"\"\n");
    const auto r = run_text_lf(dir, {"import", "--po", "--char-map", "game.map", "t.tbl", "fr.po"});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")),
              headed_table(20, {"\x80\x01\x80\x02\x21\x21", "\x08\x09", "\x80\x01"}));
    write_file(dir.file("bad.po"), header +
                                       "msgctxt \"1\"\nmsgid \"GAME OVER!!\"\nmsgstr \"PAUSE\"\n\n"
                                       "msgctxt \"2\"\nmsgid \"ST\"\nmsgstr \"\"\n\n"
                                       "msgctxt \"3\"\nmsgid \"GAME\"\nmsgstr \"\"\n");
    const std::string before = read_file(dir.file("t.tbl"));
    const auto refused =
        run_text_lf(dir, {"import", "--po", "--char-map", "game.map", "t.tbl", "bad.po"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.errors,
              "strbank-text: bad.po:18: the character U+0050 of the translation of record 1 has "
              "no byte in the character map game.map\n"
              "strbank-text: t.tbl: not changed (1 problem in bad.po)\n");
    EXPECT_EQ(read_file(dir.file("t.tbl")), before);
}

#ifndef _WIN32
// Each sample map's table through export --po, real msgfmt --check, msgen
// (every translation its source) and import --po: the table is as it was,
// byte for byte, the records whose bytes the map would spell otherwise too.
TEST_P(CharMapTextTest, PoRoundTripThroughGettextKeepsEveryByte) {
    TempDir dir;
    std::vector<std::string> texts;
    for (const auto& bytes : entry_bytes(GetParam().file))
        if (bytes.find('\0') == std::string::npos && bytes.find('\n') == std::string::npos)
            texts.push_back(bytes);
    std::string row;
    for (const auto& t : texts)
        if (row.size() + t.size() < length - 1)
            row += t;
    texts.push_back(row);
    const std::string table = headed_table(length, texts);
    write_file(dir.file("game.map"), GetParam().file);
    write_file(dir.file("t.tbl"), table);
    const auto r =
        strbank::test::run_shell(dir,
                                 "strbank-text export --po --char-map game.map t.tbl -o t.pot && "
                                 "msgfmt --check -o /dev/null t.pot && msgen t.pot -o fr.po && "
                                 "msgfmt --check -o /dev/null fr.po && "
                                 "strbank-text import --po --char-map game.map t.tbl fr.po",
                                 std::nullopt);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_file(dir.file("t.tbl")), table);
}

// edit under a map: the records the editor leaves alone keep their bytes,
// a dictionary word's and a pause's included.
TEST(CharMapText, EditChangesOnlyWhatTheUserChanged) {
    TempDir dir;
    write_file(dir.file("game.map"), game_map());
    const std::string table =
        headed_table(20, {"\x03\x01\x04\x02\xFF", "\x80\x01\x80\x02", "\x08\x09"});
    write_file(dir.file("t.tbl"), table);
    write_file(dir.file("ed.sh"), "sed -i 's/^3 \"ST\"/3 \"STONE!\"/' \"$1\"\n");
    const auto r = strbank::test::run_shell(
        dir, "VISUAL= EDITOR='sh ed.sh' strbank-text edit --char-map game.map t.tbl", std::nullopt);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(
        read_file(dir.file("t.tbl")),
        headed_table(20, {"\x03\x01\x04\x02\xFF", "\x80\x01\x80\x02", "\x08\x09\x06\x05\x02\x21"}));
}
#endif

}  // namespace
