#include "text/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strbank::text {
namespace {

const OptionSpec specs[] = {
    {.name = "output", .short_name = 'o', .takes_value = true},
    {.name = "code-page", .takes_value = true},
    {.name = "help", .short_name = 'h'},
    {.name = "record-length", .takes_value = true},
    {.name = "records-only"},
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> operands;
    std::map<std::string, std::string, std::less<>> options;
    std::string error;
};

TEST(Options, ParsesLikeGnuTools) {
    const Case cases[] = {
        {"operands then options",
         {"export", "t.tbl", "-o", "t.txt"},
         {"export", "t.tbl"},
         {{"output", "t.txt"}},
         ""},
        {"options first",
         {"-ot.txt", "export", "t.tbl"},
         {"export", "t.tbl"},
         {{"output", "t.txt"}},
         ""},
        {"equals form",
         {"import", "--code-page=CP437", "t.tbl"},
         {"import", "t.tbl"},
         {{"code-page", "CP437"}},
         ""},
        {"separate value", {"--code-page", "CP437", "x"}, {"x"}, {{"code-page", "CP437"}}, ""},
        {"double dash ends options",
         {"import", "--", "-t.tbl", "--help"},
         {"import", "-t.tbl", "--help"},
         {},
         ""},
        {"lone dash is an operand", {"import", "t", "-"}, {"import", "t", "-"}, {}, ""},
        {"abbreviation",
         {"--out", "f", "--code", "850"},
         {},
         {{"output", "f"}, {"code-page", "850"}},
         ""},
        {"ambiguous abbreviation", {"--rec", "1"}, {}, {}, "option '--rec' is ambiguous"},
        {"unknown long", {"--colour"}, {}, {}, "unknown option '--colour'"},
        {"unknown short", {"-x"}, {}, {}, "unknown option '-x'"},
        {"missing value", {"export", "-o"}, {}, {}, "option '-o' needs a value"},
        {"flag with value", {"--help=yes"}, {}, {}, "option '--help' takes no value"},
        {"later repeat wins", {"-oa", "-ob"}, {}, {{"output", "b"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parse_command_line(c.args, specs);
        EXPECT_EQ(r.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(r.line.operands, c.operands);
            EXPECT_EQ(r.line.options, c.options);
        }
    }
}

}  // namespace
}  // namespace strbank::text
