#include "charmap/char_map.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "charmap/text_encoding.h"
#include "support/char_maps.h"

namespace strbank::test {
// A sample map is named by its name in the tests' output.
void PrintTo(const SampleMap& map, std::ostream* out) {
    *out << map.name;
}
}  // namespace strbank::test

namespace strbank::charmap {
namespace {

CharMap read_map(std::string_view contents) {
    auto r = CharMap::read("game.map", contents);
    for (const auto& p : r.problems) ADD_FAILURE() << "line " << p.line << ": " << p.message;
    return r.map ? std::move(*r.map) : CharMap::read("x", "41=A").map.value();
}

std::string quoted(const CharMap& map, std::string_view bytes) {
    std::string out;
    map.append_quoted(out, bytes);
    return out;
}

// The bytes a quoted text imports as, or the message that refuses it.
std::string imported(const CharMap& map, std::string_view text) {
    std::string out;
    const auto d = map.decode_quoted(text, 0, out);
    if (!d.error.empty())
        return "error at " + std::to_string(d.error_at) + ": " + d.error;
    EXPECT_EQ(d.end, text.size());
    return out;
}

TEST(CharMap, ReadsTheFileAsWrittenInAnyOfItsForms) {
    const CharMap map = read_map(
        "\xEF\xBB\xBF# a comment = with an equals sign\r\n"
        "\r\n"
        "   \n"
        "41=A\r\n"
        "c3=é\n"
        "8Fa0=two words \n"
        "3D==\n"
        "0a=\\n\n"
        "5C=\\\\\n"
        "5D=\\=\\n\n"
        "00=\n"
        "23=#");
    EXPECT_EQ(map.to_utf8("A").text, "A");
    EXPECT_EQ(map.to_utf8("\xC3").text, "é");
    EXPECT_EQ(map.to_utf8("\x8F\xA0").text, "two words ");
    EXPECT_EQ(map.to_utf8("=").text, "=");
    EXPECT_EQ(map.to_utf8("\n").text, "\n");
    EXPECT_EQ(map.to_utf8("\\").text, "\\");
    EXPECT_EQ(map.to_utf8("]").text, "=\n");
    EXPECT_EQ(map.to_utf8(std::string_view("\0", 1)).text, "");
    EXPECT_EQ(map.to_utf8("#").text, "#");
    EXPECT_EQ(map.name(), "game.map");
}

struct Refusal {
    const char* contents;
    std::size_t line;
    std::size_t column;
    const char* message;
};

TEST(CharMap, RefusesAFaultyLineNamingItsLine) {
    const Refusal cases[] = {
        {"41=A\n42=B\n41=C\n", 3, 0, "the bytes 41 are given twice, on lines 1 and 3"},
        {"8081=x\n# c\n8081=y\n", 3, 0, "the bytes 8081 are given twice, on lines 1 and 3"},
        {"41=A\n414=B\n", 2, 1, "an odd number of hex digits: a byte is two"},
        {"4G=A\n", 1, 2, "expected hex digits before \"=\""},
        {" 41=A\n", 1, 1, "expected hex digits before \"=\""},
        {"=A\n", 1, 1, "no bytes before \"=\""},
        {"41 A\n", 1, 0,
         "expected HEX=TEXT: the bytes in hex digits, \"=\" and the text they stand for"},
        {"41=a\\tb\n", 1, 5,
         "unknown escape: the escapes are \\n (a newline), \\\\ (a backslash) and \\= (\"=\")"},
        {"41=a\\\r\n", 1, 5,
         "a backslash ends the line: write \\\\ for a backslash, \\n for a newline"},
        {"41=\x01\n", 1, 0,
         "the text holds the control character U+0001, which the text form cannot show (a "
         "byte without an entry is shown as \\xNN)"},
        {"41=\xC2\x85\n", 1, 0,
         "the text holds the control character U+0085, which the text form cannot show (a "
         "byte without an entry is shown as \\xNN)"},
        {"41=A\n42=\xC3(\n", 2, 4, "malformed UTF-8"},
        {"\xFF\xFE"
         "4\x00"
         "1\x00",
         1, 1, "malformed UTF-8"},
        {"# nothing\n\n", 2, 0, "the character map has no entries"},
        {"", 1, 0, "the character map has no entries"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.contents);
        const auto r = CharMap::read("game.map", c.contents);
        EXPECT_FALSE(r.map);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_EQ(r.problems[0].line, c.line);
        EXPECT_EQ(r.problems[0].column, c.column);
        EXPECT_EQ(r.problems[0].message, c.message);
    }
}

TEST(CharMap, ReportsEveryFaultyLine) {
    const auto r = CharMap::read("game.map", "41=A\nzz=B\n42=B\n41=C\n4=\n");
    EXPECT_FALSE(r.map);
    ASSERT_EQ(r.problems.size(), 3u);
    EXPECT_EQ(r.problems[0].line, 2u);
    EXPECT_EQ(r.problems[1].line, 4u);
    EXPECT_EQ(r.problems[2].line, 5u);
}

TEST(CharMap, TheFirstEntryOfATextGivenTwiceEncodesIt) {
    const CharMap map = read_map("50=a\n41=a\n42=b\n");
    EXPECT_EQ(map.from_utf8("ab").text, "PB");
    EXPECT_EQ(map.to_utf8("AP").text, "aa");
    EXPECT_EQ(imported(map, "\"ba\""), "BP");
}

// A key as long as a line of the file may be: nothing is built by recursion.
TEST(CharMap, ReadsAnEntryAsLongAsAnyLine) {
    std::string file;
    for (int k = 0; k < 300000; ++k) file += "41";
    file += "=long\n41=a\n42=" + std::string(300000, 'x') + "\n";
    const CharMap map = read_map(file);
    EXPECT_EQ(map.to_utf8(std::string(300000, 'A')).text, "long");
    EXPECT_EQ(map.to_utf8("AAB").text, "aa" + std::string(300000, 'x'));
    EXPECT_EQ(map.from_utf8(std::string(300000, 'x')).text, "B");
}

struct Decoding {
    const char* bytes;
    const char* shown;
};

TEST(CharMap, DecodesByTheLongestByteSequenceAndEscapesTheRest) {
    const CharMap map =
        read_map("74=t\n68=h\n65=e\n8081=the\n808182=the end\n22=\"\n5C=\\\\\n0D=\\n\n09=\t\n");
    const Decoding cases[] = {
        {"the", "\"the\""},
        {"\x80\x81", "\"the\""},
        {"\x80\x81\x82", "\"the end\""},
        {"\x80\x81\x83", "\"the\\x83\""},
        {"\x80t", "\"\\x80t\""},
        {"\x80", "\"\\x80\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"\r\t", "\"\\n\\t\""},
        // An unmapped newline is a byte like any other.
        {"\n", "\"\\x0a\""},
        {"T", "\"\\x54\""},
    };
    for (const Decoding& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(quoted(map, c.bytes), c.shown);
    }
    EXPECT_EQ(map.to_utf8("th\x80\x81").text, "ththe");
    EXPECT_EQ(map.to_utf8("th\x80\x81T").unfit, 4u);
}

TEST(CharMap, QuotesARecordsTextUpToItsTerminator) {
    const CharMap map = read_map("41=B\n4100=x\n");
    char buffer[64];
    std::size_t length = 0;
    const std::string_view record("AA\0A\0\0", 6);
    const char* end = map.quote_text(buffer, record, length);
    EXPECT_EQ(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), "\"BB\"");
    EXPECT_EQ(length, 2u);
    end = map.quote_text(buffer, "AAA", length);
    EXPECT_EQ(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), "\"BBB\"");
    EXPECT_EQ(length, 3u);
}

