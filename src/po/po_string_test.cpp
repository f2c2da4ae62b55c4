#include "po/po_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using strbank::po::escaped;
using strbank::po::invalid_utf8_at;
using strbank::po::unescaped;

struct EscapeCase {
    std::string text;
    std::string body;
};

class PoEscaped : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(PoEscaped, WritesTheCFormsGettextReads) {
    EXPECT_EQ(escaped(GetParam().text), GetParam().body);
}

TEST_P(PoEscaped, ReadsBackToTheSameBytes) {
    std::size_t bad = 0;
    EXPECT_EQ(unescaped(GetParam().body, &bad), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoEscaped,
    ::testing::Values(EscapeCase{"plain", "plain"}, EscapeCase{"a\"b\\c", "a\\\"b\\\\c"},
                      EscapeCase{"\a\b\f\n\r\t\v", "\\a\\b\\f\\n\\r\\t\\v"},
                      // Octal, three digits: a digit after it stays a digit.
                      EscapeCase{"\x1b"
                                 "1",
                                 "\\0331"},
                      EscapeCase{"\x01\x7f", "\\001\\177"},
                      EscapeCase{"caf\xc3\xa9 \xd0\x96", "caf\xc3\xa9 \xd0\x96"}));

struct UnescapeCase {
    std::string body;
    std::string text;
};

class PoUnescaped : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(PoUnescaped, AcceptsWhatGettextAccepts) {
    std::size_t bad = 0;
    EXPECT_EQ(unescaped(GetParam().body, &bad), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoUnescaped,
    ::testing::Values(UnescapeCase{"\\x41", "A"},
                      // \x takes every hex digit and keeps the low byte, as msgfmt does.
                      UnescapeCase{"\\x41B", "\x1b"}, UnescapeCase{"\\101\\1012", "AA2"},
                      UnescapeCase{"\\'\\?", "'?"},
                      // msgcat writes some controls raw.
                      UnescapeCase{"a\x1b"
                                   "b\x7f",
                                   "a\x1b"
                                   "b\x7f"}));

TEST(PoUnescaped, RefusesAnUnknownOrCutEscapeWithItsOffset) {
    struct Bad {
        std::string body;
        std::size_t at;
    };
    for (const Bad& c : {Bad{"ab\\q", 2}, Bad{"\\xg", 0}, Bad{"abc\\", 3}, Bad{"\\x", 0}}) {
        std::size_t bad = 99;
        EXPECT_EQ(unescaped(c.body, &bad), std::nullopt) << c.body;
        EXPECT_EQ(bad, c.at) << c.body;
    }
}

TEST(PoUtf8, FindsTheFirstMalformedSequence) {
    struct Case {
        std::string text;
        std::size_t at;
    };
    const std::size_t none = std::string::npos;
    for (const Case& c : {Case{"", none}, Case{"caf\xc3\xa9", none}, Case{"\xf0\x9f\x98\x80", none},
                          Case{"ab\xe9", 2}, Case{"\xc3", 0}, Case{"a\xc0\xaf", 1},  // overlong
                          Case{"\xed\xa0\x80", 0},                                   // surrogate
                          Case{"\xf4\x90\x80\x80", 0}, Case{"\xc3\xa9\x80", 2}})
        EXPECT_EQ(invalid_utf8_at(c.text), c.at) << ::testing::PrintToString(c.text);
}

TEST(PoUtf8, NamesCharactersByCodePoint) {
    EXPECT_EQ(strbank::po::code_point_name("a\xd0\x96", 1), "U+0416");
    EXPECT_EQ(strbank::po::code_point_name("\xe2\x82\xac", 0), "U+20AC");
}

}  // namespace
