// The sticky-directory rule, worked out for a held table.
#include "store/protected.h"

#include <cerrno>

#include "share/os.h"

namespace strbank::store {

int sticky_rule(const os::StickyFacts& f) {
    if (!f.sticky || f.level <= 0)
        return 0;
    // The directory's owner and the file's own may open it.
    if (f.file_owner == f.directory_owner || f.file_owner == f.caller)
        return 0;
    if ((f.directory_mode & 0002) != 0)
        return EACCES;
    if ((f.directory_mode & 0020) != 0 && f.level >= 2)
        return EACCES;
    return 0;
}

int protected_refusal(const char* path, int handle, os::FileInfo* held) {
    auto& sys = os::current();
    os::FileInfo info;
    if (sys.file_info(handle, info) != 0 || info.links == 0)
        return ENOENT;
    os::StickyFacts facts;
    if (int error = sys.sticky_facts(handle, path, facts))
        return error;
    if (held != nullptr)
        *held = info;
    return sticky_rule(facts);
}

}  // namespace strbank::store
