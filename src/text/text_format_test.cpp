#include "text/text_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/tables.h"

namespace strbank::text {
namespace {

using test::headed_contents;
using test::record;

ParsedText parsed(std::string_view text, ImportSettings settings = {}) {
    return parse_text(text, settings);
}

void expect_same(const TableContents& a, const TableContents& b) {
    EXPECT_EQ(a.layout, b.layout);
    EXPECT_EQ(a.record_length, b.record_length);
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.partial, b.partial);
}

TEST(TextFormat, WritesTheListFormAndTheOddCasesOwnForms) {
    // Record 3 has its terminator at offset 2. The bytes after it, 00 x 00 y, get a second quoted
    // text, in which the leading zero stays and the padding at offset 7 is dropped. Record 4 fills
    // all 8 bytes and so has no terminator. The partial bytes keep their trailing zero, since they
    // are not padded to any length.
    const auto table =
        headed_contents(8, {"red", "", std::string("ab\0\0x\0y", 7), "abcdefgh", "q\"\\\t\xe9"},
                        std::string("\x01\0", 2));
    EXPECT_EQ(export_text(table),
              "strbank-text 1 layout=headed record-length=8 records=5\n"
              "1 \"red\"\n"
              "2 \"\"\n"
              "3 \"ab\" \"\\x00x\\x00y\"\n"
              "4 \"abcdefgh\" unterminated\n"
              "5 \"q\\\"\\\\\\t\\xe9\"\n"
              "partial \"\\x01\\x00\"\n");
}

struct RoundTrip {
    const char* name;
    TableContents table;
};

TEST(TextFormat, ImportOfTheExportGivesBackEveryByte) {
    std::string every_byte;
    // Starts at 1 because a NUL would end the text; every_byte[k] is k + 1, 255 bytes in all.
    for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
    TableContents plain;
    plain.layout = Layout::plain;
    plain.record_length = 161;
    // The first text is the bytes 1 to 160. The second starts at byte 96 and, with 160 bytes left,
    // stops at 255 before reaching the 161 asked for. Each leaves one byte for a terminator, and
    // together they hold every value but 0.
    plain.records =
        record(161, every_byte.substr(0, 160)) + record(161, every_byte.substr(95, 161));
    // One byte short of a record, the longest partial allowed. Its zeros must come back, unlike
    // the trailing zeros of a record's line, which are left out.
    plain.partial = std::string(160, '\0');
    TableContents full = headed_contents(255, {});
    // 32768 is the highest record number the form takes. The texts run from 0 to 254 bytes, so
    // each fits a record of 255 with its terminator.
    for (int k = 0; k < 32768; ++k)
        full.records += record(255, std::string(static_cast<std::size_t>(k % 255), 'a'));
    // In records of one byte, a blank is the terminator alone and "x" has no room for one. A text
    // of 254 bytes just leaves a record of 255 its terminator; one of 255 does not.
    const RoundTrip cases[] = {
        {"empty", headed_contents(100, {})},
        {"length one", headed_contents(1, {"", "", "x"})},
        {"every byte",
         headed_contents(255, {every_byte.substr(0, 254), every_byte, std::string(255, '\0')})},
        {"bytes after the terminator",
         headed_contents(10, {std::string("a\0b\0\0c", 6), std::string(10, '\0')})},
        {"trailing blanks", headed_contents(4, {"a", "", "", ""})},
        {"plain with a partial record", plain},
        {"full table", full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto back = parsed(export_text(c.table));
        EXPECT_TRUE(back.problems.empty()) << back.problems.front().message;
        expect_same(back.contents, c.table);
    }
}

// A headed file whose length byte is 0 exports, but holds no records a
// table could be written back with.
TEST(TextFormat, RecordLengthZeroIsShownButNotWrittenBack) {
    const std::string text = export_text(headed_contents(0, {}, "junk"));
    EXPECT_EQ(text, "strbank-text 1 layout=headed record-length=0 records=0\npartial \"junk\"\n");
    const auto r = parsed(text);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].message,
              "a headed table has records of 1 to 255 bytes, not 0 (see --record-length)");
    ImportSettings longer;
    longer.record_length_override = 8;
    const auto mended = parsed(text, longer);
    EXPECT_TRUE(mended.problems.empty());
    expect_same(mended.contents, headed_contents(8, {}, "junk"));
}

