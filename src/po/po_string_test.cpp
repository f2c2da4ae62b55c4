/*
 * Checks the escaping of PO string bodies in both directions. One table of text and body pairs is
 * run through escaped and back through unescaped; a second holds bodies that are only read, and a
 * last test checks the offset reported for bad escapes.
 */
#include "po/po_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using strbank::po::escaped;
using strbank::po::unescaped;

struct EscapeCase {
    std::string text;
    std::string body;
};

class PoEscaped : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(PoEscaped, WritesTheCFormsGettextReads) {
    EXPECT_EQ(escaped(GetParam().text), GetParam().body);
}

// A refused body gives nullopt, which equals no text, so bad need not be looked at.
TEST_P(PoEscaped, ReadsBackToTheSameBytes) {
    std::size_t bad = 0;
    EXPECT_EQ(unescaped(GetParam().body, &bad), GetParam().text);
}

// 0x1C is 034 in octal, and reading stops after three digits, so the 1 stays text. Literals are
// split after \x1b because C++ would take the next digit into the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, PoEscaped,
    ::testing::Values(EscapeCase{"plain", "plain"}, EscapeCase{"a\"b\\c", "a\\\"b\\\\c"},
                      EscapeCase{"\a\b\f\n\r\t\v", "\\a\\b\\f\\n\\r\\t\\v"},
                      // Raw, as msgcat writes them: translate-toolkit reads no octal.
                      EscapeCase{"\x1b"
                                 "1\x01\x7f",
                                 "\x1b"
                                 "1\x01\x7f"},
                      // Octal, three digits, for those that end a line in
                      // Python: a digit after it stays a digit.
                      EscapeCase{"\x1c"
                                 "1\x1d\x1e",
                                 "\\0341\\035\\036"},
                      EscapeCase{"caf\xc3\xa9 \xd0\x96", "caf\xc3\xa9 \xd0\x96"}));

// Kept apart from EscapeCase because the way back may differ: \x41 reads as A, which escaped
// writes as a plain A.
struct UnescapeCase {
    std::string body;
    std::string text;
};

class PoUnescaped : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(PoUnescaped, AcceptsWhatGettextAccepts) {
    std::size_t bad = 0;
    EXPECT_EQ(unescaped(GetParam().body, &bad), GetParam().text);
}

// In \x41B the value grows to 0x41B, whose low byte is 0x1B.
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
        // 99 is no case's offset, so a call that left it unset would fail. The offset is the
        // backslash's: 2 in ab\q, not 3.
        std::size_t bad = 99;
        EXPECT_EQ(unescaped(c.body, &bad), std::nullopt) << c.body;
        EXPECT_EQ(bad, c.at) << c.body;
    }
}

}  // namespace
