#include "codepage/code_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "utf8/utf8.h"

namespace strbank::codepage {
namespace {

constexpr auto npos = std::string_view::npos;

std::string utf8(char32_t c) {
    std::string s;
    utf8::append(s, c);
    return s;
}

// A character the text form shows as itself: no control, no private use.
bool shown(char32_t c) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool private_use = c >= 0xE000 && c <= 0xF8FF;
    return !control && !private_use;
}

TEST(CodePage, FindsEveryListedPageByAnySpelling) {
    for (std::string_view name : code_page_names()) {
        SCOPED_TRACE(std::string(name));
        const auto page = CodePage::find(name);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->name(), name);
    }
    ASSERT_TRUE(CodePage::find("cp850"));
    EXPECT_EQ(CodePage::find("cp850")->name(), "CP850");
    EXPECT_EQ(CodePage::find("850")->name(), "CP850");
    EXPECT_FALSE(CodePage::find(""));
    EXPECT_FALSE(CodePage::find("CP"));
    EXPECT_FALSE(CodePage::find("0850"));
    EXPECT_FALSE(CodePage::find("ISO-8859-12"));
    EXPECT_FALSE(CodePage::find("KOI8"));
    EXPECT_FALSE(CodePage::find("UTF-16"));
    EXPECT_FALSE(CodePage::find("UTF"));
    EXPECT_TRUE(is_single_byte(*CodePage::find("CP850")));
}

struct Spelling {
    const char* given;
    const char* name;
    int number;
};

// The KOI8 and ISO pages by the spellings iconv takes and by Windows' numbers.
TEST(CodePage, FindsThePagesNamedByWordsInTheirSpellings) {
    const Spelling cases[] = {
        {"KOI8-R", "KOI8-R", 20866},
        {"koi8r", "KOI8-R", 20866},
        {"20866", "KOI8-R", 20866},
        {"koi8-u", "KOI8-U", 21866},
        {"ISO-8859-1", "ISO-8859-1", 28591},
        {"iso8859-1", "ISO-8859-1", 28591},
        {"ISO_8859-15", "ISO-8859-15", 28605},
        {"ISO885911", "ISO-8859-11", 28601},
        {"CP28606", "ISO-8859-16", 28606},
        {"cp737", "CP737", 737},
        {"858", "CP858", 858},
    };
    for (const Spelling& c : cases) {
        SCOPED_TRACE(c.given);
        const auto page = CodePage::find(c.given);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->name(), c.name);
        EXPECT_EQ(page->number(), c.number);
    }
}

// UTF-8 by the spellings of iconv, of habit and of Windows (65001).
TEST(CodePage, FindsUtf8ByItsSpellings) {
    for (const char* name :
         {"UTF-8", "utf-8", "Utf8", "UTF8", "utf8", "CP65001", "cp65001", "65001"}) {
        SCOPED_TRACE(name);
        const auto page = CodePage::find(name);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->name(), "UTF-8");
        EXPECT_TRUE(page->is_utf8());
        EXPECT_FALSE(is_single_byte(*page));
        EXPECT_EQ(page->byte_of(U'é'), std::nullopt);
    }
}

struct Utf8Case {
    const char* bytes;
    std::size_t unfit;  // npos: well formed
};

// UTF-8 to UTF-8 is the text itself up to the first byte that begins no
// well-formed character, both ways alike.
TEST(CodePage, Utf8PassesWellFormedTextAndStopsAtTheRest) {
    const auto page = CodePage::find("UTF-8");
    ASSERT_TRUE(page);
    constexpr auto whole = std::string_view::npos;
    const Utf8Case cases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", whole},
        {"\xc2\x85", whole},        // a C1 control is a character still
        {"a\xc3", 1},               // cut short
        {"ab\xe2\x82", 2},          // cut short at the end
        {"\xc0\xaf", 0},            // overlong
        {"x\xed\xa0\x80", 1},       // a surrogate
        {"ok\xf4\x90\x80\x80", 2},  // beyond U+10FFFF
        {"\xe2\x82\xac\x80", 3},    // a lone continuation byte
        {"\xff", 0},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string_view bytes = c.bytes;
        for (const auto& r : {page->to_utf8(bytes), page->from_utf8(bytes)}) {
            if (c.unfit == whole) {
                EXPECT_FALSE(r.unfit);
                EXPECT_EQ(r.text, bytes);
            } else {
                EXPECT_EQ(r.unfit, c.unfit);
                EXPECT_EQ(r.text, bytes.substr(0, c.unfit));
            }
        }
    }
}

