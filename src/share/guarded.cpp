// I/O wrappers that refuse the closed handle -1 and the null stream; their
// complaints go to report_hook (report.cpp).
#include <cerrno>
#include <cstdio>
#include <limits>

#include "share/last_error.h"
#include "share/os.h"
#include "share/share.h"

namespace {

constexpr std::int16_t closed_handle = -1;

// Every message is framed the same way: CR LF, the byte 3 and the digit 6,
// the text, CR LF.
#define STRBANK_FRAMED(text) \
    "\r\n\x03"               \
    "6" text "\r\n"

// A byte count must fit the int result; longer requests are cut short.
unsigned fitting(unsigned length) {
    constexpr auto most = static_cast<unsigned>(std::numeric_limits<int>::max());
    return length < most ? length : most;
}

// The error channel: a refused call is EBADF, a failed one the system's error.
void refused() {
    strbank::share::set_last_error(EBADF, STRBANK_STEP_FILE);
}
template <typename Result>
Result recorded(Result result) {
    if (result < 0)
        strbank::share::set_last_error(strbank::share::system_error(errno), STRBANK_STEP_FILE);
    else
        strbank::share::clear_last_error();
    return result;
}

}  // namespace

std::int32_t guarded_seek(std::int16_t handle, std::int32_t offset, int whence) {
    if (handle == closed_handle) {
        refused();
        report_hook(STRBANK_FRAMED("Attempted to seek in closed file."));
        return -1;
    }
    std::int64_t position = recorded(strbank::os::current().seek(handle, offset, whence));
    // A position beyond the 32-bit result is an overflow, not a wrapped number.
    if (position > std::numeric_limits<std::int32_t>::max()) {
        strbank::share::set_last_error(EOVERFLOW, STRBANK_STEP_FILE);
        return -1;
    }
    return static_cast<std::int32_t>(position);
}

int guarded_read(std::int16_t handle, void* buffer, unsigned length) {
    if (handle == closed_handle) {
        refused();
        report_hook(STRBANK_FRAMED("Attempted to read from closed file."));
        return -1;
    }
    return static_cast<int>(recorded(strbank::os::current().read(handle, buffer, fitting(length))));
}

int guarded_write(std::int16_t handle, const void* buffer, unsigned length) {
    if (handle == closed_handle) {
        refused();
        report_hook(STRBANK_FRAMED("Attempted to write to closed file."));
        return -1;
    }
    return static_cast<int>(
        recorded(strbank::os::current().write(handle, buffer, fitting(length))));
}

std::size_t guarded_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream) {
    if (!stream) {
        refused();
        report_hook(STRBANK_FRAMED("Attempted to fread from closed file."));
        return 0;
    }
    strbank::share::clear_last_error();
    return std::fread(buffer, size, count, stream);
}

std::size_t guarded_fwrite(const void* buffer, std::size_t size, std::size_t count,
                           std::FILE* stream) {
    if (!stream) {
        refused();
        report_hook(STRBANK_FRAMED("Attempted to fwrite to closed file."));
        return 0;
    }
    strbank::share::clear_last_error();
    return std::fwrite(buffer, size, count, stream);
}
