/*
 * Cuts a path down to the short name and extension shown in messages, splitting at the last dot
 * after the last separator.
 */
#include "share/message_name.h"

#include <cstddef>
#include <cstring>

#include "share/os.h"

namespace strbank::share {

MessageName message_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (os::is_separator(*p))
            base = p + 1;
    }
    const char* dot = std::strrchr(base, '.');
    std::size_t name_length = dot ? static_cast<std::size_t>(dot - base) : std::strlen(base);

    MessageName m;
    // Neither copy adds a terminator at full length; the zeroed arrays supply it. customers.tbl
    // gives customer and .tbl.
    std::memcpy(m.name, base, name_length < 8 ? name_length : 8);
    if (dot)
        std::strncpy(m.ext, dot, 4);
    return m;
}

}  // namespace strbank::share