struct Refused {
    const char* name;
    std::string text;
    std::vector<std::string> problems;  // "line:column: message"
};

// A hand-written text, without records= in a first line: a number left out
// is a blank record, and the last number is the count.
TEST(TextFormat, WithoutACountLeftOutNumbersAreBlank) {
    ImportSettings four;
    four.record_length = 4;
    // The first text takes its length from the settings, the second from its first line. Numbers 1
    // and 3 are absent from both and become blanks; the comment, the CRLF and the empty line add
    // nothing.
    for (const char* text : {"# a comment\n2 \"b\"\r\n\n4 \"d\"\n",
                             "strbank-text 1 record-length=4\n2 \"b\"\n4 \"d\"\n"}) {
        SCOPED_TRACE(text);
        const auto r = parsed(text, four);
        ASSERT_TRUE(r.problems.empty()) << r.problems.front().message;
        expect_same(r.contents, headed_contents(4, {"", "b", "", "d"}));
    }
}

// records=N in the first line, as export writes it, says that every record
// from 1 to N has its line: a text cut short (a full disk, a killed export,
// head) or a line deleted by sed is refused, with the records it lacks.
TEST(TextFormat, UnderACountEveryRecordHasItsLine) {
    const std::string first = "strbank-text 1 layout=headed record-length=4 records=";
    const Refused cases[] = {
        {"cut short",
         first + "5\n1 \"a\"\n2 \"b\"\n",
         {"3:0: no line for records 3 to 5: the text ends after record 2, but its first line "
          "says records=5 (cut short? to drop records at the end, lower records= as well)"}},
        {"cut after the first line",
         first + "2\n",
         {"1:0: no line for records 1 and 2: the text has no record line, but its first line "
          "says records=2 (cut short? to drop records at the end, lower records= as well)"}},
        {"the last line lost, comments after it",
         first + "3\n1 \"a\"\n2 \"b\"\n# end\n\n",
         {"5:0: no line for record 3: the text ends after record 2, but its first line says "
          "records=3 (cut short? to drop records at the end, lower records= as well)"}},
        {"lines deleted in the middle",
         first + "9\n1 \"a\"\n3 \"c\"\n4 \"d\"\n8 \"h\"\n9 \"i\"\n",
         {"3:0: no line for record 2, but the first line says records=9: every record from 1 to 9 "
          "needs its line",
          "5:0: no line for records 5 to 7, but the first line says records=9: every record from 1 "
          "to 9 needs its line"}},
        {"more lines than the count",
         first + "1\n1 \"a\"\n2 \"b\"\n3 \"c\"\n",
         {"3:0: record 2 is beyond records=1 of the first line (raise records= to add records)"}},
        {"a line with a problem still counts",
         first + "2\n1 \"abcd\"\n2 \"b\"\n",
         {"2:0: the text of record 1 is 4 bytes, more than the 3 a record of 4 bytes holds with "
          "its terminator"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parsed(c.text);
        std::vector<std::string> got;
        for (const auto& p : r.problems)
            got.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) + ": " +
                          p.message);
        EXPECT_EQ(got, c.problems);
        // Nothing of a refused text is handed on, not even the records that were read without a
        // problem.
        EXPECT_TRUE(r.contents.records.empty());
    }
    // Records are dropped on purpose by lowering the count with their lines;
    // blank records are lines of their own, comments and empty lines are no records.
    const auto lowered = parsed(first + "2\n1 \"a\"\n# two\n\n2 \"\"\n");
    ASSERT_TRUE(lowered.problems.empty()) << lowered.problems.front().message;
    expect_same(lowered.contents, headed_contents(4, {"a", ""}));
}

TEST(TextFormat, WithoutTheFirstLineTheTableKeepsItsLayoutUnlessOverridden) {
    // The settings give way to the first line, and the first line to the overrides. The first text
    // below has no first line, so the 6 holds.
    ImportSettings existing;
    existing.layout = Layout::headed;
    existing.record_length = 6;
    expect_same(parsed("1 \"x\"\n", existing).contents, headed_contents(6, {"x"}));

    ImportSettings longer = existing;
    longer.record_length_override = 9;
    expect_same(parsed("strbank-text 1 layout=headed record-length=6 records=1\n1 \"x\"\n", longer)
                    .contents,
                headed_contents(9, {"x"}));

    ImportSettings to_plain = existing;
    // The existing length of 6 is not kept: a table turned plain takes records of 161 bytes.
    to_plain.layout_override = Layout::plain;
    const auto p = parsed("1 \"x\"\n", to_plain);
    EXPECT_EQ(p.contents.layout, Layout::plain);
    EXPECT_EQ(p.contents.records, record(161, "x"));
}