struct Encoding {
    const char* text;
    const char* bytes;  // or the message
};

TEST(CharMap, EncodesByTheLongestTextAndRefusesACharacterWithoutAnEntry) {
    const CharMap map = read_map(
        "74=t\n68=h\n65=e\n20= \n8081=the\n8082=the end\n22=\"\n5C=\\\\\n0D=\\n\n09=\t\nC9=é\n"
        "CA=éé\nCB=ñ\n");
    const Encoding cases[] = {
        {"\"the end\"", "\x80\x82"},
        {"\"the e\"", "\x80\x81 e"},
        {"\"ththe\"", "th\x80\x81"},
        // Escapes stand for characters, looked up in the map.
        {"\"\\\"\\\\\\n\\t\"", "\"\\\r\t"},
        {"\"\\é\"", "\xC9"},
        // A character of two bytes in UTF-8 alone, and beginning a longer text.
        {"\"ñéñééé\"", "\xCB\xC9\xCB\xCA\xC9"},
        // Numeric escapes are bytes, whatever the map.
        {"\"\\x80t\\101\"", "\x80tA"},
        {"\"\"", ""},
        {"\"thex\"",
         "error at 4: character \"x\" (U+0078) has no entry in the character map game.map"},
        {"\"t\\ae\"", "error at 2: character U+0007 has no entry in the character map game.map"},
        {"\"te\\x41\\rh\"",
         "error at 7: character U+000D has no entry in the character map game.map"},
        {"\"日\"",
         "error at 1: character \"日\" (U+65E5) has no entry in the character map game.map"},
        {"\"t\xC3\"", "error at 2: malformed UTF-8"},
        {"\"the", "error at 4: no closing quote"},
        {"\"the\\", "error at 5: no closing quote"},
    };
    for (const Encoding& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(imported(map, c.text), c.bytes);
    }
    const auto unfit = map.from_utf8("the x");
    EXPECT_EQ(unfit.unfit, 4u);
    EXPECT_EQ(map.unfit_message("the x", unfit),
              "character \"x\" (U+0078) has no entry in the character map game.map");
}

