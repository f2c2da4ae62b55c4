/*
 * Runs a program with its stderr going to a file in a temporary directory, then reads that file
 * back once the child has ended.
 */
#include "support/process.h"
#include "support/temp_dir.h"

namespace strbank::test {

RunWithErrors run_with_errors(const std::string& program, const std::vector<std::string>& args,
                              const std::optional<std::string>& input, const std::string& cwd) {
    TempDir capture;
    const std::string path = capture.file("stderr");
    RunWithErrors r;
    r.result = run_errors_to(path, program, args, input, cwd);
    r.errors = read_file(path);
    return r;
}

}  // namespace strbank::test
