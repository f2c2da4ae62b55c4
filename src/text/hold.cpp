#include "text/hold.h"

#include <cerrno>
#include <cstring>

#include "text/commands.h"
#include "text/report.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace strbank::text {

void check_reachable(const std::string& name) {
#ifdef _WIN32
    (void)name;
#else
    // The table's own open tells a missing file by its absence, and would
    // take a loop of links for one: the system says what it is.
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 && errno == ELOOP)
        throw Failure(name + ": " + std::strerror(ELOOP));
#endif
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
