// strbank-text with tables whose records hold UTF-8 text, end to end: the
// text form and PO files of such tables, and convert between code pages,
// compared with real iconv where it is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/dry_run.h"
#include "support/po_entries.h"
#include "support/process.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace {

using strbank::test::headed_table;
using strbank::test::po_entry;
using strbank::test::po_header;
using strbank::test::read_file;
using strbank::test::run_text_lf;
using strbank::test::TempDir;
using strbank::test::TextRun;
using strbank::test::write_file;

// Records of 6 bytes that are odd as UTF-8, and the lines export gives them.
struct OddRecord {
    std::string bytes;
    const char* line;
};

const std::vector<OddRecord>& odd_records() {
    static const std::vector<OddRecord> list = {
        {std::string("caf\xc3\xa9\0", 6), "1 \"caf\xc3\xa9\""},
        // A character whose last byte is the last the text may take.
        {std::string("ab\xe2\x82\xac\0", 6), "2 \"ab\xe2\x82\xac\""},
        // A character that fills the record, which then has no terminator.
        {"abc\xe2\x82\xac", "3 \"abc\xe2\x82\xac\" unterminated"},
        // A full record whose last character is cut short.
        {"abcd\xe2\x82", "4 \"abcd\\xe2\\x82\" unterminated"},
        // Bytes of no character, a lone lead byte, a surrogate, a C1 control.
        {std::string("\xff\xfe\x80\0\0\0", 6), "5 \"\\xff\\xfe\\x80\""},
        {std::string("\xc3\xc3\xa9\0\0\0", 6), "6 \"\\xc3\xc3\xa9\""},
        {std::string("\xed\xa0\x80\xc2\x85\0", 6), "7 \"\\xed\\xa0\\x80\\xc2\\x85\""},
        // After the terminator bytes are bytes.
        {std::string("a\0\xc3\xa9\0\0", 6), "8 \"a\" \"\\xc3\\xa9\""},
        {std::string(6, '\0'), "9 \"\""},
    };
    return list;
}

std::string odd_table() {
    std::vector<std::string> texts;
    for (const auto& r : odd_records()) texts.push_back(r.bytes);
    return headed_table(6, texts);
}

TEST(TextUtf8, ExportShowsTheCharactersAndImportGivesBackEveryByte) {
    TempDir dir;
    const std::string table = odd_table() + "\xc3";  // and a partial record
    write_file(dir.file("t.tbl"), table);
    std::string expected = "strbank-text 1 layout=headed record-length=6 records=" +
                           std::to_string(odd_records().size()) + " code-page=UTF-8\n";
    for (const auto& r : odd_records()) expected += std::string(r.line) + "\n";
    expected += "partial \"\\xc3\"\n";
    for (const char* name : {"UTF-8", "utf8", "65001"}) {
        SCOPED_TRACE(name);
        const TextRun out = run_text_lf(dir, {"export", "--code-page", name, "t.tbl"});
        ASSERT_EQ(out.exit_code, 0) << out.errors;
        EXPECT_EQ(out.output, expected);
        // Read back by the name on its first line, and by the option.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"import", "n.tbl"},
              std::vector<std::string>{"import", "--code-page", name, "n.tbl"}}) {
            std::filesystem::remove(dir.file("n.tbl"));
            const TextRun in = run_text_lf(dir, args, out.output);
            ASSERT_EQ(in.exit_code, 0) << in.errors;
            EXPECT_EQ(read_file(dir.file("n.tbl")), table);
        }
    }
}

// Bytes are counted, never characters, and nothing is cut to fit.
TEST(TextUtf8, ImportNamesATextTooLongInBytesWithItsLengthAndLimit) {
    TempDir dir;
    const std::string before = headed_table(6, {"old"});
    write_file(dir.file("t.tbl"), before);
    const TextRun r =
        strbank::test::run_import(dir, {"import", "--code-page", "UTF-8", "t.tbl"},
                                  "1 \"\xc3\xa9\xc3\xa9\xc3\xa9\"\n"  // 3 characters, 6 bytes
                                  "2 \"\xe2\x82\xac\xe2\x82\xac\" unterminated\n"
                                  "3 \"ab\xc3\"\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(strbank::test::lf_lines(r.errors),
              "strbank-text: standard input:1: the text of record 1 is 6 bytes, more than the 5 a "
              "record of 6 bytes holds with its terminator\n"
              "strbank-text: standard input:3:6: malformed UTF-8\n"
              "strbank-text: t.tbl: not changed (2 problems in standard input)\n");
    EXPECT_EQ(read_file(dir.file("t.tbl")), before);
}

