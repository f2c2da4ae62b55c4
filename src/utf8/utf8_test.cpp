#include "utf8/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace strbank::utf8 {
namespace {

TEST(Utf8, RefusesMalformedSequences) {
    const char* bad[] = {"\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                         "\xc3", "\xe2\x82"};
    for (const char* s : bad) EXPECT_EQ(next(s).length, 0u) << s;
    EXPECT_EQ(next("\xf0\x9f\x98\x80").code_point, 0x1F600u);
    EXPECT_EQ(next("\xf0\x9f\x98\x80").length, 4u);
}

// The edges of each length, written and read back.
TEST(Utf8, WritesWhatItReadsAtEveryLength) {
    struct Case {
        char32_t code_point;
        std::size_t length;
    };
    for (const Case& c : {Case{0x00, 1}, Case{0x7F, 1}, Case{0x80, 2}, Case{0x7FF, 2},
                          Case{0x800, 3}, Case{0xFFFF, 3}, Case{0x10000, 4}, Case{0x10FFFF, 4}}) {
        std::string s;
        append(s, c.code_point);
        ASSERT_EQ(s.size(), c.length) << static_cast<unsigned>(c.code_point);
        const Char back = next(s + "x");
        EXPECT_EQ(back.code_point, c.code_point);
        EXPECT_EQ(back.length, c.length);
    }
}

TEST(Utf8, FindsTheFirstMalformedSequence) {
    struct Case {
        std::string text;
        std::size_t at;
    };
    const std::size_t none = std::string::npos;
    for (const Case& c : {Case{"", none}, Case{"caf\xc3\xa9", none}, Case{"\xf0\x9f\x98\x80", none},
                          Case{"ab\xe9", 2}, Case{"\xc3", 0}, Case{"a\xc0\xaf", 1},  // overlong
                          Case{"\xed\xa0\x80", 0},                                   // surrogate
                          Case{"\xf4\x90\x80\x80", 0}, Case{"\xc3\xa9\x80", 2}})
        EXPECT_EQ(invalid_at(c.text), c.at) << ::testing::PrintToString(c.text);
}

TEST(Utf8, NamesCharactersByCodePoint) {
    EXPECT_EQ(code_point_name("a\xd0\x96", 1), "U+0416");
    EXPECT_EQ(code_point_name("\xe2\x82\xac", 0), "U+20AC");
    EXPECT_EQ(code_point_name("ab\xe9", 2), "byte 0xE9");
}

}  // namespace
}  // namespace strbank::utf8