struct ShownCase {
    const char* bytes;
    std::size_t length;
};

TEST(CodePage, Utf8ShowsCharactersAndLeavesControlsAndFaultsEscaped) {
    const ShownCase cases[] = {
        {"\xc3\xa9x", 2},    {"\xe2\x82\xac", 3}, {"\xf0\x9f\x98\x80", 4},
        {"\xc2\xa0", 2},     {"\xc2\x85", 0},     {"\xc2\x9f", 0},
        {"\xc3", 0},         {"\xe2\x82", 0},     {"\xef\xbf\xbd", 0},
        {"\xee\x80\x80", 0}, {"\x80", 0},         {"\xc0\x80", 0},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(utf8_shown_length(c.bytes), c.length);
    }
}

struct Known {
    const char* page;
    unsigned char byte;
    char32_t code_point;  // 0: undefined
};

TEST(CodePage, KnowsCharactersAndHoles) {
    const Known cases[] = {
        {"CP437", 0x82, U'é'},       {"CP437", 0xE1, U'ß'},       {"CP850", 0x9B, U'ø'},
        {"CP866", 0x80, U'А'},       {"CP1252", 0x80, U'€'},      {"CP1252", 0x81, 0},
        {"CP1252", 0x8D, 0},         {"CP1250", 0x8A, U'Š'},      {"CP1253", 0xAA, 0},
        {"CP1251", 0xC0, U'А'},      {"CP862", 0x80, U'א'},       {"CP1252", 0xA0, 0xA0},
        {"CP858", 0xD5, U'€'},       {"CP850", 0xD5, U'ı'},       {"CP737", 0x80, U'Α'},
        {"KOI8-R", 0xC1, U'а'},      {"KOI8-U", 0xA4, U'є'},      {"KOI8-R", 0xA4, U'╓'},
        {"ISO-8859-1", 0x80, 0},     {"ISO-8859-15", 0xA4, U'€'}, {"ISO-8859-3", 0xA5, 0},
        {"ISO-8859-16", 0xAA, U'Ș'}, {"KOI8-U", 0xAE, 0},         {"ISO-8859-7", 0xA4, 0},
    };
    for (const Known& k : cases) {
        SCOPED_TRACE(std::string(k.page) + " byte " + std::to_string(k.byte));
        const auto page = CodePage::find(k.page);
        ASSERT_TRUE(page);
        if (k.code_point == 0) {
            EXPECT_EQ(page->utf8_of(k.byte), "");
        } else {
            EXPECT_EQ(page->utf8_of(k.byte), utf8(k.code_point));
            EXPECT_EQ(page->byte_of(k.code_point), k.byte);
        }
    }
}

// The line of code_pages.txt for a page: its 128 fields, or none.
std::vector<std::string> table_fields(std::string_view name) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "code_pages.txt");
    std::vector<std::string> fields;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first != name)
            continue;
        for (std::string field; words >> field;) fields.push_back(field);
    }
    return fields;
}

// The bytes that Windows and glibc define differently, or only one of them
// defines (code_page.cpp says which): escaped on every platform.
bool platform_hole(int number, unsigned b) {
    struct Hole {
        int number;
        unsigned byte;
    };
    constexpr Hole holes[] = {
        {1255, 0xCA},  {21866, 0xAE}, {21866, 0xBE}, {28597, 0xA1}, {28597, 0xA2}, {28597, 0xA4},
        {28597, 0xA5}, {28597, 0xAA}, {28598, 0xAF}, {28598, 0xFD}, {28598, 0xFE},
    };
    for (const Hole& h : holes)
        if (h.number == number && h.byte == b)
            return true;
    return false;
}

