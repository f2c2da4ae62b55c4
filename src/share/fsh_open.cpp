// fsh_open: a buffered stream opened with a sharing mode and the same
// retries as sh_open.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "share/last_error.h"
#include "share/open_retry.h"
#include "share/os.h"
#include "share/share.h"

namespace {

// Looks at any position, so "r+b" and "rb+" give the same flags.
bool has(const char* mode, char c) {
    return std::strchr(mode, c) != nullptr;
}

// The stream needs a mode text that names its kind first.
bool names_stream_kind(const char* mode) {
    return mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a';
}

}  // namespace

// Turns the mode into open flags, opens a handle with retries and wraps it in a stream, which then
// owns the handle. Returns null on failure.
std::FILE* fsh_open(const char* path, const char* mode) {
    using namespace strbank::share;
    if (trace_level > 2)
        std::printf("\rfsh_open %s, access=%s.\r\n", path, mode);

    std::uint16_t sharing = DENY_WRITE;
    std::uint16_t access;
    if (has(mode, 'w')) {
        access = O_RDWR | O_CREAT | O_TRUNC;
        sharing = DENY_READ;
    } else if (has(mode, 'a')) {
        access = O_RDWR | O_CREAT;
        sharing = DENY_READ;
    } else {
        access = O_RDONLY;
    }
    if (has(mode, 'b'))
        access |= O_BINARY;
    if (has(mode, '+')) {
        // Clearing O_RDONLY matters only where it is not 0; the create, truncate and binary flags
        // stay.
        access = static_cast<std::uint16_t>((access & ~O_RDONLY) | O_RDWR);
        sharing = DENY_READ;
    }

    // Appending is passed as the last argument, not as a flag in access.
    std::int16_t handle =
        open_with_retry(path, static_cast<std::uint16_t>(access | sharing), S_IREAD | S_IWRITE,
                        RetryStyle::open_stream, has(mode, 'a'));

    std::FILE* stream = nullptr;
    // A negative handle skips this block, so the error recorded by the open stands.
    if (handle >= 0) {
        auto& sys = strbank::os::current();
        if (has(mode, 'a'))
            sys.seek(handle, 0, SEEK_END);
        if (names_stream_kind(mode))
            stream = sys.open_stream(handle, mode);
        if (!stream) {
            // Reads errno before the close below can change it.
            set_last_error(names_stream_kind(mode) ? system_error(errno) : EINVAL,
                           STRBANK_STEP_FILE);
            // No stream took the handle over, so it would stay open and keep denying others the
            // file.
            sys.close(handle);
        }
    }

    if (trace_level > 1)
        std::printf("\rfsh_open %s, access=%s.\r\n", path, mode);
    if (trace_level != 0)
        std::fflush(stdout);
    pause_after_open();
    return stream;
}