TEST(TextFormat, ListsEveryProblemWithItsLine) {
    // No records=: these lines are not every record of a table.
    const std::string first = "strbank-text 1 layout=headed record-length=4\n";
    // In the first case the terminator counts: record 4 takes 1 + 1 + 3 = 5 bytes. Among the
    // numbers, 0 is reported as out of range although it also comes after 3. Columns point at the
    // spot: the unclosed text's line is 7 bytes long, so its missing quote is at column 8, and
    // junk starts at column 7. An unknown version does not stop the fields after it from being
    // checked.
    const Refused cases[] = {
        {"too long texts",
         first + "1 \"abc\"\n2 \"abcd\"\n3 \"abcde\" unterminated\n4 \"a\" \"bcd\"\n",
         {"3:0: the text of record 2 is 4 bytes, more than the 3 a record of 4 bytes holds with "
          "its terminator",
          "4:0: the text of record 3 is 5 bytes, more than the 4 of a record without terminator",
          "5:0: record 4 with the bytes after its terminator is 5 bytes, more than its 4"}},
        {"numbers",
         first + "3 \"a\"\n3 \"b\"\n2 \"c\"\n0 \"d\"\n32769 \"e\"\n",
         {"3:0: record number 3 is repeated",
          "4:0: record number 2 comes after 3: numbers must rise",
          "5:0: record number 0 is out of range (1 to 32768)",
          "6:0: record number 32769 is out of range (1 to 32768)"}},
        {"malformed lines",
         first + "x \"a\"\n1\"a\"\n2 a\n3 \"open\n4 \"a\" junk\npartial x\n",
         {"2:0: expected a record number, a space and a quoted text",
          "3:0: expected a record number, a space and a quoted text",
          "4:0: expected a record number, a space and a quoted text", "5:8: no closing quote",
          "6:7: unexpected text after the record",
          "7:0: expected \"partial\", a space and a quoted text"}},
        {"first line",
         "strbank-text 2 layout=round\n",
         {"1:0: format version 2 is not known (this program reads version 1)",
          "1:16: unknown or malformed field \"layout=round\" in the first line"}},
        {"partial",
         first + "partial \"abcd\"\n",
         {"2:0: the partial record is 4 bytes; it must be shorter than a record (4 bytes)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parsed(c.text);
        std::vector<std::string> got;
        for (const auto& p : r.problems)
            got.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) + ": " +
                          p.message);
        EXPECT_EQ(got, c.problems);
        EXPECT_TRUE(r.contents.records.empty());
    }
}

TEST(TextFormat, CodePageWritesCharactersAndTakesThemBack) {
    const auto page = CodePage::find("CP437");
    ASSERT_TRUE(page);
    const auto table = headed_contents(8, {"caf\x82", "\x01\xe1"});
    const std::string text = export_text(table, &*page);
    EXPECT_EQ(text,
              "strbank-text 1 layout=headed record-length=8 records=2 code-page=CP437\n"
              "1 \"caf\xc3\xa9\"\n2 \"\\x01\xc3\x9f\"\n");
    const auto back = parsed(text);  // the first line names the code page
    ASSERT_TRUE(back.problems.empty());
    expect_same(back.contents, table);

    const auto refused =
        parsed("strbank-text 1 code-page=CP437\n1 \"ok\"\n2 \"1 \xe2\x82\xac\"\n3 \"\xff\"\n");
    ASSERT_EQ(refused.problems.size(), 2u);
    EXPECT_EQ(refused.problems[0].line, 3u);
    EXPECT_EQ(refused.problems[0].column, 6u);
    EXPECT_EQ(refused.problems[0].message, "character U+20AC does not fit in CP437");
    EXPECT_EQ(refused.problems[1].message, "malformed UTF-8");
}