#ifdef _WIN32
// The pages Wine 8's code-page API lacks: their table is held against iconv
// on Linux alone.
bool wine_lacks(int number) {
    for (int n : {858, 28600, 28601, 28604, 28606})
        if (n == number)
            return true;
    return false;
}
#endif

class SystemAgrees : public testing::TestWithParam<std::string_view> {};

// The system's converter on this platform agrees with the table, which
// holds glibc's answers, on every byte of the page: each character decodes
// from its byte and encodes back to it, a byte the table leaves undefined is
// none the system shows either, and every byte below 0x80 is ASCII (but the
// one byte that glibc reads otherwise, which code_pages.txt explains).
TEST_P(SystemAgrees, OnEveryByte) {
    const auto page = CodePage::find(GetParam());
    ASSERT_TRUE(page);
    const int number = page->number();
    if (!detail::system_has(*page)) {
#ifdef _WIN32
        if (wine_lacks(number))
            GTEST_SKIP() << "the code-page API has no code page " << number
                         << " (Wine 8 lacks 858, 28600, 28601, 28604 and 28606)";
#endif
        FAIL() << "the system's converter has no " << page->name();
    }
    const auto fields = table_fields(page->name());
    ASSERT_EQ(fields.size(), 128u);
    for (unsigned b = 0; b < 0x80; ++b) {
        const auto system = detail::system_decode(*page, static_cast<unsigned char>(b));
        if (number == 864 && b == 0x25) {
#ifdef _WIN32
            EXPECT_EQ(system, U'%');
#else
            EXPECT_EQ(system, U'\u066A');
#endif
            continue;
        }
        EXPECT_EQ(system, static_cast<char32_t>(b)) << "byte " << b;
    }
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        const std::string& field = fields[b - 0x80];
        const auto byte = static_cast<unsigned char>(b);
        const auto system = detail::system_decode(*page, byte);
        std::string expected;
        const auto c = field == "-"
                           ? std::nullopt
                           : std::optional(static_cast<char32_t>(std::stoul(field, nullptr, 16)));
        if (platform_hole(number, b)) {
#ifndef _WIN32
            // The table still holds glibc's answer.
            EXPECT_TRUE(c ? system == c : !(system && shown(*system))) << "byte " << b;
#endif
        } else if (c && shown(*c)) {
            EXPECT_EQ(system, c) << "byte " << b;
            EXPECT_EQ(detail::system_encode(*page, *c), byte) << "byte " << b;
            expected = utf8(*c);
        } else {
            EXPECT_FALSE(system && shown(*system)) << "byte " << b;
        }
        EXPECT_EQ(page->utf8_of(byte), expected) << "byte " << b;
    }
}

std::vector<std::string_view> single_byte_names() {
    std::vector<std::string_view> names;
    for (std::string_view name : code_page_names())
        if (is_single_byte(*CodePage::find(name)))
            names.push_back(name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(CodePage, SystemAgrees, testing::ValuesIn(single_byte_names()),
                         [](const testing::TestParamInfo<std::string_view>& page) {
                             std::string name;
                             for (char c : page.param)
                                 if (c != '-')
                                     name += c;
                             return name;
                         });

// Every page of the list has its line in the table.
TEST(CodePage, EverySingleBytePageHasItsLine) {
    for (std::string_view name : single_byte_names()) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(table_fields(name).size(), 128u);
    }
}

// Byte 0x25 of CP864 is '%' both ways on every platform, though glibc reads
// it as U+066A, which the page then cannot hold.
TEST(CodePage, Cp864KeepsThePercentSign) {
    const auto page = CodePage::find("CP864");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->to_utf8("%d").text, "%d");
    EXPECT_EQ(page->from_utf8("%d").text, "%d");
    EXPECT_EQ(page->from_utf8("\u066A").unfit, 0u);
}

