// PLACEHOLDER: a single attempt, no retries.
#include "share/os.h"
#include "share/share.h"

std::int16_t trace_level = 0;
std::int16_t no_pause = 0;

std::int16_t sh_open(const char* path, std::uint16_t access, std::uint16_t pmode) {
    strbank::os::OpenRequest r;
    r.path = path;
    r.read = (access & (O_RDWR | O_RDONLY)) != 0;
    r.write = (access & (O_RDWR | O_WRONLY)) != 0;
    bool deny_all = r.write || (pmode & S_IWRITE);
    r.deny_read = deny_all;
    r.deny_write = true;
    r.create = access & O_CREAT;
    r.truncate = access & O_TRUNC;
    auto res = strbank::os::current().open(r);
    return res.status == strbank::os::OpenStatus::ok ? static_cast<std::int16_t>(res.handle) : -1;
}

std::int16_t sh_open_simple(const char* path, std::uint16_t access) {
    std::uint16_t pmode = 0;
    if (access & (O_RDWR | O_WRONLY)) pmode |= S_IWRITE;
    if (access & (O_RDWR | O_RDONLY)) pmode |= S_IREAD;
    return sh_open(path, access, pmode);
}

std::int16_t close_handle(std::int16_t handle) {
    if (handle != -1) strbank::os::current().close(handle);
    return -1;
}

void idle_hook() {}
