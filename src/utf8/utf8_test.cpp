/*
 * Checks the UTF-8 and UTF-16 functions against tables of edge cases written as raw bytes. Where
 * it can, a test sets functions against each other, as append against next, or runs through each
 * position in a short text, as for ascii_end. The tests share no state.
 */
#include "utf8/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace strbank::utf8 {
namespace {

TEST(Utf8, RefusesMalformedSequences) {
    // In order: a continuation byte alone, a slash overlong in two bytes and in three, the
    // surrogate U+D800, U+110000 just beyond the last code point, and characters of two and three
    // bytes that lack their last.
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
        // The x behind the character shows that next stops at its length.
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
    // In the last case the offset is 2: the é before the stray 80 is well formed and is passed
    // over.
    for (const Case& c : {Case{"", none}, Case{"caf\xc3\xa9", none}, Case{"\xf0\x9f\x98\x80", none},
                          Case{"ab\xe9", 2}, Case{"\xc3", 0}, Case{"a\xc0\xaf", 1},  // overlong
                          Case{"\xed\xa0\x80", 0},                                   // surrogate
                          Case{"\xf4\x90\x80\x80", 0}, Case{"\xc3\xa9\x80", 2}})
        EXPECT_EQ(invalid_at(c.text), c.at) << ::testing::PrintToString(c.text);
}

// The run is looked at eight bytes at a time: a byte from 0x80 up is found
// wherever it falls around those steps, from any start, and only bytes
// below 0x80 count as ASCII.
TEST(Utf8, FindsTheEndOfAnAsciiRunWhereverItFalls) {
    // 25 bytes are three steps of eight and one byte more, so the run can end within, between and
    // after full steps. at == length leaves the text without a high byte.
    for (std::size_t length = 0; length <= 25; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const char high : {'\x80', '\xff'}) {
                // 7F is the highest ASCII value; 80 and FF are the lowest and highest bytes above
                // it, so a wrong mask or comparison shows.
                std::string text(length, '\x7f');
                if (at < length)
                    text[at] = high;
                const std::string_view view = text;
                EXPECT_EQ(is_ascii(view), at == length) << at << " of " << length;
                for (std::size_t from = 0; from <= at; ++from)
                    ASSERT_EQ(ascii_end(view, from), at) << from << ", " << at << " of " << length;
            }
        }
    }
}

TEST(Utf8, NamesCharactersByCodePoint) {
    EXPECT_EQ(code_point_name("a\xd0\x96", 1), "U+0416");
    EXPECT_EQ(code_point_name("\xe2\x82\xac", 0), "U+20AC");
    // E9 would begin a character of three bytes, but the text ends there, so the byte itself is
    // named.
    EXPECT_EQ(code_point_name("ab\xe9", 2), "byte 0xE9");
}

TEST(Utf16, TheByteOrderMarkAloneNamesTheEncoding) {
    struct Case {
        std::string text;
        Encoding encoding;
        std::size_t length;
    };
    // Some literals are split so that the digit 1 is not taken into the escape before it. A lone
    // FF is half a mark and counts as none.
    for (const Case& c : {Case{"\xFF\xFE"
                               "1\0",
                               Encoding::utf16le, 2},
                          Case{"\xFE\xFF\0"
                               "1",
                               Encoding::utf16be, 2},
                          Case{"\xEF\xBB\xBF"
                               "1",
                               Encoding::utf8, 3},
                          Case{"1 \"", Encoding::utf8, 0}, Case{"\xFF", Encoding::utf8, 0},
                          Case{"", Encoding::utf8, 0}}) {
        const Mark m = byte_order_mark(c.text);
        EXPECT_EQ(m.encoding, c.encoding) << ::testing::PrintToString(c.text);
        EXPECT_EQ(m.length, c.length) << ::testing::PrintToString(c.text);
    }
}

// Each unit in both orders: little-endian as given, big-endian swapped.
TEST(Utf16, DecodesEveryPlaneAndStopsAtTheFirstMalformedUnit) {
    struct Case {
        std::string little;  // UTF-16LE
        std::string utf8;    // what it decodes to, up to bad
        std::size_t bad;
    };
    const std::size_t none = std::string::npos;
    // A malformed unit gives bad = 2, the offset right after the a. For two high halves that is
    // the first of them, not the second, since it is the one found without its low half.
    const Case cases[] = {
        {"", "", none},
        {std::string("a\0\r\0\n\0", 6), "a\r\n", none},
        {std::string("\0\0", 2), std::string(1, '\0'), none},
        {std::string("\xE9\0\xAC\x20", 4), "\xC3\xA9\xE2\x82\xAC", none},  // é €
        {"\xFF\xFF", "\xEF\xBF\xBF", none},                                // U+FFFF
        {std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80", none},    // U+1F600, a pair
        {"\xFF\xDB\xFF\xDF", "\xF4\x8F\xBF\xBF", none},                    // U+10FFFF
        {std::string("a\0\x00\xDC"
                     "b\0",
                     6),
         "a", 2},  // a low half alone
        {std::string("a\0\x3D\xD8"
                     "b\0",
                     6),
         "a", 2},                                         // a high half, no low
        {std::string("a\0\x3D\xD8", 4), "a", 2},          // a high half at the end
        {std::string("a\0\x3D\xD8\x3D\xD8", 6), "a", 2},  // two high halves
        {std::string("a\0b", 3), "a", 2},                 // an odd last byte
    };
    for (const Case& c : cases) {
        std::string big = c.little;
        // An odd last byte has no partner and stays where it is.
        for (std::size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
        for (const bool big_endian : {false, true}) {
            SCOPED_TRACE(::testing::PrintToString(c.little) + (big_endian ? " swapped" : ""));
            const Decoded d = from_utf16(big_endian ? big : c.little, big_endian);
            EXPECT_EQ(d.text, c.utf8);
            EXPECT_EQ(d.bad, c.bad);
        }
    }
}

}  // namespace
}  // namespace strbank::utf8
