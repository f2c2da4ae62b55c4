// Starting other programs from tests: the strbank program for end-to-end
// tests, and helper processes that hold files for the sharing tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace strbank::test {

struct RunResult {
    int exit_code = -1;  // -1 when the program did not exit normally
    int signal = 0;      // POSIX: the signal that ended it, 0 if none
    std::string output;  // everything written to standard output
};

// Runs program with args and waits for it. input is written to its standard
// input, which is then closed; with no input (nullopt) the child starts with
// standard input closed altogether, as under CI. cwd empty: the current one.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::optional<std::string>& input = std::string(), const std::string& cwd = {});

#ifndef _WIN32
// The same, with prepare run in the child just before the program starts
// (resource limits, another user); a false return ends the child with 126.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::optional<std::string>& input, const std::string& cwd,
              const std::function<bool()>& prepare);
#endif

// run(), the program's standard error written into the file at errors_path
// (made or emptied first) instead of the test's own. It changes nothing of
// the test process, so threads may use it side by side.
RunResult run_errors_to(const std::string& errors_path, const std::string& program,
                        const std::vector<std::string>& args,
                        const std::optional<std::string>& input, const std::string& cwd);

// While it lives, programs started by run() or Child write their standard
// error into the file at path instead of the test's own.
class ErrorsToFile {
  public:
    explicit ErrorsToFile(const std::string& path);
    ~ErrorsToFile();
    ErrorsToFile(const ErrorsToFile&) = delete;
    ErrorsToFile& operator=(const ErrorsToFile&) = delete;

  private:
    std::intptr_t file_ = -1;   // the file: a descriptor, or a HANDLE on Windows
    std::intptr_t saved_ = -1;  // the standard error it stands in for
};

struct RunWithErrors {
    RunResult result;
    std::string errors;  // everything written to standard error
};

// run(), keeping the program's standard error apart from its output; safe
// beside other threads, as run_errors_to is.
RunWithErrors run_with_errors(const std::string& program, const std::vector<std::string>& args,
                              const std::optional<std::string>& input, const std::string& cwd);

// A program running beside the test, with pipes to its standard input and output.
class Child {
  public:
    Child(const std::string& program, const std::vector<std::string>& args);
    ~Child();  // kills the child if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // One line of the child's output without its line end; empty at end of output.
    std::string read_line();
    // The child's output up to and including marker, as written (line ends
    // too): waits, for instance, until a prompt is out. At the end of output
    // before the marker, what came.
    std::string read_through(const std::string& marker);
    // The rest of the child's output, as written, once it closes its end.
    std::string read_rest();
    void write(const std::string& text);
    void close_input();
    // Ends the child at once (SIGKILL, TerminateProcess) and reaps it.
    void kill();
    // Waits for the exit; returns the exit code, or -1 when killed by a signal.
    int wait();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace strbank::test
