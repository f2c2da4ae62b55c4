// Closing what the layer opened: a handle from sh_open, a stream from fsh_open.
#include <cstdio>

#include "share/os.h"
#include "share/share.h"

std::int16_t close_handle(std::int16_t handle) {
    if (handle != -1)
        strbank::os::current().close(handle);
    return -1;
}

int close_stream(std::FILE* stream) {
    return stream ? std::fclose(stream) : -1;
}
