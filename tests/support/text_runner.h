// Running strbank-text from a test, as a user runs it: arguments, standard
// input and a working directory; what it wrote to standard output and to
// standard error kept apart.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace strbank::test {

struct TextRun {
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs strbank-text with args in cwd (empty: the test's own directory).
// input is its standard input; nullopt starts it with standard input closed,
// as under CI. Threads may run it side by side.
inline TextRun run_text(const std::vector<std::string>& args,
                        const std::optional<std::string>& input = std::string(),
                        const std::string& cwd = {}) {
    auto [ran, errors] = run_with_errors(STRBANK_TEXT_EXE, args, input, cwd);
    return {ran.exit_code, std::move(ran.output), std::move(errors)};
}

// text with the line ends of POSIX: the Windows console writes CR LF on
// standard error.
inline std::string lf_lines(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

// The text that export -o wrote, without the base line after its first line
// (what export to standard output writes); unchanged when it has none.
inline std::string without_base_line(const std::string& text) {
    const std::size_t second = text.find('\n') + 1;
    if (second == 0 || text.compare(second, 15, "# strbank-base ") != 0)
        return text;
    const std::size_t end = text.find('\n', second);
    return text.substr(0, second) + (end == std::string::npos ? "" : text.substr(end + 1));
}

// The same in dir.
inline TextRun run_text(const TempDir& dir, const std::vector<std::string>& args,
                        const std::optional<std::string>& input = std::string()) {
    return run_text(args, input, dir.path().string());
}

// The same with standard error in lf_lines, for tests that compare messages
// on every platform.
inline TextRun run_text_lf(const TempDir& dir, const std::vector<std::string>& args,
                           const std::optional<std::string>& input = std::string()) {
    TextRun r = run_text(dir, args, input);
    r.errors = lf_lines(std::move(r.errors));
    return r;
}

}  // namespace strbank::test
