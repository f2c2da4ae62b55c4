// strbank-text run in the test's own process, through its entry point, for
// a fuzzer that runs it on many inputs: it returns each run's exit status
// instead of ending the process. Its messages on standard error, expected
// on such inputs, are dropped so that they do not drown libFuzzer's. Links
// strbank_text_core; POSIX only. Not for threads: it swaps standard error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/program.h"

namespace strbank::test {

inline int run_text_in_process(std::vector<std::string> args) {
    args.insert(args.begin(), "strbank-text");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 2);
    ::close(null);
    const int status = strbank::text::text_main(static_cast<int>(args.size()), argv.data());
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return status;
}

}  // namespace strbank::test