// A UTF-8 table: well-formed characters shown, every other byte escaped, so
// that any bytes at all come back as they were.
TEST(TextFormat, Utf8ShowsCharactersAndEscapesTheRestExactly) {
    const auto page = CodePage::find("utf8");
    ASSERT_TRUE(page);
    struct Case {
        std::string record;  // 6 bytes
        const char* line;    // without the number
    };
    // A byte that begins no well-formed character is escaped alone and reading goes on at the next
    // one: in C3 C3 A9 the first C3 is escaped and é follows whole. C2 85 is well formed, but it
    // is a control character, U+0085, and is escaped too. ED A0 80 would be a surrogate, so it
    // becomes three escaped bytes.
    const Case cases[] = {
        {std::string("caf\xc3\xa9\0", 6), "\"caf\xc3\xa9\""},
        // A character ending at the last byte the text may take.
        {std::string("ab\xe2\x82\xac\0", 6), "\"ab\xe2\x82\xac\""},
        // A record filled by its text, its last character whole.
        {"abc\xe2\x82\xac", "\"abc\xe2\x82\xac\" unterminated"},
        // A full record whose last character is cut short.
        {"abcd\xe2\x82", "\"abcd\\xe2\\x82\" unterminated"},
        {std::string("\xff\xc3(\0\0\0", 6), "\"\\xff\\xc3(\""},
        {std::string("\xc3\xc3\xa9\0\0\0", 6), "\"\\xc3\xc3\xa9\""},
        {std::string("\xc2\x85\xed\xa0\x80\0", 6), "\"\\xc2\\x85\\xed\\xa0\\x80\""},
        // After the terminator bytes are bytes, whatever they would read as.
        {std::string("a\0\xc3\xa9\0\0", 6), "\"a\" \"\\xc3\\xa9\""},
    };
    std::string records;
    std::string expected =
        "strbank-text 1 layout=headed record-length=6 records=" + std::to_string(std::size(cases)) +
        " code-page=UTF-8\n";
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        ASSERT_EQ(cases[k].record.size(), 6u) << k;
        records += cases[k].record;
        expected += std::to_string(k + 1) + " " + cases[k].line + "\n";
    }
    TableContents table;
    table.record_length = 6;
    table.records = records;
    const std::string text = export_text(table, &*page);
    EXPECT_EQ(text, expected);
    const auto back = parsed(text);  // the first line names UTF-8
    ASSERT_TRUE(back.problems.empty());
    expect_same(back.contents, table);
}

// Counted in bytes, never cut: a text too long is refused with its length.
TEST(TextFormat, Utf8CountsBytesAndRefusesMalformedText) {
    const auto page = CodePage::find("UTF-8");
    ASSERT_TRUE(page);
    ImportSettings utf8;
    utf8.code_page = &*page;
    utf8.record_length = 6;
    // A character may end at the limit; an escaped byte counts one.
    const auto fits =
        parsed("1 \"\xc3\xa9\xc3\xa9x\"\n2 \"\xe2\x82\xac\xc3\xa9\\xc3\" unterminated\n", utf8);
    // Record 1 is 2 + 2 + 1 = 5 bytes, the most that leaves room for a terminator; record 2 is 3 +
    // 2 + 1 = 6 and fills its record. Its last byte, C3, is half a character and gets in because
    // it is written as an escape.
    EXPECT_TRUE(fits.problems.empty());
    EXPECT_EQ(fits.contents.records,
              std::string("\xc3\xa9\xc3\xa9x\0\xe2\x82\xac\xc3\xa9\xc3", 12));
    const auto refused = parsed(
        "1 \"\xe2\x82\xac\xe2\x82\xac\"\n2 \"abcdefg\" unterminated\n3 \"ab\xc3\"\n4 "
        "\"\xe2\x82\"\n",
        utf8);
    std::vector<std::string> got;
    for (const auto& p : refused.problems)
        got.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + p.message);
    const std::vector<std::string> want = {
        "1:0: the text of record 1 is 6 bytes, more than the 5 a record of 6 bytes holds with its "
        "terminator",
        "2:0: the text of record 2 is 7 bytes, more than the 6 of a record without terminator",
        "3:6: malformed UTF-8",
        "4:4: malformed UTF-8",
    };
    EXPECT_EQ(got, want);
}

