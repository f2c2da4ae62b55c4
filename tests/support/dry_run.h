// An import and its dry run side by side: the dry run is sold as the check
// a script runs before the import, so wherever the import refuses, the dry
// run refuses alike, with the same exit status and every message the
// import gives, then its own closing line. A table held by another program
// at that moment is the one difference, and is not run through here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text_runner.h"

namespace strbank::test {

// args of strbank-text ("import", ...) with --dry-run after the command.
inline std::vector<std::string> dry_run_of(std::vector<std::string> args) {
    const auto command = std::find(args.begin(), args.end(), "import");
    args.insert(command == args.end() ? args.begin() : command + 1, "--dry-run");
    return args;
}

// The dry run's verdict against the import's (both standard errors with
// POSIX line ends or both with the console's).
inline void expect_dry_run_as_import(int dry_exit, const std::string& dry_errors, int real_exit,
                                     const std::string& real_errors) {
    EXPECT_EQ(dry_exit, real_exit) << "dry run:\n" << dry_errors << "import:\n" << real_errors;
    if (real_exit != 1)
        return;
    ASSERT_TRUE(std::string_view(dry_errors).starts_with(real_errors)) << "dry run:\n"
                                                                       << dry_errors << "import:\n"
                                                                       << real_errors;
    std::string last = dry_errors.substr(real_errors.size());
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    EXPECT_EQ(last.find('\n'), std::string::npos) << last;
    EXPECT_TRUE(
        std::string_view(last).ends_with(": dry run: the import would fail; nothing written"))
        << last;
}

// A shell command whose last strbank-text import is made a dry run.
inline std::string dry_run_command(std::string command) {
    const std::string import = "strbank-text import";
    const auto at = command.rfind(import);
    if (at != std::string::npos)
        command.insert(at + import.size(), " --dry-run");
    return command;
}

// Runs the dry run of an import, then the import, and checks them against
// each other; what the import did is returned.
inline TextRun run_import(const TempDir& dir, const std::vector<std::string>& args,
                          const std::optional<std::string>& input = std::string()) {
    const TextRun dry = run_text(dir, dry_run_of(args), input);
    const TextRun real = run_text(dir, args, input);
    expect_dry_run_as_import(dry.exit_code, dry.errors, real.exit_code, real.errors);
    return real;
}

// The same for a program started otherwise (by its path, in cwd).
inline RunWithErrors run_import_with_errors(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const std::optional<std::string>& input,
                                            const std::string& cwd) {
    const RunWithErrors dry = run_with_errors(program, dry_run_of(args), input, cwd);
    RunWithErrors real = run_with_errors(program, args, input, cwd);
    expect_dry_run_as_import(dry.result.exit_code, dry.errors, real.result.exit_code, real.errors);
    return real;
}

}  // namespace strbank::test
