#include "editor/exit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "share/open_retry.h"
#include "store/checks.h"

namespace {

constexpr int exit_failure_code = 255;

}  // namespace

void finish(int code) {
    errno = 0;
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (lost) {
        const int error = errno;
        std::fprintf(stderr, "strbank: standard output: %s\n",
                     error != 0 ? std::strerror(error) : "write error");
        std::exit(exit_failure_code);
    }
    std::exit(code);
}

void fail_with_reason(const char* message, const char* name, const char* reason) {
    std::printf(message, name);
    fail_after_message(name, reason);
}

void fail_after_message(const char* name, const char* reason) {
    // Written out first, so the two streams read in order where they meet.
    std::fflush(stdout);
    std::fprintf(stderr, "strbank: %s: %s\n", name, reason);
    finish(exit_failure_code);
}

const char* failure_reason(const char* fallback) {
    static std::string text;
    if (const int error = strbank::store::unsure_write_error(); error != 0) {
        text = std::string("closing the table failed (") + std::strerror(error) +
               "): the write may not have reached the file";
        return text.c_str();
    }
    text = strbank::share::describe(strbank::share::last_open_failure());
    if (!text.empty())
        return text.c_str();
    if (errno != 0)
        return std::strerror(errno);
    return fallback;
}
