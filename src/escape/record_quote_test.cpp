#include "escape/record_quote.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "escape/escape.h"
#include "escape/escape_rules.h"

namespace strbank::escape {
namespace {

std::string quoted_form(std::string_view bytes) {
    std::string out;
    append_quoted(out, bytes);
    return out;
}

std::string decoded(std::string_view text, const char** error = nullptr) {
    std::string out;
    const Decoded d = decode_quoted(text, 0, out);
    if (error)
        *error = d.error;
    return out;
}

// The quoted form of a text without NUL is exactly what print_quoted writes.
TEST(RecordQuote, WritesWhatPrintQuotedWrites) {
    std::string every_byte;
    for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    print_quoted(f, every_byte.c_str());
    std::rewind(f);
    std::string printed;
    for (int c; (c = std::fgetc(f)) != EOF;) printed += static_cast<char>(c);
    std::fclose(f);
    EXPECT_EQ(quoted_form(every_byte), printed);
}

TEST(RecordQuote, EveryByteStringRoundTrips) {
    std::string all;
    for (int round = 0; round < 2; ++round)
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(decoded(quoted_form(all)), all);
    EXPECT_EQ(quoted_form(std::string("a\0b", 3)), "\"a\\x00b\"");
    EXPECT_EQ(decoded(quoted_form(std::string("\0"
                                              "1",
                                              2))),
              std::string("\0"
                          "1",
                          2));
}

struct DecodeCase {
    const char* typed;
    std::string bytes;
};

// The same rules as escape_decode, with NUL as an ordinary byte.
TEST(RecordQuote, DecodesLikeTheEditor) {
    const DecodeCase cases[] = {
        {R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v"},
        {R"("\101\400\1234")", std::string("A\0S4", 4)},
        {R"("\x41\x414\x")", std::string("AA4\0", 4)},
        {R"("\X4g")", "\x04g"},
        {R"("\\\"\q")", "\\\"q"},
        {R"("")", ""},
        {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        const char* error = "unset";
        EXPECT_EQ(decoded(c.typed, &error), c.bytes) << c.typed;
        EXPECT_EQ(error, nullptr) << c.typed;
    }
}

TEST(RecordQuote, FindsTheClosingQuoteAndReportsAMissingOne) {
    std::string out;
    const Decoded d = decode_quoted(R"(7 "a\"b" "c")", 2, out);
    EXPECT_EQ(out, "a\"b");
    EXPECT_EQ(d.end, 8u);
    for (const char* open : {R"("abc)", R"("abc\")", "\""}) {
        const char* error = nullptr;
        decoded(open, &error);
        EXPECT_STREQ(error, "no closing quote") << open;
    }
}

// Where the first NUL came from, in every form that gives one.
TEST(RecordQuote, TellsWhereTheFirstNulBegins) {
    struct Case {
        std::string text;
        std::size_t nul_at;
    };
    const Case cases[] = {
        {R"("ab\0c\0")", 3},
        {R"("\\\x")", 3},
        {R"("a\400")", 2},
        {R"("ab\x00")", 3},
        {std::string("\"a\0\"", 4), 2},
        {std::string("\"\\\0\"", 4), 1},
        {R"("no nul \x01")", std::string_view::npos},
    };
    for (const auto& c : cases) {
        std::string out;
        const Decoded d = decode_quoted(c.text, 0, out);
        EXPECT_EQ(d.error, nullptr) << c.text;
        EXPECT_EQ(d.nul_at, c.nul_at) << c.text;
    }
}

TEST(RecordQuote, HandsUnescapedHighRunsToTheCodePage) {
    std::string high[128];
    high[0xE9 - 0x80] = "\xc3\xa9";
    std::string out;
    append_quoted(out, "\xe9\x81", high);
    EXPECT_EQ(out, "\"\xc3\xa9\\x81\"");

    const HighRun to_latin = [](std::string_view run, std::string& o) -> std::ptrdiff_t {
        if (run.starts_with("\xc3\xa9")) {
            o += '\xe9';
            return run.size() == 2 ? -1 : 2;
        }
        return 0;
    };
    std::string back;
    const Decoded ok = decode_quoted(out, 0, back, to_latin);
    EXPECT_EQ(ok.error, nullptr);
    EXPECT_EQ(back, "\xe9\x81");
    back.clear();
    const Decoded bad = decode_quoted("\"ab\xc3\xa9\xe2\x82\xac\"", 0, back, to_latin);
    EXPECT_STREQ(bad.error, "does not fit");
    EXPECT_EQ(bad.error_at, 5u);
}

// Characters of several bytes are written whole where the caller shows them;
// any other byte is escaped, and bytes below 0x80 never reach the caller.
TEST(RecordQuote, WritesTheCharactersOfSeveralBytesItIsShown) {
    const ShownLength e_acute = [](std::string_view rest) -> std::size_t {
        return rest.starts_with("\xc3\xa9") ? 2 : 0;
    };
    std::string out;
    append_quoted(out, "\xc3\xa9\xc3\x81\"\x7f\xc3", e_acute);
    EXPECT_EQ(out, "\"\xc3\xa9\\xc3\\x81\\\"\\x7f\\xc3\"");
    std::string back;
    const Decoded d = decode_quoted(out, 0, back);
    EXPECT_EQ(d.error, nullptr);
    EXPECT_EQ(back, "\xc3\xa9\xc3\x81\"\x7f\xc3");

    const ShownLength everything = [](std::string_view) -> std::size_t { return 1; };
    out.clear();
    append_quoted(out, "\"\n\xff", everything);
    EXPECT_EQ(out, "\"\\\"\\n\xff\"");
}

// The quoted form byte by byte, straight from the rules: what QuoteForms
// must give at every offset, however it takes the bytes in.
std::string reference(std::string_view bytes, std::span<const std::string> high = {}) {
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && !high.empty() && !high[b - 0x80u].empty())
            out += high[b - 0x80u];
        else
            put_escaped(b, [&out](char c) { out += c; });
    }
    return out + "\"";
}

// Quotes bytes held in memory of exactly their size (so a read past them
// shows under the sanitizers) into a buffer of exactly max_quoted bytes
// followed by guard bytes that must stay as they are.
std::string quoted_by(const QuoteForms& forms, std::string_view bytes) {
    const auto input = std::make_unique<char[]>(bytes.size() + (bytes.empty() ? 1 : 0));
    bytes.copy(input.get(), bytes.size());
    const std::size_t room = QuoteForms::max_quoted(bytes.size());
    std::vector<char> out(room + 8, '#');
    char* end = forms.quote(out.data(), {input.get(), bytes.size()});
    EXPECT_LE(static_cast<std::size_t>(end - out.data()), room);
    EXPECT_EQ(std::string(out.data() + room, 8), "########");
    return std::string(out.data(), end);
}

// Every byte, at every offset in and around two 16-byte blocks, in texts
// that end on and beside block and word edges, among bytes that stand for
// themselves and among bytes that do not.
TEST(QuoteForms, EveryByteAtEveryOffsetAsTheRulesSay) {
    std::string high[128];
    high[0xE9 - 0x80] = "\xc3\xa9";
    high[0x80 - 0x80] = "\xe2\x82\xac";
    high[0xFF - 0x80] = "\xf0\x9f\x98\x80";
    const QuoteForms plain;
    const QuoteForms with_high(high);
    for (const char filler : {'a', '\x01'}) {
        for (const std::size_t length :
             {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 25u, 31u, 32u, 33u, 40u}) {
            for (std::size_t at = 0; at < length; ++at) {
                for (int b = 0; b < 256; ++b) {
                    std::string text(length, filler);
                    text[at] = static_cast<char>(b);
                    ASSERT_EQ(quoted_by(plain, text), reference(text))
                        << "byte " << b << " at " << at << " of " << length;
                    ASSERT_EQ(quoted_by(with_high, text), reference(text, high))
                        << "byte " << b << " at " << at << " of " << length;
                }
            }
        }
    }
    EXPECT_EQ(quoted_by(plain, ""), "\"\"");
}

TEST(QuoteForms, AppendQuotedGivesTheSameForms) {
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) all += static_cast<char>((b * 7 + round) & 0xFF);
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 255u, 768u})
        EXPECT_EQ(quoted_form(all.substr(0, length)), reference(all.substr(0, length)));
}

