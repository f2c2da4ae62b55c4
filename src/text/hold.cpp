#include "text/hold.h"

#include <cerrno>
#include <cstring>

#include "share/os.h"
#include "text/commands.h"
#include "text/report.h"

namespace strbank::text {

void check_reachable(const std::string& name) {
    // The table's own open tells a missing file by its absence, and would
    // take a loop of links for one: the system says what it is.
    os::FileId file;
    if (os::current().reached_file(name.c_str(), file) == ELOOP)
        throw Failure(name + ": " + std::strerror(ELOOP));
}

bool same_file(const std::string& a, const std::string& b) {
    auto& sys = os::current();
    os::FileId ids[2];
    const std::string* names[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const int error = sys.reached_file(names[i]->c_str(), ids[i]);
        // Only a missing name is known not to be the other file.
        if (error == ENOENT || error == ENOTDIR)
            return false;
        if (error != 0)
            throw Failure(*names[i] + ": " + std::strerror(error));
    }
    return ids[0] == ids[1];
}

TableFile hold_table(const std::string& name, Hold hold, bool create) {
    check_reachable(name);
    const auto path = seam_path(name);
    if (hold == Hold::check)
        return TableFile::open_to_check(path, create, table_wait());
    return TableFile::open(path, hold == Hold::read ? Access::read : Access::write, create,
                           table_wait());
}

}  // namespace strbank::text