TEST(CharMap, ReadsTheQuotedTextFromItsStartToItsClosingQuote) {
    const CharMap map = read_map("41=a\n42=b\n");
    std::string out = "kept ";
    const std::string_view line = "7 \"ab\\\"\" \"a\"";
    const auto refused = map.decode_quoted(line, 2, out);
    EXPECT_EQ(refused.error_at, 5u);
    out = "kept ";
    const auto d = map.decode_quoted("7 \"ab\" \"a\"", 2, out);
    EXPECT_TRUE(d.error.empty());
    EXPECT_EQ(d.end, 6u);
    EXPECT_EQ(out, "kept AB");
}

TEST(CharMap, SaysWhereTheFirstNulComesFrom) {
    const CharMap map = read_map("41=a\n0042=z\n00C3=ñ\n");
    for (const auto& [text, at] :
         std::vector<std::pair<std::string, std::size_t>>{{"\"aa\\x00a\"", 3},
                                                          {"\"a\\0\"", 2},
                                                          {"\"az\"", 2},
                                                          {"\"\\141az\"", 6},
                                                          {"\"añ\"", 2},
                                                          {"\"\\141añ\"", 6},
                                                          {"\"aa\"", std::string::npos}}) {
        SCOPED_TRACE(text);
        std::string out;
        const auto d = map.decode_quoted(text, 0, out);
        EXPECT_TRUE(d.error.empty()) << d.error;
        EXPECT_EQ(d.nul_at, at);
    }
}

