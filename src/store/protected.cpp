// The sticky-directory rule, asked of a held table by its path.
#include "store/protected.h"

#include <cerrno>

#include "share/os.h"

namespace strbank::store {

namespace {

// Whether path still names the file held through handle. A name that is a
// symbolic link is taken as it stands: the system follows it at the open,
// and nothing here follows one by hand.
bool still_named(os::Os& sys, const char* path, int handle, os::FileInfo& info) {
    if (sys.file_info(handle, info) != 0 || info.links == 0)
        return false;
    os::NameInfo name;
    if (sys.name_info(path, name) != 0 || !name.exists)
        return false;
    const os::FileId held = sys.identity(handle);
    return name.link || !held.known() || !name.file.known() || name.file == held;
}

}  // namespace

int protected_refusal(const char* path, int handle, os::FileInfo* held) {
    auto& sys = os::current();
    os::FileInfo info;
    if (!still_named(sys, path, handle, info))
        return ENOENT;
    const int refusal = sys.check_protected(path);
    // The answer is about the held table only if the name still named it.
    if (!still_named(sys, path, handle, info))
        return ENOENT;
    if (held != nullptr)
        *held = info;
    return refusal;
}

}  // namespace strbank::store
