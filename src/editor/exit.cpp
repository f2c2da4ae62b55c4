#include "editor/exit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "share/network.h"
#include "share/open_retry.h"
#include "store/table.h"

int finish(int code) {
    errno = 0;
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (lost) {
        const int error = errno;
        std::fprintf(stderr, "strbank: standard output: %s\n",
                     error != 0 ? std::strerror(error) : "write error");
        return exit_failure_code;
    }
    return code;
}

int fail_with_reason(const char* message, const char* name, const char* reason) {
    std::printf(message, name);
    return fail_after_message(name, reason);
}

int fail_after_message(const char* name, const char* reason) {
    // Written out first, so the two streams read in order where they meet.
    std::fflush(stdout);
    std::fprintf(stderr, "strbank: %s: %s\n", name, reason);
    return exit_failure_code;
}

const char* failure_reason(const char* fallback) {
    static std::string text;
    const int error = strbank_last_error();
    switch (strbank_last_error_step()) {
        case STRBANK_STEP_CLOSE:
            text = std::string("closing the table failed (") + strbank_strerror(error) +
                   "): the write may not have reached the file";
            return text.c_str();
        case STRBANK_STEP_OPEN:
            text = strbank_strerror(error);
            // Which file system, and why its locks stay here.
            if (error == STRBANK_LOCAL_LOCKS) {
                const std::string sharing = strbank::share::last_open_failure().sharing;
                if (!sharing.empty())
                    text = strbank::share::refusal_words(sharing);
            }
            return text.c_str();
        default:
            // What went wrong inside the open file the fallback says for each
            // command in its own words.
            return fallback;
    }
}
