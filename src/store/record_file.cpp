// One record by path: the slot store's own read and conditional write,
// made on a path of any length.
#include "store/record_file.h"

#include <cerrno>

#include "share/last_error.h"

int strbank_get_record(const char*, std::int32_t, int, unsigned char*, std::size_t* length) {
    if (length)
        *length = 0;
    strbank::share::set_last_error(ENOSYS, STRBANK_STEP_NONE);
    return -1;
}

int strbank_set_record(const char*, std::int32_t, const unsigned char*, std::size_t,
                       const unsigned char*, std::size_t, unsigned, int) {
    strbank::share::set_last_error(ENOSYS, STRBANK_STEP_NONE);
    return -1;
}