// Where one byte sequence begins another, bytes written one after the other
// may read back as a third entry: such a text is refused, never written to
// show something else.
TEST(CharMap, RefusesATextWhoseBytesReadBackOtherwise) {
    const CharMap map = read_map("01=a\n02=b\n0102=x\n03=ab\n0304=y\n04=z\n80=\n");
    EXPECT_EQ(imported(map, "\"ab\""), "\x03");
    EXPECT_EQ(imported(map, "\"x\""), "\x01\x02");
    EXPECT_EQ(imported(map, "\"abz\""),
              "error at 0: the text would read back as \"y\" under the character map game.map");
    EXPECT_EQ(imported(map, "\"a\\x02\""),
              "error at 0: the text would read back as \"x\" under the character map game.map");
    // A byte written as \xNN that has an entry reads back as the entry.
    EXPECT_EQ(imported(map, "\"\\x04\""),
              "error at 0: the text would read back as \"z\" under the character map game.map");
    EXPECT_EQ(imported(map, "\"a\\x05\""), "\x01\x05");
    const auto r = map.from_utf8("abz");
    EXPECT_TRUE(r.reads_otherwise);
    EXPECT_EQ(r.unfit, 0u);
    EXPECT_EQ(map.unfit_message("abz", r),
              "\"abz\" would read back as \"y\" under the character map game.map");
    EXPECT_FALSE(map.from_utf8("xab").unfit);
    EXPECT_EQ(map.from_utf8("xabz").unfit, 1u);
    // Read back longer than the text: where it parts is its last character.
    const CharMap longer = read_map("01=a\n02=é\n0102=aéz\n");
    for (const std::string_view text : {"aé", "aaé"}) {
        SCOPED_TRACE(text);
        const auto back = longer.from_utf8(text);
        EXPECT_TRUE(back.reads_otherwise);
        EXPECT_EQ(back.unfit, text.size() - 2);
    }
}

// A dictionary entry beside its letters, an empty text, a text given twice:
// decoding and encoding again would change records nobody touched.
TEST(CharMap, AnUntouchedRecordKeepsItsBytes) {
    const CharMap map = read_map("74=t\n68=h\n65=e\n8081=the\n7F=\n41=a\n42=a\n");
    for (const std::string_view was : {"the", "\x80\x81", "t\x7Fhe", "BA", "tBe", "\x7F"}) {
        SCOPED_TRACE(was);
        std::string out = ">";
        const std::string text = quoted(map, was);
        const auto d = map.decode_quoted_keeping(text, 0, out, was);
        EXPECT_TRUE(d.error.empty()) << d.error;
        EXPECT_EQ(d.end, text.size());
        EXPECT_EQ(out, ">" + std::string(was));
        const auto r = map.encode_keeping(map.to_utf8(was).text, was);
        EXPECT_FALSE(r.unfit);
        EXPECT_EQ(r.text, was);
    }
    // The same meaning spelled otherwise is still untouched; a changed one is encoded.
    std::string out;
    EXPECT_TRUE(map.decode_quoted_keeping("\"t\\he\"", 0, out, "the").error.empty());
    EXPECT_EQ(out, "the");
    out.clear();
    EXPECT_TRUE(map.decode_quoted_keeping("\"thee\"", 0, out, "the").error.empty());
    EXPECT_EQ(out,
              "\x80\x81"
              "e");
    EXPECT_EQ(map.encode_keeping("aee", "Be").text, "Aee");
    EXPECT_EQ(map.decode_quoted_keeping("\"ab\"", 0, out, "the").error,
              "character \"b\" (U+0062) has no entry in the character map game.map");
}

TEST(CharMap, StandsInForACodePage) {
    static_assert(TextEncoding<CharMap> && TextEncoding<codepage::CodePage>);
    const CharMap map = read_map("41=B\n");
    EXPECT_FALSE(is_single_byte(map));
    EXPECT_FALSE(ascii_is_itself(map));
    EXPECT_TRUE(ascii_is_itself(*codepage::CodePage::find("CP850")));
}

// The round trips, over every sample map and records of random bytes drawn
// mostly from those the map has entries for.
class SampleMaps : public ::testing::TestWithParam<test::SampleMap> {};

std::string random_record(std::mt19937& random, const std::string& alphabet) {
    std::string record;
    const auto n = std::uniform_int_distribution<std::size_t>(0, 40)(random);
    for (std::size_t i = 0; i < n; ++i) {
        if (random() % 8 == 0)
            record += static_cast<char>(1 + random() % 255);
        else
            record += alphabet[random() % alphabet.size()];
    }
    return record;
}

