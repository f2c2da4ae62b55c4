#include "share/open_retry.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <random>

#include "share/last_error.h"
#include "share/message_name.h"
#include "share/network.h"
#include "share/open_request.h"
#include "share/os.h"
#include "share/share.h"

namespace strbank::share {
namespace {

// Whether an open may yet be refused for its file system, after the Os
// has opened it: its cut then waits until the refusal is ruled out, and the
// Os tells whether it made the file, which the refusal removes again.
bool may_refuse() {
    return network_locks() == NetworkLocks::refuse && !report_only();
}

os::OpenResult attempt(const char* path, std::uint16_t access, std::uint16_t pmode, bool append) {
    os::OpenRequest request = decode_request(path, access, pmode);
    request.append = append;
    if (may_refuse()) {
        request.truncate = false;
        request.tell_created = true;
    }
    return os::current().open(request);
}

bool failed(const os::OpenResult& r) {
    return r.status != os::OpenStatus::ok;
}

// Per thread: the whole-table interface may open from several, and each
// asks about its own open.
// Without the words of the file system, which last_open_failure adds: a
// thread_local that needs no destructor registers nothing at its first use.
struct Recorded {
    bool failed = false;
    bool held = false;
    int error = 0;
    bool not_a_file = false;
    bool locks_refused = false;
    bool local_locks = false;
};
thread_local Recorded last_failure;

OpenFailure failure_of(const Recorded& r) {
    OpenFailure f;
    f.failed = r.failed;
    f.held = r.held;
    f.error = r.error;
    f.not_a_file = r.not_a_file;
    f.locks_refused = r.locks_refused;
    f.local_locks = r.local_locks;
    return f;
}

}  // namespace

OpenFailure last_open_failure() {
    OpenFailure f = failure_of(last_failure);
    if (f.local_locks)
        f.sharing = sharing_line(last_open_sharing());
    return f;
}

int channel_error(const OpenFailure& failure) {
    if (!failure.failed)
        return 0;
    if (failure.held)
        return STRBANK_BUSY;
    if (failure.not_a_file)
        return STRBANK_NOT_REGULAR_FILE;
    if (failure.locks_refused)
        return STRBANK_LOCKS_REFUSED;
    if (failure.local_locks)
        return STRBANK_LOCAL_LOCKS;
    return system_error(failure.error);
}

std::string describe(const OpenFailure& failure) {
    return failure.failed ? strbank_strerror(channel_error(failure)) : std::string();
}

namespace {

// The system's entropy where it offers some; the clocks seed the rest.
std::uint32_t system_entropy() {
    try {
        return std::random_device{}();
    } catch (const std::exception&) {
        return 0;
    }
}

// A generator of this thread's own, seeded apart in every process and
// thread, so that waiters started together do not draw the same pauses.
std::minstd_rand& jitter() {
    thread_local std::minstd_rand generator = [] {
        std::seed_seq seed{
            static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&last_failure)),
            static_cast<std::uint32_t>(
                std::chrono::system_clock::now().time_since_epoch().count() >> 16),
            system_entropy()};
        return std::minstd_rand(seed);
    }();
    return generator;
}

// The k-th pause of a chosen wait, in microseconds: see first_backoff_us.
std::int64_t backoff_us(int k) {
    std::int64_t ceiling = first_backoff_us;
    for (int i = 0; i < k && ceiling < last_backoff_us; ++i) ceiling *= 2;
    ceiling = std::min(ceiling, last_backoff_us);
    std::uniform_int_distribution<std::int64_t> draw(ceiling / 2, ceiling);
    return draw(jitter());
}