TEST(TextUtf8, PoTemplateOfAUtf8TableCarriesItsTextsAndByteLimits) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(8, {"Caf\xc3\xa9", "ab\xff"}));
    const TextRun r = run_text_lf(dir, {"export", "--po", "--code-page", "UTF-8", "t.tbl"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("#. at most 7 bytes in UTF-8\n#: t.tbl:1\nmsgctxt \"1\"\n"
                            "msgid \"Caf\xc3\xa9\"\n"),
              std::string::npos)
        << r.output;
    // Characters are not bytes: a platform's max-length, which counts
    // characters, is not told a limit in bytes.
    EXPECT_EQ(r.output.find("max-length"), std::string::npos);
    EXPECT_EQ(r.errors,
              "strbank-text: t.tbl: record 2 holds the byte 0xFF, which UTF-8 has no character "
              "for; left out\n");
}

// From a CP850 source into a UTF-8 table: the limit counts the translation's
// UTF-8 bytes; untranslated texts are written in UTF-8 where they fit.
TEST(TextUtf8, PoImportIntoUtf8CountsTheTranslationsBytes) {
    TempDir dir;
    write_file(dir.file("src.tbl"), headed_table(6, {"Fin", "\x82t\x82", "\x82\x82\x82\x82\x82"}));
    const std::vector<std::string> common = {
        "import", "--po",       "--code-page", "CP850", "--target-code-page",
        "utf8",   "--template", "src.tbl"};
    auto with = [&common](std::vector<std::string> more) {
        std::vector<std::string> all = common;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::string entries = po_entry(2, "\xc3\xa9t\xc3\xa9", "") +
                                po_entry(3, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "");
    // "Fertig" is 6 bytes, one more than the record holds with its terminator.
    write_file(dir.file("de.po"), po_header + po_entry(1, "Fin", "Fertig") + entries);
    const TextRun too_long = run_text_lf(dir, with({"de.tbl", "de.po"}));
    EXPECT_EQ(too_long.exit_code, 1);
    EXPECT_NE(too_long.errors.find("6 bytes in UTF-8, more than its limit of 5"), std::string::npos)
        << too_long.errors;
    EXPECT_FALSE(std::filesystem::exists(dir.file("de.tbl")));

    write_file(dir.file("de.po"), po_header +
                                      po_entry(1, "Fin",
                                               "\xc3\x9c"
                                               "ber") +
                                      entries);
    const TextRun done = run_text_lf(dir, with({"de.tbl", "de.po"}));
    ASSERT_EQ(done.exit_code, 0) << done.errors;
    EXPECT_EQ(read_file(dir.file("de.tbl")),
              headed_table(6, {"\xc3\x9c"
                               "ber",
                               "\xc3\xa9t\xc3\xa9", "\x82\x82\x82\x82\x82"}));
    EXPECT_NE(done.errors.find("de.tbl: record 3 keeps its source bytes, as its text in UTF-8 is "
                               "10 bytes, more than the 5 its record holds"),
              std::string::npos)
        << done.errors;
}

// A table into another code page and back, in place and into a new table.
TEST(TextConvert, WritesTheTextsInTheOtherCodePageAndBack) {
    TempDir dir;
    const std::string cp850 =
        headed_table(8, {"caf\x82", "\x9b\x9b\x9b", std::string("ab\0\x82\x01", 5), "abcdefg"}) +
        "zz";
    write_file(dir.file("t.tbl"), cp850);
    const TextRun there =
        run_text_lf(dir, {"convert", "--from", "cp850", "--to", "UTF-8", "t.tbl"});
    ASSERT_EQ(there.exit_code, 0) << there.errors;
    EXPECT_EQ(there.errors, "");
    // The bytes after a terminator and a partial record are no text: kept.
    const std::string utf8 = headed_table(8, {"caf\xc3\xa9", "\xc3\xb8\xc3\xb8\xc3\xb8",
                                              std::string("ab\0\x82\x01", 5), "abcdefg"}) +
                             "zz";
    EXPECT_EQ(read_file(dir.file("t.tbl")), utf8);
    const TextRun back =
        run_text_lf(dir, {"convert", "--from", "utf8", "--to", "850", "t.tbl", "-o", "back.tbl"});
    ASSERT_EQ(back.exit_code, 0) << back.errors;
    EXPECT_EQ(read_file(dir.file("back.tbl")), cp850);
    EXPECT_EQ(read_file(dir.file("t.tbl")), utf8);
}

// A record filled by its text stays so when its text keeps its length, and
// gets a terminator when the text becomes shorter.
TEST(TextConvert, ARecordWithoutTerminatorKeepsOrGainsOne) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(4, {"\xc3\xa9\xc3\xa9", "ab\xc3\xa9"}));
    const TextRun r = run_text_lf(dir, {"convert", "--from", "UTF-8", "--to", "CP437", "t.tbl"});
    ASSERT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")),
              headed_table(4, {std::string("\x82\x82\0\0", 4), std::string("ab\x82\0", 4)}));
    write_file(dir.file("u.tbl"), headed_table(3, {"abc"}));
    ASSERT_EQ(run_text_lf(dir, {"convert", "--from", "CP437", "--to", "UTF-8", "u.tbl"}).exit_code,
              0);
    EXPECT_EQ(read_file(dir.file("u.tbl")), headed_table(3, {"abc"}));
}