// Every character of every page goes back to its byte, in one text with
// ASCII between, whatever the length of its UTF-8 form (box drawing is three
// bytes, CP864's presentation forms are beyond U+25FF).
TEST(CodePage, EveryCharacterGoesBackToItsByte) {
    for (std::string_view name : single_byte_names()) {
        SCOPED_TRACE(std::string(name));
        const auto page = CodePage::find(name);
        std::string bytes;
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            if (page->utf8_of(static_cast<unsigned char>(b)).empty())
                continue;
            bytes += static_cast<char>(b);
            if (b % 3 == 0)
                bytes += 'a';
        }
        const auto there = page->to_utf8(bytes);
        ASSERT_FALSE(there.unfit);
        std::string out = "kept ";
        EXPECT_EQ(page->append_from_utf8(there.text, out), std::nullopt);
        EXPECT_EQ(out, "kept " + bytes);
        EXPECT_EQ(page->from_utf8(there.text).text, bytes);
    }
}

struct Unfit {
    const char* page;
    const char* text;
    std::size_t at;
};

TEST(CodePage, StopsAtTheFirstCharacterThatDoesNotFitOrIsMalformed) {
    const Unfit cases[] = {
        {"CP437", "\xe2\x95\x94\xe2\x95", 3},  // cut short
        {"CP437",
         "\xe2\x95"
         "A",
         0},                           // cut short by ASCII
        {"CP437", "a\xc1\xbf", 1},     // overlong
        {"CP437", "\xe0\x82\x82", 0},  // overlong in three bytes
        {"CP437", "\xe2\x98\x83", 0},  // U+2603, past the signs' table
        {"CP437", "\xe2\x80\x94", 0},  // U+2014, a sign the page lacks
        {"CP1252", "\xe2\x80\x94\xe2\x82\xac!\xc5\x93\xe2\x84\xa2", npos},
        {"CP864", "\xef\xba\x80", npos},           // U+FE80, beyond the table
        {"CP864", "\xd9\xaa", 0},                  // U+066A
        {"KOI8-R", "\xd1\x84\xe2\x95\xa0", npos},  // ф ╠
        {"CP437", "\xf0\x9f\x98\x80", 0},
    };
    for (const Unfit& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.text);
        const auto page = CodePage::find(c.page);
        ASSERT_TRUE(page);
        std::string out;
        const auto unfit = page->append_from_utf8(c.text, out);
        if (c.at == npos) {
            EXPECT_EQ(unfit, std::nullopt);
            EXPECT_EQ(page->to_utf8(out).text, c.text);
        } else {
            EXPECT_EQ(unfit, c.at);
            EXPECT_EQ(page->to_utf8(out).text, std::string_view(c.text).substr(0, c.at));
        }
    }
}

TEST(CodePage, ConvertsBothWaysAndPointsAtWhatDoesNotFit) {
    const auto page = CodePage::find("CP437");
    ASSERT_TRUE(page);
    const auto there = page->to_utf8("caf\x82 \xe1");
    EXPECT_EQ(there.text, "café ß");
    EXPECT_FALSE(there.unfit);
    const auto back = page->from_utf8(there.text);
    EXPECT_EQ(back.text, "caf\x82 \xe1");
    EXPECT_FALSE(back.unfit);

    const auto euro = page->from_utf8("ab€c");
    EXPECT_EQ(euro.unfit, 2u);
    EXPECT_EQ(euro.text, "ab");
    const auto bad = page->from_utf8("a\xc3");
    EXPECT_EQ(bad.unfit, 1u);

    const auto cp1252 = CodePage::find("CP1252");
    ASSERT_TRUE(cp1252);
    EXPECT_EQ(cp1252->to_utf8("x\x81").unfit, 1u);
}

}  // namespace
}  // namespace strbank::codepage
