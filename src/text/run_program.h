// Another program run as a child, by its name on PATH and its arguments one
// by one: no shell reads them, so names from the command line or from git
// need no quoting. For git-setup and resolve, which ask the real git.
//
// Errors: run_program throws Failure (text/report.h) when the program
// cannot be started at all (not on PATH, no resources); what it exits with
// is the caller's to judge. Threads: not for concurrent use.
#pragma once

#include <string>
#include <vector>

namespace strbank::text {

struct ProgramRun {
    int status = -1;     // its exit status; -1 when it did not exit normally
    std::string output;  // all it wrote to standard output
};

// Runs program (looked up on PATH) with args; its standard input and error
// are ours, its standard output is collected. quiet: its standard error goes
// nowhere, for a question whose "no" git says as a fatal error.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       bool quiet = false);

}  // namespace strbank::text
