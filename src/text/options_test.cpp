/*
 * Runs parse_command_line over a list of command lines with one small option table. Each case
 * gives the arguments and either the operands and options they must yield or the exact error
 * message.
 */
#include "text/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strbank::text {
namespace {

// The names are chosen for the abbreviation cases to work: record-length and records-only both
// begin with "rec", so --rec is ambiguous, while --out and --code each fit one entry. A new name
// beginning with "out" or "code" would break those. code-page has no short name and can be given
// only in its long form.
const OptionSpec specs[] = {
    {.name = "output", .short_name = 'o', .takes_value = true},
    {.name = "code-page", .takes_value = true},
    {.name = "help", .short_name = 'h'},
    {.name = "record-length", .takes_value = true},
    {.name = "records-only"},
};

// options is keyed by the long name whichever form was typed, so -ot.txt is expected under
// "output". An empty error means that the parse must succeed.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> operands;
    std::map<std::string, std::string, std::less<>> options;
    std::string error;
};

TEST(Options, ParsesLikeGnuTools) {
    const Case cases[] = {
        {.name = "operands then options",
         .args = {"export", "t.tbl", "-o", "t.txt"},
         .operands = {"export", "t.tbl"},
         .options = {{"output", "t.txt"}},
         .error = ""},
        {.name = "options first",
         .args = {"-ot.txt", "export", "t.tbl"},
         .operands = {"export", "t.tbl"},
         .options = {{"output", "t.txt"}},
         .error = ""},
        {.name = "equals form",
         .args = {"import", "--code-page=CP437", "t.tbl"},
         .operands = {"import", "t.tbl"},
         .options = {{"code-page", "CP437"}},
         .error = ""},
        {.name = "separate value",
         .args = {"--code-page", "CP437", "x"},
         .operands = {"x"},
         .options = {{"code-page", "CP437"}},
         .error = ""},
        {.name = "double dash ends options",
         .args = {"import", "--", "-t.tbl", "--help"},
         .operands = {"import", "-t.tbl", "--help"},
         .options = {},
         .error = ""},
        {.name = "lone dash is an operand",
         .args = {"import", "t", "-"},
         .operands = {"import", "t", "-"},
         .options = {},
         .error = ""},
        {.name = "abbreviation",
         .args = {"--out", "f", "--code", "850"},
         .operands = {},
         .options = {{"output", "f"}, {"code-page", "850"}},
         .error = ""},
        {.name = "ambiguous abbreviation",
         .args = {"--rec", "1"},
         .operands = {},
         .options = {},
         .error = "option '--rec' is ambiguous"},
        {.name = "unknown long",
         .args = {"--colour"},
         .operands = {},
         .options = {},
         .error = "unknown option '--colour'"},
        {.name = "unknown short",
         .args = {"-x"},
         .operands = {},
         .options = {},
         .error = "unknown option '-x'"},
        {.name = "missing value",
         .args = {"export", "-o"},
         .operands = {},
         .options = {},
         .error = "option '-o' needs a value"},
        {.name = "flag with value",
         .args = {"--help=yes"},
         .operands = {},
         .options = {},
         .error = "option '--help' takes no value"},
        {.name = "later repeat wins",
         .args = {"-oa", "-ob"},
         .operands = {},
         .options = {{"output", "b"}},
         .error = ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parse_command_line(c.args, specs);
        EXPECT_EQ(r.error, c.error);
        // After an error only the message is compared, since line keeps what was read before it:
        // "export -o" fails with export already among the operands, though the case lists none.
        if (c.error.empty()) {
            EXPECT_EQ(r.line.operands, c.operands);
            EXPECT_EQ(r.line.options, c.options);
        }
    }
}

}  // namespace
}  // namespace strbank::text
