#include "utf8/mistaken.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace strbank::utf8 {
namespace {

constexpr auto none = std::nullopt;

struct Case {
    const char* what;
    std::string_view input;
    std::optional<std::size_t> first;
};

TEST(MistakenUtf8, JudgesTheWholeInput) {
    const Case cases[] = {
        {"empty", "", none},
        {"ASCII", "Open\nSave as\n", none},
        {"UTF-8 typed",
         "Zur\xc3\xbc"
         "ck",
         3},
        {"UTF-8 on a later line",
         "Open\nZur\xc3\xbc"
         "ck\n\xe2\x95\x91",
         8},
        {"a character of four bytes", "ok \xf0\x9f\x98\x80", 3},
        {"a byte-order mark", "\xef\xbb\xbfOpen", 0},
        {"a C1 control is well formed", "\xc2\x85", 0},
        {"twice encoded",
         "Zur\xc3\x83\xc2\xbc"
         "ck",
         3},
        {"CP437",
         "Zur\x81"
         "ck",
         none},
        // CP437 "╔═╗": C9 CD is no pair, though CD BB is.
        {"a CP437 frame", "\xc9\xcd\xbb", none},
        // CP437 "═╗" and "─┐" alone are valid UTF-8; one more line is not.
        {"CP437 pairs among other bytes", "\xcd\xbb \xc4\xbf\n\xc8\xcd\xbc", none},
        // CP866 "фон" is valid UTF-8 (U+4BAD); "привет" beside it is not.
        {"CP866 words", "\xe4\xae\xad \xaf\xe0\xa8\xa2\xa5\xe2", none},
        {"cut short at the end", "caf\xc3\xa9 \xc3", none},
        {"cut short by ASCII", "\xe2\x82x", none},
        {"a lone continuation byte", "\xc3\xa9\xa9", none},
        {"overlong", "\xc0\xaf", none},
        {"overlong in three bytes", "\xe0\x80\xaf", none},
        {"a surrogate", "\xed\xa0\x80", none},
        {"past U+10FFFF", "\xf4\x90\x80\x80", none},
        {"a byte that begins nothing", "\xc3\xa9\xff", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mistaken_utf8(c.input), c.first);
    }
}

// A text whose escapes are still written out is judged as it stands: \xNN
// is ASCII there.
TEST(MistakenUtf8, EscapesWrittenOutNeverCount) {
    EXPECT_EQ(mistaken_utf8("\"\\xc3\\xa9\""), none);
    EXPECT_EQ(mistaken_utf8("\"\\x81 caf\xc3\xa9\""), 9u);
}

TEST(MistakenUtf8, EscapedBytesCutACharacterAndNeverCount) {
    MistakeJudge cut;
    cut.typed("\xc3", 0);
    cut.escaped();  // "\xa9" written as an escape
    cut.typed("!", 5);
    EXPECT_EQ(cut.first(), none);

    // Only escapes from 0x80 up, and UTF-8 typed beside them.
    MistakeJudge beside;
    beside.typed("x", 0);
    beside.escaped();
    beside.typed(" \xc3\xa9", 5);
    EXPECT_EQ(beside.first(), 6u);

    MistakeJudge only_escapes;
    only_escapes.typed("x", 0);
    only_escapes.escaped();
    EXPECT_EQ(only_escapes.first(), none);
}

// The input may come in pieces that split a character; the verdict so far
// holds a character not yet ended as cut short.
TEST(MistakenUtf8, ACharacterMayGoOnIntoTheNextPiece) {
    MistakeJudge judge;
    judge.typed("a\xe2\x82", 10);
    EXPECT_EQ(judge.first(), none);
    judge.typed("\xac b", 13);
    EXPECT_EQ(judge.first(), 11u);
    judge.typed("\xd1\x84", 20);
    EXPECT_EQ(judge.first(), 11u);
    judge.typed("\x84", 22);  // a stray continuation byte: no longer UTF-8
    EXPECT_EQ(judge.first(), none);
    judge.typed("\xc3\xa9", 30);  // and never again
    EXPECT_EQ(judge.first(), none);
}

}  // namespace
}  // namespace strbank::utf8
