#include "escape/escape.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include "support/temp_dir.h"
#endif

namespace {

using namespace std::string_literals;

// Windows' tmpfile names collide between test processes running side by
// side, so there each process reuses one file of its own.
std::FILE* scratch_file() {
#ifdef _WIN32
    static const strbank::test::TempDir dir;
    return std::fopen(dir.file("quoted").c_str(), "w+b");
#else
    return std::tmpfile();
#endif
}

// What print_quoted writes for text, captured through a temporary file.
std::string quoted(const std::string& text) {
    std::FILE* f = scratch_file();
    if (f == nullptr)
        throw std::runtime_error("no temporary file");
    print_quoted(f, text.c_str());
    std::fflush(f);
    std::string out;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    std::fclose(f);
    return out;
}

// The decoded text as C code sees it, decoded into a buffer exactly as large
// as the source plus its NUL so the sanitizers see any overrun.
std::string decoded(const std::string& source) {
    std::vector<char> dest(source.size() + 1);
    escape_decode(source.c_str(), dest.data());
    return std::string(dest.data());
}

struct PrintCase {
    std::string text;
    std::string printed;
};

void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class PrintQuoted : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintQuoted, WritesTheTextQuotedAndEscaped) {
    EXPECT_EQ(quoted(GetParam().text), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintQuoted,
    ::testing::Values(PrintCase{"", R"("")"}, PrintCase{"plain text", R"("plain text")"},
                      PrintCase{"A\"B\\\t", R"("A\"B\\\t")"},
                      PrintCase{"\a\b\t\n\v\f\r", R"("\a\b\t\n\v\f\r")"},
                      PrintCase{"\x1b", R"("\x1b")"}, PrintCase{"\xe9", R"("\xe9")"},
                      PrintCase{"\x7f", R"("\x7f")"}, PrintCase{"\x01\x1f", R"("\x01\x1f")"},
                      PrintCase{"\x80\xff", R"("\x80\xff")"}, PrintCase{" ~", R"(" ~")"},
                      PrintCase{"'?", R"("'?")"}));

TEST(PrintQuotedEdge, QuoteBackslashTabExampleIsTenCharacters) {
    EXPECT_EQ(quoted("A\"B\\\t").size(), 10u);
}

TEST(PrintQuotedEdge, StopsAtTheFirstNul) {
    std::FILE* f = scratch_file();
    ASSERT_NE(f, nullptr);
    const char text[] = {'a', '\0', 'b', '\0'};
    print_quoted(f, text);
    std::rewind(f);
    char buf[16] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), "\"a\"");
}

struct DecodeCase {
    std::string source;
    std::string bytes;  // everything written, including embedded and final NULs
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.source);
}

// Decodes into a marked buffer and returns all bytes up to and including the
// final NUL, found as the last written byte (the marker is never written).
std::string written_bytes(const std::string& source) {
    std::vector<unsigned char> dest(source.size() + 1, 0xA5);
    escape_decode(source.c_str(), reinterpret_cast<char*>(dest.data()));
    // The decoder writes a contiguous prefix; its length is where the marker
    // starts (0xA5 is never produced by the cases below).
    std::size_t n = 0;
    while (n < dest.size() && dest[n] != 0xA5) ++n;
    return std::string(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(n));
}

class EscapeDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(EscapeDecode, WritesTheDecodedBytesAndANul) {
    EXPECT_EQ(written_bytes(GetParam().source), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeDecode,
    ::testing::Values(DecodeCase{"", "\0"s}, DecodeCase{"abc", "abc\0"s},
                      DecodeCase{R"(a\tb)", "a\tb\0"s},
                      DecodeCase{R"(\a\b\f\n\r\t\v)", "\a\b\f\n\r\t\v\0"s},
                      DecodeCase{R"(\101\x41\X41)", "AAA\0"s}, DecodeCase{R"(\1234)", "S4\0"s},
                      DecodeCase{R"(\x414)", "A4\0"s}, DecodeCase{R"(\xg)", "\0g\0"s},
                      DecodeCase{R"(\0)", "\0\0"s}, DecodeCase{R"(\q)", "q\0"s},
                      DecodeCase{"ab\\", "ab\0"s}, DecodeCase{R"(\\\")", "\\\"\0"s},
                      DecodeCase{R"(\400)", "\0\0"s}, DecodeCase{R"(\777)", "\xff\0"s},
                      DecodeCase{R"(\8)", "8\0"s},
                      DecodeCase{R"(\18)",
                                 "\x01"
                                 "8\0"s},
                      DecodeCase{R"(\x)", "\0\0"s}, DecodeCase{R"(\x7)", "\x07\0"s},
                      DecodeCase{R"(\xFf)", "\xff\0"s}, DecodeCase{R"(\xaG)", "\nG\0"s},
                      DecodeCase{"\\x\xe9", "\0\xe9\0"s}, DecodeCase{"\\\xe9", "\xe9\0"s},
                      DecodeCase{R"(\x41\101)", "AA\0"s}, DecodeCase{R"(\1\2)", "\x01\x02\0"s},
                      DecodeCase{R"(\x4\x41)",
                                 "\x04"
                                 "A\0"s}));

TEST(EscapeDecodeEdge, ADestinationAsLargeAsTheSourceSuffices) {
    // Every byte of these sources starts or continues an escape that writes
    // as much as possible; none may write past source length + 1.
    for (const std::string source : {"\\", "\\x", "\\0", "\\\\\\\\", "\\x4", "\\777\\7"}) {
        std::vector<char> dest(source.size() + 1 + 8, '\x5a');
        escape_decode(source.c_str(), dest.data());
        for (std::size_t i = source.size() + 1; i < dest.size(); ++i)
            EXPECT_EQ(dest[i], '\x5a') << "source " << source << " wrote byte " << i;
    }
}

// print_quoted's output without its outer quotes.
std::string inner(const std::string& text) {
    std::string q = quoted(text);
    return q.substr(1, q.size() - 2);
}

TEST(EscapeRoundTrip, EverySingleByteDecodesBackToItself) {
    for (int b = 1; b <= 255; ++b) {
        const std::string text(1, static_cast<char>(b));
        EXPECT_EQ(decoded(inner(text)), text) << "byte " << b;
    }
}

TEST(EscapeRoundTrip, RandomTextsDecodeBackToThemselves) {
    // Fixed seed and raw engine output: the same texts on every platform.
    std::mt19937 gen(20261222u);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t length = gen() % 300;
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            // Bias towards the bytes that interact: digits after hex or octal
            // escapes, backslashes, quotes and control bytes.
            static const char tricky[] = "0123456789abcdefABCDEFxX\\\"\a\t\n\x1b\x7f";
            unsigned char b = (gen() % 3 == 0)
                                  ? static_cast<unsigned char>(tricky[gen() % (sizeof tricky - 1)])
                                  : static_cast<unsigned char>(gen() % 255 + 1);
            text.push_back(static_cast<char>(b));
        }
        ASSERT_EQ(decoded(inner(text)), text) << "round " << round;
    }
}

}  // namespace