struct Refusal {
    std::string name;
    std::string from, to;
    std::vector<std::string> texts;  // records of 6 bytes
    std::string errors;
};

// Every record that cannot be converted is named; nothing is written.
TEST(TextConvert, NamesEveryRecordThatCannotBeConvertedAndWritesNothing) {
    const Refusal cases[] = {
        {"a character the target cannot hold",
         "UTF-8",
         "CP437",
         {"ok", "1 \xe2\x82\xac", "x\xc5\x93"},
         "strbank-text: t.tbl: record 2 holds the character U+20AC, which CP437 cannot hold\n"
         "strbank-text: t.tbl: record 3 holds the character U+0153, which CP437 cannot hold\n"
         "strbank-text: t.tbl: not changed (2 problems)\n"},
        {"a text that grows past its record",
         "CP437",
         "UTF-8",
         {"\x82\x82", "ab\x82\x82", "\x82\x82\x82\x82\x82\x82"},
         "strbank-text: t.tbl: the text of record 2 is 6 bytes in UTF-8, more than the 5 a record "
         "of 6 bytes holds with its terminator\n"
         "strbank-text: t.tbl: the text of record 3 is 12 bytes in UTF-8, more than the 6 of a "
         "record without terminator\n"
         "strbank-text: t.tbl: not changed (2 problems)\n"},
        {"bytes after the terminator that no longer fit",
         "CP437",
         "UTF-8",
         {std::string("\x82\x82\0xy", 5)},
         "strbank-text: t.tbl: record 1 with the bytes after its terminator is 7 bytes in UTF-8, "
         "more than its 6\n"
         "strbank-text: t.tbl: not changed (1 problem)\n"},
        {"bytes of no character in the source",
         "UTF-8",
         "CP850",
         {"ab\xc3", "\x80"},
         "strbank-text: t.tbl: record 1 holds the byte 0xC3, which UTF-8 has no character for\n"
         "strbank-text: t.tbl: record 2 holds the byte 0x80, which UTF-8 has no character for\n"
         "strbank-text: t.tbl: not changed (2 problems)\n"},
        {"a byte the source code page leaves undefined",
         "CP1252",
         "UTF-8",
         {"a\x81"},
         "strbank-text: t.tbl: record 1 holds the byte 0x81, which CP1252 has no character for\n"
         "strbank-text: t.tbl: not changed (1 problem)\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string before = headed_table(6, c.texts);
        write_file(dir.file("t.tbl"), before);
        const TextRun r = run_text_lf(dir, {"convert", "--from", c.from, "--to", c.to, "t.tbl"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(read_file(dir.file("t.tbl")), before);
        const TextRun into =
            run_text_lf(dir, {"convert", "--from", c.from, "--to", c.to, "t.tbl", "-o", "n.tbl"});
        EXPECT_EQ(into.exit_code, 1);
        EXPECT_FALSE(std::filesystem::exists(dir.file("n.tbl")));
    }
}

// A second conversion into UTF-8 (the same command run twice) would write
// "╔═╗" as "ΓòöΓòÉΓòù"; it is refused, naming the first record with a byte from
// 0x80 up, and nothing is written, unless --force.
TEST(TextConvert, RefusesToConvertIntoUtf8TextsThatAreUtf8Already) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(20, {"Open", "\xc9\xcd\xbb",
                                                    "Zur\x81"
                                                    "ck"}));
    const std::vector<std::string> convert = {"convert", "--from", "CP437",
                                              "--to",    "UTF-8",  "t.tbl"};
    ASSERT_EQ(run_text_lf(dir, convert).exit_code, 0);
    const std::string once = headed_table(20, {"Open", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97",
                                               "Zur\xc3\xbc"
                                               "ck"});
    ASSERT_EQ(read_file(dir.file("t.tbl")), once);

    const TextRun again = run_text_lf(dir, convert);
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.errors,
              "strbank-text: t.tbl: the texts are UTF-8 already (record 2 is the first with a "
              "byte from 0x80 up); converted before? --force converts them again\n"
              "strbank-text: t.tbl: not changed (1 problem)\n");
    EXPECT_EQ(read_file(dir.file("t.tbl")), once);
    std::vector<std::string> into = convert;
    into.insert(into.end(), {"-o", "n.tbl"});
    const TextRun into_new = run_text_lf(dir, into);
    EXPECT_EQ(into_new.exit_code, 1);
    EXPECT_EQ(into_new.errors.substr(into_new.errors.find('\n') + 1),
              "strbank-text: n.tbl: not written (1 problem in t.tbl)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.tbl")));

    std::vector<std::string> forced = convert;
    forced.insert(forced.begin() + 1, "--force");
    const TextRun force = run_text_lf(dir, forced);
    ASSERT_EQ(force.exit_code, 0) << force.errors;
    EXPECT_EQ(
        read_file(dir.file("t.tbl")),
        headed_table(
            20, {"Open", "\xce\x93\xc3\xb2\xc3\xb6\xce\x93\xc3\xb2\xc3\x89\xce\x93\xc3\xb2\xc3\xb9",
                 std::string("Zur\xe2\x94\x9c\xe2\x95\x9d"
                             "ck")}));
}

