// sh_open: the shared open with bounded retries, and the pieces of the layer
// it owns (settings, close_handle, idle_hook, the request decode).
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "share/open_retry.h"
#include "share/share.h"

std::int16_t trace_level = 0;
std::int16_t no_pause = 0;

namespace strbank::share {

os::OpenRequest decode_request(const char* path, std::uint16_t access, std::uint16_t pmode) {
    os::OpenRequest r;
    r.path = path;
    r.read = (access & (O_RDONLY | O_RDWR)) != 0;
    r.write = (access & (O_WRONLY | O_RDWR)) != 0;
    // The sharing modes are values in one field, not independent bits.
    switch (access & SHARE_MODE_MASK) {
        case DENY_ALL:
            r.deny_read = r.deny_write = true;
            break;
        case DENY_WRITE:
            r.deny_write = true;
            break;
        case DENY_READ:
            r.deny_read = true;
            break;
        default:
            break;
    }
    r.create = (access & O_CREAT) != 0;
    r.truncate = (access & O_TRUNC) != 0;
    r.binary = (access & O_BINARY) != 0;
    r.create_readonly = (pmode & S_IWRITE) == 0;
    return r;
}

MessageName message_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (os::is_separator(*p))
            base = p + 1;
    }
    const char* dot = std::strrchr(base, '.');
    std::size_t name_length = dot ? static_cast<std::size_t>(dot - base) : std::strlen(base);

    MessageName m;
    std::memcpy(m.name, base, name_length < 8 ? name_length : 8);
    if (dot)
        std::strncpy(m.ext, dot, 4);
    return m;
}

namespace {

os::OpenResult attempt(const char* path, std::uint16_t access, std::uint16_t pmode, bool append) {
    os::OpenRequest request = decode_request(path, access, pmode);
    request.append = append;
    return os::current().open(request);
}

bool failed(const os::OpenResult& r) {
    return r.status != os::OpenStatus::ok;
}

}  // namespace

std::int16_t open_with_retry(const char* path, std::uint16_t access, std::uint16_t pmode,
                             RetryStyle style, bool append) {
    auto& sys = os::current();
    os::OpenResult result = attempt(path, access, pmode, append);
    if (failed(result)) {
        int count = 1;
        MessageName shown = message_name(path);
        // A missing file is not worth waiting for.
        if (sys.exists(path)) {
            sys.pause_ms(10);
            result = attempt(path, access, pmode, append);
            while (result.status == os::OpenStatus::access_denied && count < 100) {
                if (style == RetryStyle::open_stream || count % 2 == 1)
                    sys.pause_ms(10);
                else
                    idle_hook();
                if (trace_level != 0) {
                    std::printf("\rWaiting to access %s%s %d.  \r", shown.name, shown.ext,
                                100 - count);
                    std::fflush(stdout);
                }
                ++count;
                result = attempt(path, access, pmode, append);
            }
            if (failed(result) && trace_level != 0) {
                std::printf("\rThe file %s%s is busy.  Try again later.\r\n", shown.name,
                            shown.ext);
                std::fflush(stdout);
            }
        }
    }
    if (failed(result))
        return -1;
    // The OS side hands out only handles that fit and are not a slot's "no file".
    assert(result.handle > 0 && result.handle <= INT16_MAX);
    return static_cast<std::int16_t>(result.handle);
}

void pause_after_open() {
    if (trace_level > 3 && no_pause == 0)
        os::current().read_key();
}

}  // namespace strbank::share

std::int16_t sh_open(const char* path, std::uint16_t access, std::uint16_t pmode) {
    using namespace strbank::share;
    if (trace_level > 2)
        std::printf("\rsh_open %s, access=%u.\r\n", path, unsigned{access});

    // Writers lock out everyone; readers lock out only writers.
    bool writes = (access & (O_RDWR | O_WRONLY)) != 0 || (pmode & S_IWRITE) != 0;
    std::uint16_t sharing = writes ? DENY_ALL : DENY_WRITE;
    std::uint16_t flags = static_cast<std::uint16_t>((access & ~SHARE_MODE_MASK) | sharing);

    std::int16_t handle = open_with_retry(path, flags, pmode, RetryStyle::open_handle);

    if (trace_level > 1) {
        std::printf("\rsh_open %s, access=%u, handle=%d.\r\n", path, unsigned{access}, int{handle});
    }
    if (trace_level != 0)
        std::fflush(stdout);
    pause_after_open();
    return handle;
}

std::int16_t sh_open_simple(const char* path, std::uint16_t access) {
    std::uint16_t pmode = 0;
    if (access & (O_RDWR | O_WRONLY))
        pmode |= S_IWRITE;
    if (access & (O_RDWR | O_RDONLY))
        pmode |= S_IREAD;
    return sh_open(path, access, pmode);
}

std::int16_t close_handle(std::int16_t handle) {
    if (handle != -1)
        strbank::os::current().close(handle);
    return -1;
}

void idle_hook() {
    strbank::os::current().idle();
}
