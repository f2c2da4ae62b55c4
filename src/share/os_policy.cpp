#include "share/os_policy.h"

#include <cerrno>

namespace strbank::os {
namespace {

OpenResult failure(int error) {
    return {-1, OpenStatus::other, error};
}

}  // namespace

int keep_above_standard_streams(OpenMechanism& mechanism, int handle) {
    if (handle < 0 || handle >= first_handle)
        return handle;
    const int moved = mechanism.duplicate_from(handle, first_handle);
    mechanism.release(handle);
    return moved;
}

OpenResult open_file(OpenMechanism& mechanism, const OpenRequest& r, HeldFile& held) {
    for (int attempt = 0;; ++attempt) {
        held = {};
        OpenResult result = mechanism.open_shared(r, held);
        if (result.status != OpenStatus::ok)
            return result;
        // Only regular files are tables: a device, FIFO or directory is
        // refused before a byte is read or written.
        if (!held.regular) {
            mechanism.release(result.handle);
            OpenResult refused = failure(held.directory ? EISDIR : EINVAL);
            refused.not_a_file = !held.directory;
            return refused;
        }
        // Between the open and the sharing mechanism another program may
        // have renamed a new file over the path (the whole-table replacement
        // does) or removed it, and let go of the old one: what is held then
        // has no name, and a write to it would be lost. Start again on what
        // the path names now.
        if (!held.named) {
            mechanism.release(result.handle);
            if (attempt == replaced_retries)
                return {-1, OpenStatus::access_denied, EBUSY};
            continue;
        }
        const int handle = keep_above_standard_streams(mechanism, result.handle);
        if (handle < 0)
            return failure(errno);
        if (handle > last_handle) {
            // A wrapped number would name another file, or none.
            mechanism.release(handle);
            return failure(EMFILE);
        }
        // The cut comes only now: a refused attempt never cuts the file of
        // the opener that holds it.
        if (r.truncate && r.write) {
            const int error = mechanism.cut(handle);
            if (error != 0) {
                mechanism.release(handle);
                return failure(error);
            }
            held.length = 0;
        }
        OpenResult opened{handle, OpenStatus::ok, 0};
        opened.created = held.created;
        opened.file = held.file;
        return opened;
    }
}

}  // namespace strbank::os