// Only bytes typed inside a record's or the partial record's quotes are
// judged, the whole text at once; the place is that of the first character.
TEST(TextFormat, TypedUtf8IsFoundAcrossTheTextsAndOnlyThere) {
    const std::string first = "strbank-text 1 layout=headed record-length=20\n";
    const struct {
        const char* name;
        std::string text;
        std::optional<TypedCharacter> found;
    } cases[] = {
        {"on its line and column",
         first + "1 \"a\"\n2 \"Zur\xc3\xbc"
                 "ck\"\n",
         TypedCharacter{3, 7, "\xc3\xbc"}},
        {"the first of several", first + "1 \"\xe2\x95\x94\"\n# \xc3\xa9\n2 \"\xc3\xa9\"\n",
         TypedCharacter{2, 4, "\xe2\x95\x94"}},
        {"after the terminator and in the partial record",
         first + "1 \"a\" \"\xd0\xb6\"\npartial \"\xc3\xa9\"\n", TypedCharacter{2, 8, "\xd0\xb6"}},
        // CP437's box drawing holds pairs that are UTF-8; the whole is not.
        {"a DOS frame", first + "1 \"\xc9\xcd\xbb\"\n2 \"\xc8\xcd\xbc\"\n", std::nullopt},
        {"one byte of no UTF-8 anywhere", first + "1 \"\xc3\xbc\"\n2 \"\x81\"\n", std::nullopt},
        {"a character cut by an escape", first + "1 \"\xc3\\xbc\"\n", std::nullopt},
        {"a character cut by the line's end", first + "1 \"\xc3\"\n2 \"\xbc\"\n", std::nullopt},
        {"escapes alone", first + "1 \"\\xc3\\xbc\"\n", std::nullopt},
        {"comments alone",
         first + "# Zur\xc3\xbc"
                 "ck\n1 \"a\"\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedText p = parsed(c.text);
        EXPECT_TRUE(p.problems.empty()) << p.problems.front().message;
        ASSERT_EQ(p.typed_utf8.has_value(), c.found.has_value());
        if (!c.found)
            continue;
        EXPECT_EQ(p.typed_utf8->line, c.found->line);
        EXPECT_EQ(p.typed_utf8->column, c.found->column);
        EXPECT_EQ(p.typed_utf8->bytes, c.found->bytes);
    }
    // Read through a code page the text holds characters: nothing to judge.
    const std::string utf8 = first +
                             "1 \"Zur\xc3\xbc"
                             "ck\"\n";
    const auto page = CodePage::find("UTF-8");
    ImportSettings with_page;
    with_page.code_page = &*page;
    EXPECT_FALSE(parsed(utf8, with_page).typed_utf8);
    EXPECT_FALSE(
        parsed("strbank-text 1 code-page=CP437" + utf8.substr(first.size() - 1)).typed_utf8);
}

TEST(TextFormat, ANulInsideTheTextIsAProblemAtItsEscape) {
    struct Case {
        const char* text;
        std::size_t column;
    };
    // The column is that of the backslash. In the fifth case bytes 6 and 7 are an escaped
    // backslash, so the NUL's escape begins at 8. The second case has no hex digit after its x and
    // is expected to count as a NUL.
    const Case cases[] = {
        {"1 \"Open\\0 secret\"", 8}, {"1 \"\\xzz\"", 4},     {"1 \"a\\x00\"", 5},
        {"1 \"ab\\000c\" \"d\"", 6}, {"12  \"\\\\\\0\"", 8}, {"1 \"\\t\\0\" unterminated", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parsed(c.text);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_EQ(r.problems[0].line, 1u);
        EXPECT_EQ(r.problems[0].column, c.column);
        EXPECT_NE(r.problems[0].message.find("a NUL ends the text"), std::string::npos);
    }
    // Counted in the line's bytes also where a code page turns characters into single bytes.
    const auto page = CodePage::find("CP850");
    ASSERT_TRUE(page);
    ImportSettings cp850;
    cp850.code_page = &*page;
    // é takes 2 bytes in the line and 1 in CP850. The backslash comes after 3 + 2 + 1 + 2 = 8
    // bytes, so at column 9; counted in converted bytes it would be 7.
    const auto accented = parsed("1 \"\xc3\xa9t\xc3\xa9\\0\"", cp850);
    ASSERT_EQ(accented.problems.size(), 1u);
    EXPECT_EQ(accented.problems[0].column, 9u);
    // A raw NUL byte in the line is pointed at itself.
    const auto raw = parsed(std::string("1 \"ab\0c\"", 8));
    ASSERT_EQ(raw.problems.size(), 1u);
    EXPECT_EQ(raw.problems[0].column, 6u);
    // After the terminator a NUL is a byte like any other.
    EXPECT_TRUE(parsed("1 \"ab\" \"\\0c\"").problems.empty());
    // Partial bytes have no terminator, so a NUL in them ends nothing.
    EXPECT_TRUE(parsed("partial \"\\0\"").problems.empty());
}

// Found in one pass: a megabyte line took half an hour when every prefix
// was decoded again to find the column.
TEST(TextFormat, ANulNearTheEndOfAMegabyteLineIsFoundAtItsColumn) {
    std::string line = "1 \"";
    for (int k = 0; k < 1 << 18; ++k) line += "ab\\t";  // 4 characters, 3 bytes each round
    line += "\\x00\"";
    const auto r = parsed(line);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].line, 1u);
    // 2^18 rounds of 4 bytes make 1048576, and with the 3 bytes before them the NUL's escape
    // starts at column 1048580.
    EXPECT_EQ(r.problems[0].column, 3u + 4u * (1u << 18) + 1u);
    EXPECT_NE(r.problems[0].message.find("a NUL ends the text"), std::string::npos);
}