// A record's text is its bytes up to the first NUL, wherever it falls.
TEST(QuoteForms, QuoteTextStopsAtTheFirstNul) {
    const QuoteForms forms;
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            std::string record(length, '\x07');
            for (std::size_t k = 0; k < length; k += 3) record[k] = 'z';
            if (at < length) {
                record[at] = '\0';
                if (at + 1 < length)
                    record[at + 1] = '\0';
            }
            std::vector<char> out(QuoteForms::max_quoted(length));
            std::size_t text = 99;
            char* end = forms.quote_text(out.data(), record, text);
            ASSERT_EQ(text, at) << at << " of " << length;
            ASSERT_EQ(std::string(out.data(), end), reference(record.substr(0, at)))
                << at << " of " << length;
        }
    }
}

TEST(QuoteForms, RefusesAFormOfMoreThanFourBytes) {
    std::string high[128];
    high[1] = "\xc3\xa9\xc3\xa9\xc3";
    EXPECT_THROW(QuoteForms{high}, std::invalid_argument);
}

// The decoder looks at plain bytes eight at a time: an escape, a closing
// quote or a high byte is found at every place around those steps, in
// texts of every length up to three steps.
TEST(RecordQuote, FindsEveryEscapeWhereverItFallsInTheText) {
    const HighRun as_is = [](std::string_view run, std::string& o) -> std::ptrdiff_t {
        o += run;
        return -1;
    };
    for (std::size_t length = 0; length <= 24; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::string_view special : {"\\x41", "\\\"", "\xe9", "\"", ""}) {
                std::string plain(length, 'p');
                std::string typed = "\"" + plain.substr(0, at);
                typed += special;
                typed += plain.substr(at) + "\" tail\"";
                std::string expected = plain.substr(0, at);
                expected += special == "\\x41"  ? "A"
                            : special == "\\\"" ? "\""
                            : special == "\xe9" ? "\xe9"
                                                : "";
                if (special != "\"")
                    expected += plain.substr(at);
                for (const bool high : {false, true}) {
                    std::string out;
                    const Decoded d = decode_quoted(typed, 0, out, high ? as_is : HighRun{});
                    ASSERT_EQ(d.error, nullptr) << typed;
                    EXPECT_EQ(out, expected) << typed << " high " << high;
                    const std::size_t closing =
                        special == "\"" ? 1 + at : typed.size() - std::string(" tail\"").size() - 1;
                    EXPECT_EQ(d.end, closing + 1) << typed;
                }
            }
        }
    }
}

}  // namespace
}  // namespace strbank::escape
