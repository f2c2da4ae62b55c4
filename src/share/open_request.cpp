/*
 * Turns a word of access flags and the permission bits into the separate fields of an open
 * request; append keeps its default for the caller to set.
 */
#include "share/open_request.h"

#include "share/share.h"

namespace strbank::share {

os::OpenRequest decode_request(const char* path, std::uint16_t access, std::uint16_t pmode) {
    os::OpenRequest r;
    r.path = path;
    // O_RDWR is in both masks, so a read-write open sets read and write alike.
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
        // Any other mode denies nothing to other openers.
        default:
            break;
    }
    r.create = (access & O_CREAT) != 0;
    r.truncate = (access & O_TRUNC) != 0;
    r.binary = (access & O_BINARY) != 0;
    r.create_readonly = (pmode & S_IWRITE) == 0;
    return r;
}

}  // namespace strbank::share