TEST(TextFormat, AByteOrderMarkIsSkippedAndAFieldTakenOnce) {
    const auto marked =
        parsed("\xEF\xBB\xBFstrbank-text 1 record-length=4 records=2\n1 \"ab\"\n2 \"\"\n");
    ASSERT_TRUE(marked.problems.empty());
    expect_same(marked.contents, headed_contents(4, {"ab", ""}));
    // Giving the same value again is refused just as another value is. The repeat is the sole
    // problem, although the first text has no line for any record.
    for (const char* line :
         {"strbank-text 1 records=1 records=3", "strbank-text 1 layout=plain layout=plain",
          "strbank-text 1 record-length=4 record-length=8"}) {
        SCOPED_TRACE(line);
        const auto r = parsed(line);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_NE(r.problems[0].message.find("is given twice"), std::string::npos);
    }
}

TEST(TextFormat, UnterminatedIsOnlyATextOfTheWholeRecord) {
    // Four bytes in a record of 4 leave no room for a terminator. The last line needs no newline.
    EXPECT_TRUE(parsed("strbank-text 1 record-length=4\n1 \"abcd\" unterminated").problems.empty());
    // A shorter text would be padded with zeros, and the first of them is a terminator, which
    // contradicts the word.
    for (const char* text : {"1 \"abc\" unterminated", "1 \"\" unterminated"}) {
        SCOPED_TRACE(text);
        ImportSettings s;
        s.record_length = 4;
        const auto r = parsed(text, s);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_NE(r.problems[0].message.find("has a terminator"), std::string::npos);
    }
}

TEST(TextFormat, TheBaseLineFollowsTheFirstLineAndIsReadBack) {
    const auto table = headed_contents(8, {"one", "two"});
    for (const std::string name : {"t.tbl", "my menu.tbl", "\xc3\xa9t\xc3\xa9.tbl"}) {
        SCOPED_TRACE(name);
        const std::string line = base_line(name, 0x0123456789abcdefu);
        EXPECT_EQ(line, "# strbank-base " + name + " 0123456789abcdef\n");
        const std::string text = export_text(table, nullptr, line);
        EXPECT_EQ(text, "strbank-text 1 layout=headed record-length=8 records=2\n" + line +
                            "1 \"one\"\n2 \"two\"\n");
        const ParsedText p = parsed(text);
        EXPECT_TRUE(p.problems.empty());
        expect_same(p.contents, table);
        ASSERT_TRUE(p.base);
        EXPECT_EQ(p.base->name, name);
        EXPECT_EQ(p.base->hash, 0x0123456789abcdefu);
    }
    // A name that cannot stand on one line gets no line.
    EXPECT_EQ(base_line("a\nb.tbl", 1), "");
    EXPECT_EQ(base_line("", 1), "");
}

