#include "codepage/code_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    EXPECT_FALSE(CodePage::find("UTF-8"));
    EXPECT_FALSE(CodePage::find("CP65001"));
    EXPECT_FALSE(CodePage::find(""));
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

// The system's converter on this platform agrees with glibc's iconv, whose
// answers are kept in testdata, for every byte of every code page.
TEST(CodePage, AgreesWithIconvOnEveryByte) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "testdata" / "code_pages.txt");
    ASSERT_TRUE(in);
    int pages = 0;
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
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            std::string field;
            fields >> field;
            std::string expected;
            if (field != "-") {
                const auto c = static_cast<char32_t>(std::stoul(field, nullptr, 16));
                const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
                const bool private_use = c >= 0xE000 && c <= 0xF8FF;
                if (!control && !private_use)
                    expected = utf8(c);
            }
            EXPECT_EQ(page->utf8_of(static_cast<unsigned char>(b)), expected) << "byte " << b;
        }
    }
    EXPECT_EQ(pages, static_cast<int>(code_page_names().size()));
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