// The retries of a caller that chose its wait: a pause before every one,
// backing off, as long as the wait lasts. Each retry is announced like the
// counted ones, with the time left in pauses of retry_pause_ms.
os::OpenResult retry_for(const char* path, std::uint16_t access, std::uint16_t pmode, bool append,
                         std::chrono::milliseconds wait, const MessageName& shown,
                         os::OpenResult result) {
    using clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    auto& sys = os::current();
    const auto start = clock::now();
    microseconds paused{0};
    auto waited = [&] {
        return std::max(paused, std::chrono::duration_cast<microseconds>(clock::now() - start));
    };
    for (int k = 0; result.status == os::OpenStatus::access_denied; ++k) {
        const microseconds left = microseconds(wait) - waited();
        if (left.count() <= 0)
            break;
        const microseconds pause{std::min<std::int64_t>(backoff_us(k), left.count())};
        sys.pause_us(pause.count());
        paused += pause;
        if (trace_level != 0) {
            const auto pauses_left = std::max<std::int64_t>(
                0, (microseconds(wait) - waited()).count() / last_backoff_us);
            std::printf("\rWaiting to access %s%s %lld.  \r", shown.name, shown.ext,
                        static_cast<long long>(pauses_left));
            std::fflush(stdout);
        }
        result = attempt(path, access, pmode, append);
    }
    return result;
}

// The retries of every other open: open_retries of them after a first pause,
// with pauses (and, for open_handle, idle_hook calls) between.
os::OpenResult retry_counted(const char* path, std::uint16_t access, std::uint16_t pmode,
                             bool append, RetryStyle style, const MessageName& shown) {
    auto& sys = os::current();
    int count = 1;
    sys.pause_ms(retry_pause_ms);
    os::OpenResult result = attempt(path, access, pmode, append);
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
    return result;
}

}  // namespace

std::int16_t open_with_retry(const char* path, std::uint16_t access, std::uint16_t pmode,
                             RetryStyle style, bool append,
                             std::optional<std::chrono::milliseconds> wait) {
    auto& sys = os::current();
    os::OpenResult result = attempt(path, access, pmode, append);
    // A missing file is not worth waiting for; a wait of 0 asked for one attempt.
    if (failed(result) && !(wait && wait->count() <= 0)) {
        MessageName shown = message_name(path);
        if (sys.exists(path)) {
            result = wait ? retry_for(path, access, pmode, append, *wait, shown, result)
                          : retry_counted(path, access, pmode, append, style, shown);
            if (failed(result) && trace_level != 0) {
                std::printf("\rThe file %s%s is busy.  Try again later.\r\n", shown.name,
                            shown.ext);
                std::fflush(stdout);
            }
        }
    }
    last_failure = {};
    clear_last_error();
    forget_last_open();
    note_refusal(false);
    if (!failed(result)) {
        // Where the locks stay on this machine, writers elsewhere are not
        // kept out: said once per file system, or refused by the setting.
        const Reach reach = learn(result.handle, result.file);
        const bool refused = may_refuse() && !reach.reaches;
        if (may_refuse() && !refused) {
            // The cut the attempt left out (see attempt).
            const os::OpenRequest request = decode_request(path, access, pmode);
            if (request.truncate && request.write && sys.resize(result.handle, 0) != 0) {
                const int error = errno;
                sys.close(result.handle);
                result = {-1, os::OpenStatus::other, error != 0 ? error : EIO};
            }
        }
        if (refused) {
            sys.close(result.handle);
            // A table this open would have made is not left behind.
            if (result.created)
                sys.remove(path);
            last_failure.failed = true;
            last_failure.error = ENOLCK;
            last_failure.local_locks = true;
            note_refusal(true);
            set_last_error(channel_error(failure_of(last_failure)), STRBANK_STEP_OPEN);
            return -1;
        }
    }
    if (failed(result)) {
        last_failure.failed = true;
        last_failure.held = result.status == os::OpenStatus::access_denied && result.error == EBUSY;
        last_failure.error = result.error;
        last_failure.not_a_file = result.not_a_file;
        last_failure.locks_refused = result.locks_refused;
        set_last_error(channel_error(failure_of(last_failure)), STRBANK_STEP_OPEN);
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