TEST(TextFormat, OnlyTheSecondLineAfterAFirstLineIsABaseLine) {
    const std::string first = "strbank-text 1 layout=headed record-length=8 records=1\n";
    const std::string base = "# strbank-base t.tbl 0123456789abcdef\n";
    const struct {
        const char* name;
        std::string text;
    } comments[] = {
        {"without a first line", base + "1 \"one\"\n"},
        {"on the third line", first + "# note\n" + base + "1 \"one\"\n"},
        {"after the record", "1 \"one\"\n" + base},
        {"a short hash", first + "# strbank-base t.tbl 0123\n1 \"one\"\n"},
        {"no hexadecimal digits", first + "# strbank-base t.tbl 0123456789abcdeg\n1 \"one\"\n"},
        {"no name", first + "# strbank-base 0123456789abcdef\n1 \"one\"\n"},
    };
    ImportSettings eight;
    eight.record_length = 8;
    for (const auto& c : comments) {
        SCOPED_TRACE(c.name);
        const ParsedText p = parsed(c.text, eight);
        EXPECT_TRUE(p.problems.empty());
        EXPECT_FALSE(p.base);
        expect_same(p.contents, headed_contents(8, {"one"}));
    }
    // Line ends of Windows, as an editor there saves the text.
    const ParsedText crlf = parsed(
        "strbank-text 1 layout=headed record-length=8 records=1\r\n"
        "# strbank-base t.tbl 0123456789abcdef\r\n1 \"one\"\r\n");
    ASSERT_TRUE(crlf.base);
    EXPECT_EQ(crlf.base->name, "t.tbl");
}

// Texts carry the hash from one system to another and from one version to
// the next: these values are fixed. A table long enough for every path of
// the hash, and every bit of it, the header's too, changes it.
TEST(TextFormat, TheTableHashIsFixedAndSeesEveryBit) {
    EXPECT_EQ(table_hash(headed_contents(8, {"one", "two"}, "p")), 0x1335d8f239db86c7u);
    TableContents big = headed_contents(255, {});
    for (int k = 0; k < 1000; ++k)
        big.records += record(
            255, std::string(static_cast<std::size_t>(k % 255), static_cast<char>('a' + k % 26)));
    EXPECT_EQ(table_hash(big), 0xccb5b101d0f01cc6u);

    // 5 records of 13 bytes and 3 partial bytes: lanes, words and bytes left over.
    TableContents table = headed_contents(13, {"alpha", "beta", "gamma", "delta", "eps"}, "xyz");
    const std::uint64_t original = table_hash(table);
    for (std::string* bytes : {&table.records, &table.partial}) {
        for (std::size_t i = 0; i < bytes->size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                (*bytes)[i] = static_cast<char>((*bytes)[i] ^ (1 << bit));
                EXPECT_NE(table_hash(table), original) << "byte " << i << " bit " << bit;
                (*bytes)[i] = static_cast<char>((*bytes)[i] ^ (1 << bit));
            }
        }
    }
    TableContents other_length = table;
    other_length.record_length = 65;
    EXPECT_NE(table_hash(other_length), original);
    TableContents plain = table;
    plain.layout = Layout::plain;
    EXPECT_NE(table_hash(plain), original);
    EXPECT_NE(table_hash(headed_contents(13, {})), table_hash(headed_contents(13, {""})));
}

TEST(TextFormat, APatchNamesItsRecordsAndRefusesTheTablesShape) {
    ImportSettings patch;
    patch.record_length = 4;
    patch.patch = true;
    const ParsedText p = parsed("# two records\n2 \"b\"\n5 \"eee\"\n", patch);
    EXPECT_TRUE(p.problems.empty());
    EXPECT_EQ(p.named, (std::vector<std::int64_t>{2, 5}));
    ASSERT_EQ(p.contents.records.size(), 20u);
    EXPECT_EQ(p.contents.records.substr(4, 4), std::string("b\0\0\0", 4));
    EXPECT_EQ(p.contents.records.substr(16, 4), std::string("eee\0", 4));
    const struct {
        const char* name;
        std::string text;
        std::size_t line;
    } refused[] = {
        {"a first line", "strbank-text 1 records=2\n2 \"b\"\n", 1},
        {"a first line of its version alone", "strbank-text 1\n2 \"b\"\n", 1},
        {"a partial record", "2 \"b\"\npartial \"x\"\n", 2},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const ParsedText r = parsed(c.text, patch);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_EQ(r.problems[0].line, c.line);
        EXPECT_TRUE(r.problems[0].message.starts_with("--patch takes record lines alone"))
            << r.problems[0].message;
    }
}

}  // namespace
}  // namespace strbank::text
