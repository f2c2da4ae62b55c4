#include "share/open_retry.h"

#include <cassert>
#include <cerrno>
#include <cstdio>

#include "share/last_error.h"
#include "share/message_name.h"
#include "share/open_request.h"
#include "share/os.h"
#include "share/share.h"

namespace strbank::share {
namespace {

os::OpenResult attempt(const char* path, std::uint16_t access, std::uint16_t pmode, bool append) {
    os::OpenRequest request = decode_request(path, access, pmode);
    request.append = append;
    return os::current().open(request);
}

bool failed(const os::OpenResult& r) {
    return r.status != os::OpenStatus::ok;
}

// Per thread: the whole-table interface may open from several, and each
// asks about its own open.
thread_local OpenFailure last_failure;

}  // namespace

OpenFailure last_open_failure() {
    return last_failure;
}

int channel_error(const OpenFailure& failure) {
    if (!failure.failed)
        return 0;
    if (failure.held)
        return STRBANK_BUSY;
    if (failure.not_a_file)
        return STRBANK_NOT_REGULAR_FILE;
    return system_error(failure.error);
}

std::string describe(const OpenFailure& failure) {
    return failure.failed ? strbank_strerror(channel_error(failure)) : std::string();
}

std::int16_t open_with_retry(const char* path, std::uint16_t access, std::uint16_t pmode,
                             RetryStyle style, bool append) {
    auto& sys = os::current();
    os::OpenResult result = attempt(path, access, pmode, append);
    if (failed(result)) {
        int count = 1;
        MessageName shown = message_name(path);
        // A missing file is not worth waiting for.
        if (sys.exists(path)) {
            sys.pause_ms(retry_pause_ms);
            result = attempt(path, access, pmode, append);
            while (result.status == os::OpenStatus::access_denied && count < open_retries) {
                if (style == RetryStyle::open_stream || count % 2 == 1)
                    sys.pause_ms(retry_pause_ms);
                else
                    idle_hook();
                if (trace_level != 0) {
                    std::printf("\rWaiting to access %s%s %d.  \r", shown.name, shown.ext,
                                open_retries - count);
                    std::fflush(stdout);
                }
                ++count;
                result = attempt(path, access, pmode, append);
            }
            if (failed(result) && trace_level != 0) {
                std::printf("\rThe file %s%s is busy.  Try again later.\r\n", shown.name,
                            shown.ext);
                std::fflush(stdout);
            }
        }
    }
    last_failure = {};
    clear_last_error();
    if (failed(result)) {
        last_failure.failed = true;
        last_failure.held = result.status == os::OpenStatus::access_denied && result.error == EBUSY;
        last_failure.error = result.error;
        last_failure.not_a_file = result.not_a_file;
        set_last_error(channel_error(last_failure), STRBANK_STEP_OPEN);
        return -1;
    }
    // The OS side hands out only handles that fit and are not a slot's "no file".
    assert(result.handle > 0 && result.handle <= INT16_MAX);
    return static_cast<std::int16_t>(result.handle);
}

void pause_after_open() {
    if (trace_level > 3 && no_pause == 0)
        os::current().read_key();
}

}  // namespace strbank::share
