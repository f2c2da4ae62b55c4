// Shared pieces of the end-to-end tests of strbank: expected output and one
// table-driven case runner.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/tables.h"
#include "support/temp_dir.h"

namespace strbank::test {

// How the program's console stream ends a line. On Windows (also under Wine)
// the text-mode stream writes CR LF: change this one line there.
#ifdef _WIN32
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// Expected program output: text written with "\n", line ends made real.
inline std::string lines(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += line_end;
        else
            out += c;
    }
    return out;
}

inline std::string usage_text() {
    return lines(
        "strbank stringfn [opts]\n"
        "   -Anum      - Add num blank strings\n"
        "   -Mnum      - Modify string #num\n"
        "   -Lnum      - List string #num\n");
}

struct CliCase {
    std::string name;                      // test name
    std::vector<std::string> args;         // after the program name; table names are relative
    std::optional<std::string> input{};    // standard input; nullopt: closed
    std::optional<std::string> fixture{};  // bytes of t.tbl before the run; nullopt: no file
    std::string output;                    // expected standard output, byte for byte
    int exit_code = 0;
    std::optional<std::string> after;     // bytes of t.tbl afterwards; nullopt: no such file
    std::string table = "t.tbl";          // the file whose bytes are checked
    std::optional<std::string> errors{};  // expected standard error; nullopt: not checked
};

inline void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

inline std::string case_name(const ::testing::TestParamInfo<CliCase>& info) {
    return info.param.name;
}

// Runs the program in a fresh directory holding the fixture and checks the
// output, the exit code and the table's bytes afterwards.
inline void check_case(const CliCase& c) {
    TempDir dir;
    if (c.fixture)
        write_file(dir.file(c.table), *c.fixture);
    auto [r, errors] = run_with_errors(STRBANK_EXE, c.args, c.input, dir.path().string());
    EXPECT_EQ(r.output, c.output);
    if (c.errors) {
        EXPECT_EQ(errors, *c.errors);
    }
    EXPECT_EQ(r.exit_code, c.exit_code);
    const std::string path = dir.file(c.table);
    if (c.after) {
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_EQ(read_file(path), *c.after);
    } else {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
}

}  // namespace strbank::test
