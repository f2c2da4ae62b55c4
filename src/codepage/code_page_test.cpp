#include "codepage/code_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "utf8/utf8.h"

namespace strbank::codepage {
namespace {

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
    EXPECT_FALSE(CodePage::find("UTF-16"));
    EXPECT_FALSE(CodePage::find("UTF"));
    EXPECT_TRUE(is_single_byte(*CodePage::find("CP850")));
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
        {"CP437", 0x82, U'é'},  {"CP437", 0xE1, U'ß'},  {"CP850", 0x9B, U'ø'},
        {"CP866", 0x80, U'А'},  {"CP1252", 0x80, U'€'}, {"CP1252", 0x81, 0},
        {"CP1252", 0x8D, 0},    {"CP1250", 0x8A, U'Š'}, {"CP1253", 0xAA, 0},
        {"CP1251", 0xC0, U'А'}, {"CP862", 0x80, U'א'},  {"CP1252", 0xA0, 0xA0},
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

// The system's converter on this platform agrees with the table, which
// holds glibc's answers, on every byte of every code page: each character
// decodes from its byte and encodes back to it, and a byte the table leaves
// undefined is none the system shows either.
TEST(CodePage, TheSystemAgreesWithTheTableOnEveryByte) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "code_pages.txt");
    ASSERT_TRUE(in);
    // Windows maps 0xCA of CP1255 to U+05BA; glibc leaves it undefined, and
    // so does the table.
    const auto hole = [](int number, unsigned b) { return number == 1255 && b == 0xCA; };
    int pages = 0;
    int single_byte_pages = 0;
    for (std::string_view name : code_page_names())
        single_byte_pages += is_single_byte(*CodePage::find(name)) ? 1 : 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        SCOPED_TRACE(name);
        const auto page = CodePage::find(name);
        ASSERT_TRUE(page);
        ++pages;
        const int number = std::stoi(name.substr(2));
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            std::string field;
            fields >> field;
            const auto byte = static_cast<unsigned char>(b);
            const auto system = detail::system_decode(number, byte);
            std::string expected;
            const auto c =
                field == "-" ? std::nullopt
                             : std::optional(static_cast<char32_t>(std::stoul(field, nullptr, 16)));
            if (c && shown(*c)) {
                EXPECT_EQ(system, c) << "byte " << b;
                EXPECT_EQ(detail::system_encode(number, *c), byte) << "byte " << b;
                expected = utf8(*c);
            } else if (!hole(number, b)) {
                EXPECT_FALSE(system && shown(*system)) << "byte " << b;
            }
            EXPECT_EQ(page->utf8_of(byte), expected) << "byte " << b;
        }
    }
    EXPECT_EQ(pages, single_byte_pages);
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
