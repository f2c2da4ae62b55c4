// The error channel and the version of the library (share/error.h).
#include "share/error.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "share/last_error.h"

namespace strbank::share {
namespace {

// Per thread: the whole-table interface may be used from several, and each
// asks about its own calls.
struct LastError {
    int error = 0;
    int step = STRBANK_STEP_NONE;
    std::string words;  // empty: strbank_strerror(error) says it
};
thread_local LastError last_error;

}  // namespace

void clear_last_error() {
    set_last_error(0, STRBANK_STEP_NONE);
}

void set_last_error(int error, int step) {
    set_last_error(error, step, {});
}

void set_last_error(int error, int step, std::string_view words) noexcept {
    last_error.error = error;
    last_error.step = error == 0 ? STRBANK_STEP_NONE : step;
    // Without memory for the words the error's own text still says it.
    try {
        last_error.words.assign(error == 0 ? std::string_view{} : words);
    } catch (const std::bad_alloc&) {
        last_error.words.clear();
    }
}

int system_error(int error) {
    return error != 0 ? error : EIO;
}

}  // namespace strbank::share

int strbank_last_error() {
    return strbank::share::last_error.error;
}

int strbank_last_error_step() {
    return strbank::share::last_error.step;
}

const char* strbank_last_error_message() {
    const auto& last = strbank::share::last_error;
    if (last.error == 0)
        return "";
    return last.words.empty() ? strbank_strerror(last.error) : last.words.c_str();
}

// The program's messages show these texts as they are.
const char* strbank_strerror(int error) {
    switch (error) {
        case STRBANK_BUSY:
            return "held by another program";
        case STRBANK_NOT_REGULAR_FILE:
            return "not a regular file";
        case STRBANK_PATH_TOO_LONG:
            return "path longer than 80 characters";
        case STRBANK_NOT_A_TABLE:
            return "not a table: its records have length 0";
        case STRBANK_TOO_MANY_RECORDS:
            return "too many records";
        case STRBANK_NO_RECORD:
            return "no such record";
        case STRBANK_TEXT_TOO_LONG:
            return "text longer than the record holds";
        case STRBANK_READS_AS_HEADED:
            return "record 1 of a plain table cannot start with the bytes FF FF";
        case STRBANK_LOCKS_REFUSED:
            return "the file system refuses the sharing locks (NFS version 2 cannot lock so far "
                   "into a file)";
        case STRBANK_LOCAL_LOCKS:
            return "the file system keeps its locks on this machine: writers on other machines "
                   "would not be kept out";
        default:
            return error >= 0 ? std::strerror(error) : "unknown error";
    }
}

int strbank_version(int* major, int* minor, int* patch) {
    if (major)
        *major = STRBANK_VERSION_MAJOR;
    if (minor)
        *minor = STRBANK_VERSION_MINOR;
    if (patch)
        *patch = STRBANK_VERSION_PATCH;
    return STRBANK_VERSION_NUMBER;
}