// The whole table decides, not a record: a CP866 word may be valid UTF-8
// ("фон" is E4 AE AD), but the table's other texts are not.
TEST(TextConvert, ConvertsATableOfWhichOnlySomeTextsLookLikeUtf8) {
    TempDir dir;
    write_file(dir.file("t.tbl"),
               headed_table(20, {"\xe4\xae\xad", "\xaf\xe0\xa8\xa2\xa5\xe2", "ok"}));
    const TextRun r = run_text_lf(dir, {"convert", "--from", "CP866", "--to", "UTF-8", "t.tbl"});
    ASSERT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(read_file(dir.file("t.tbl")),
              headed_table(20, {"\xd1\x84\xd0\xbe\xd0\xbd",
                                "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "ok"}));
}

TEST(TextConvert, RefusesAnIncompleteCommandLine) {
    TempDir dir;
    write_file(dir.file("t.tbl"), headed_table(6, {"abc"}));
    const std::vector<std::string> wrong[] = {
        {"convert", "--from", "CP437", "t.tbl"},
        {"convert", "--to", "CP437", "t.tbl"},
        {"convert", "--from", "CP437", "--to", "UTF-16", "t.tbl"},
        {"convert", "--from", "CP437", "--to", "UTF-8", "t.tbl", "-o", "-"},
        {"convert", "--from", "CP437", "--to", "UTF-8"},
        {"convert", "--from", "CP437", "--to", "UTF-8", "--code-page", "CP437", "t.tbl"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run_text_lf(dir, args).exit_code, 2);
    }
    EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(6, {"abc"}));
    EXPECT_EQ(
        run_text_lf(dir, {"convert", "--from", "CP437", "--to", "UTF-8", "none.tbl"}).exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.tbl")));
}

#ifndef _WIN32
// The bytes iconv gives for text, converted from one code page to another.
std::string iconv(const std::string& from, const std::string& to, const std::string& text) {
    const auto r = strbank::test::run("/bin/sh", {"-c", "iconv -f " + from + " -t " + to}, text);
    EXPECT_EQ(r.exit_code, 0) << from << " to " << to;
    return r.output;
}
#endif

// Every byte of CP437 and CP850 through convert into UTF-8 and back gives
// what iconv gives, both ways.
TEST(TextConvert, AgreesWithIconvOnEveryByte) {
#ifdef _WIN32
    GTEST_SKIP() << "iconv is a POSIX tool; the code pages agree with it in CodePage's own tests";
#else
    if (strbank::test::run("/bin/sh", {"-c", "command -v iconv"}).exit_code != 0)
        GTEST_SKIP() << "iconv is not installed";
    for (const std::string page : {"CP437", "CP850"}) {
        SCOPED_TRACE(page);
        TempDir dir;
        // 32 bytes a record: at most 96 in UTF-8.
        std::vector<std::string> texts;
        for (int first = 1; first < 256; first += 32) {
            std::string bytes;
            for (int b = first; b < first + 32 && b < 256; ++b) bytes += static_cast<char>(b);
            texts.push_back(bytes);
        }
        const std::string table = headed_table(100, texts);
        write_file(dir.file("t.tbl"), table);
        const TextRun there =
            run_text_lf(dir, {"convert", "--from", page, "--to", "UTF-8", "t.tbl"});
        ASSERT_EQ(there.exit_code, 0) << there.errors;
        std::vector<std::string> expected;
        for (const auto& t : texts) expected.push_back(iconv(page, "UTF-8", t));
        EXPECT_EQ(read_file(dir.file("t.tbl")), headed_table(100, expected));
        // And back, as iconv takes the UTF-8 back.
        for (std::size_t k = 0; k < texts.size(); ++k)
            EXPECT_EQ(iconv("UTF-8", page, expected[k]), texts[k]) << k;
        const TextRun back =
            run_text_lf(dir, {"convert", "--from", "UTF-8", "--to", page, "t.tbl"});
        ASSERT_EQ(back.exit_code, 0) << back.errors;
        EXPECT_EQ(read_file(dir.file("t.tbl")), table);
    }
#endif
}

}  // namespace