TEST_P(SampleMaps, RoundTripsEveryRecordAndEveryTextItAccepts) {
    const test::SampleMap& sample = GetParam();
    const auto r = CharMap::read(sample.name, sample.file);
    ASSERT_TRUE(r.map) << r.problems[0].message;
    const CharMap& map = *r.map;
    std::string alphabet;  // the bytes of the map's sequences
    for (std::size_t at = 0; at < sample.file.size();) {
        std::size_t end = sample.file.find('\n', at);
        end = end == std::string::npos ? sample.file.size() : end;
        std::string line = sample.file.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0])))
            continue;
        for (std::size_t i = 0; i + 1 < line.find('=') && line.find('=') != std::string::npos;
             i += 2)
            if (const int b = std::stoi(line.substr(i, 2), nullptr, 16); b != 0)
                alphabet += static_cast<char>(b);
    }
    std::mt19937 random(2027);
    for (int k = 0; k < 3000; ++k) {
        std::string record = random_record(random, alphabet);
        record = record.substr(0, record.find('\0'));
        SCOPED_TRACE(quoted(map, record));
        // import(export(table)) = table, byte for byte.
        const std::string text = quoted(map, record);
        std::string kept;
        const auto d = map.decode_quoted_keeping(text, 0, kept, record);
        ASSERT_TRUE(d.error.empty()) << d.error;
        EXPECT_EQ(kept, record);
        if (const auto utf8 = map.to_utf8(record); !utf8.unfit) {
            EXPECT_EQ(map.encode_keeping(utf8.text, record).text, record);
        }
        // export(import(text)) = text for a text the map accepts.
        std::string bytes;
        if (map.decode_quoted(text, 0, bytes).error.empty()) {
            EXPECT_EQ(quoted(map, bytes), text);
            if (sample.spelled_once) {
                EXPECT_EQ(bytes, record);
            }
        } else {
            EXPECT_FALSE(sample.spelled_once);
        }
        if (const auto utf8 = map.to_utf8(record); !utf8.unfit) {
            const auto back = map.from_utf8(utf8.text);
            if (!back.unfit) {
                EXPECT_EQ(map.to_utf8(back.text).text, utf8.text);
            } else {
                EXPECT_FALSE(sample.spelled_once);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CharMap, SampleMaps, ::testing::ValuesIn(test::sample_maps()),
                         [](const auto& param) {
                             std::string name = param.param.name;
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

}  // namespace
}  // namespace strbank::charmap

namespace strbank::charmap {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// docs/char-map.md shows examples/game.map whole, and what it says the map
// does is what it does.
TEST(CharMap, TheGuidesExampleMapDoesWhatTheGuideSays) {
    const auto root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::string file = read_file(root / "examples" / "game.map");
    const std::string guide = read_file(root / "docs" / "char-map.md");
    ASSERT_FALSE(file.empty());
    EXPECT_NE(guide.find("```text\n" + file + "```\n"), std::string::npos)
        << "docs/char-map.md does not show examples/game.map as it is";
    const auto r = CharMap::read("game.map", file);
    ASSERT_TRUE(r.map);
    const CharMap& map = *r.map;
    const std::string letters = "\x03\x01\x04\x02\x20\x06\x0A\x02\x07\x21";
    const std::string words = "\x80\x01\x80\x02\x21";
    EXPECT_EQ(quoted(map, letters), "\"GAME OVER!\"");
    EXPECT_EQ(quoted(map, words), "\"GAME OVER!\"");
    EXPECT_EQ(quoted(map, "\x08\x09\xFF\x7F"), "\"ST\\x7f\"");
    EXPECT_EQ(imported(map, "\"GAME OVER!!\""), words + "\x21");
    std::string kept;
    EXPECT_TRUE(map.decode_quoted_keeping("\"GAME OVER!\"", 0, kept, letters).error.empty());
    EXPECT_EQ(kept, letters);
}

}  // namespace
}  // namespace strbank::charmap
