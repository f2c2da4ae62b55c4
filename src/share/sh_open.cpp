// sh_open and sh_open_simple: a handle opened with the sharing mode its
// access asks for, through the retry loop.
#include <cstdio>

#include "share/open_retry.h"
#include "share/share.h"

namespace strbank::share {

std::int16_t open_shared(const char* path, std::uint16_t access, std::uint16_t pmode,
                         std::optional<std::chrono::milliseconds> wait) {
    if (trace_level > 2)
        std::printf("\rsh_open %s, access=%u.\r\n", path, unsigned{access});

    // Writers lock out everyone; readers lock out only writers.
    bool writes = (access & (O_RDWR | O_WRONLY)) != 0 || (pmode & S_IWRITE) != 0;
    std::uint16_t sharing = writes ? DENY_ALL : DENY_WRITE;
    std::uint16_t flags = static_cast<std::uint16_t>((access & ~SHARE_MODE_MASK) | sharing);

    std::int16_t handle = open_with_retry(path, flags, pmode, RetryStyle::open_handle, false, wait);

    if (trace_level > 1) {
        std::printf("\rsh_open %s, access=%u, handle=%d.\r\n", path, unsigned{access}, int{handle});
    }
    if (trace_level != 0)
        std::fflush(stdout);
    pause_after_open();
    return handle;
}

}  // namespace strbank::share

std::int16_t sh_open(const char* path, std::uint16_t access, std::uint16_t pmode) {
    return strbank::share::open_shared(path, access, pmode, std::nullopt);
}

std::int16_t sh_open_simple(const char* path, std::uint16_t access) {
    std::uint16_t pmode = 0;
    if (access & (O_RDWR | O_WRONLY))
        pmode |= S_IWRITE;
    if (access & (O_RDWR | O_RDONLY))
        pmode |= S_IREAD;
    return sh_open(path, access, pmode);
}
