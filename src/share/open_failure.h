// Why the most recent open through the retry loop (sh_open, fsh_open)
// failed, for a program that names the reason in its message. Internal to
// the C++ side: not part of the library's C surface. Single-threaded, like
// the rest of the layer; each open through the loop replaces the record.
#pragma once

#include <string>

namespace strbank::share {

struct OpenFailure {
    bool failed = false;  // false: the most recent open succeeded, or none was made
    bool held = false;    // another program held the file through every retry
    int error = 0;        // otherwise the system's error number (an errno value)
};

OpenFailure last_open_failure();

// "held by another program", or the system's text for the error; empty when
// the open did not fail.
std::string describe(const OpenFailure& failure);

}  // namespace strbank::share
