/*
 * Feeds fixed bytes to read_reply through a temporary file and compares the lines it returns with
 * the expected ones. Each case has its own Input, and its reads share one file position, so a read
 * that takes too much or too little shows up in the next line.
 */
#include "editor/reply.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A stream holding bytes, read back from its start.
struct Input {
    // A stream open for both needs a repositioning call between writing and reading; the rewind
    // does that and returns to the first byte.
    explicit Input(const std::string& bytes) : file(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    ~Input() { std::fclose(file); }
    // A copy would hold the same pointer and close the file a second time.
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    std::FILE* file;
};

struct ReplyCase {
    std::string name;
    std::string input;
    std::vector<std::string> lines;  // what successive reads return
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReadReply, ReturnsWholeLinesWithoutTheirEnds) {
    Input in(GetParam().input);
    for (const auto& expected : GetParam().lines) EXPECT_EQ(read_reply(in.file), expected);
}

// A trailing "" in lines checks a read at the end of input. In "a\rb\n\r" no line feed follows the
// last CR, so the second read keeps it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadReply,
    ::testing::Values(ReplyCase{"LineFeedEndsALine", "abc\ndef\n", {"abc", "def", ""}},
                      ReplyCase{
                          "CarriageReturnBeforeTheLineFeedGoes", "abc\r\ny\r\n", {"abc", "y", ""}},
                      ReplyCase{"OnlyOneCarriageReturnGoes", "abc\r\r\n", {"abc\r"}},
                      ReplyCase{"CarriageReturnElsewhereStays", "a\rb\n\r", {"a\rb", "\r"}},
                      ReplyCase{"LongLineIsReadWhole",
                                std::string(5000, 'x') + "\nnext\n",
                                {std::string(5000, 'x'), "next"}},
                      ReplyCase{"ControlZIsAByteLikeAnyOther",
                                "a\x1a"
                                "b\nc\n",
                                {"a\x1a"
                                 "b",
                                 "c"}},
                      ReplyCase{"LastLineWithoutLineEndCounts", "abc", {"abc", ""}},
                      ReplyCase{"EmptyInputGivesEmptyLines", "", {"", ""}},
                      ReplyCase{"EmptyLineIsEmpty", "\n\r\nz", {"", "", "z"}}),
    [](const ::testing::TestParamInfo<ReplyCase>& param_info) { return param_info.param.name; });

}  // namespace
