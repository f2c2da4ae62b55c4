// Inside the sharing layer: the retry loop that sh_open and fsh_open share,
// and the reason of the last open it failed, kept per thread. Internal to
// the C++ side: not part of the library's C surface, whose programs learn
// the reason from the error channel (share/error.h), which the loop sets.
// Threads: the loop may run on several at once (the whole-table interface
// opens from several); it keeps no state of its own but that record and the
// generator of its pauses, both per thread, and reads the process-wide
// settings of share.h, which are set before any open.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace strbank::share {

// How long an open waits for a file another program holds, written once for
// the loop below and for every wait meant to last about as long (the
// Windows side's replacement of a table).
// The attempts after the first: 101 in all while the file stays held.
inline constexpr int open_retries = 100;
// One pause between two attempts, in milliseconds.
inline constexpr int retry_pause_ms = 10;
// A chosen wait backs off instead: its k-th pause (from 0) is drawn at
// random between half and the whole of a ceiling that doubles from
// first_backoff_us to retry_pause_ms. A held table is let go within
// microseconds, so the first retries come soon; the random part keeps
// waiters from retrying in step, and the lower half keeps every pause long
// enough for a program that retries only every retry_pause_ms to get in.
inline constexpr std::int64_t first_backoff_us = 50;
inline constexpr std::int64_t last_backoff_us = std::int64_t{retry_pause_ms} * 1000;

enum class RetryStyle {
    open_handle,  // sh_open: pauses and idle_hook calls alternate
    open_stream,  // fsh_open: a pause before every retry, no idle_hook
};

// Opens path, retrying open_retries times while it is refused with access
// denied: a pause of retry_pause_ms before the first retry, then one before
// every later retry (open_stream: about a second in all) or before every
// other one with idle_hook called between (open_handle: about half a
// second). A missing file is not retried. Prints the waiting countdown and
// the busy message when trace_level is non-zero. Returns the handle or -1.
// access carries the DOS access flags ORed with a sharing mode; pmode the
// permission bits a newly created file gets; append asks for writes that
// always land at the end.
// wait, when given, replaces the counts for a caller that chose how long to
// wait (the whole-table interface, the store's calls by path): 0 makes one
// attempt; otherwise the pauses before the retries back off as above (the
// Os's pause_us) until that much time has passed, by the clock or by the
// pauses made, whichever says more (an Os whose pauses take no time still
// ends); the last pause is cut to what is left, so the last attempt comes
// at the end of the wait, not after it.
std::int16_t open_with_retry(const char* path, std::uint16_t access, std::uint16_t pmode,
                             RetryStyle style, bool append = false,
                             std::optional<std::chrono::milliseconds> wait = std::nullopt);

// sh_open itself, with the choice of wait above: the sharing mode that
// access asks for (deny-all for a writer, deny-write for a reader) and the
// trace lines. sh_open is this without a wait.
std::int16_t open_shared(const char* path, std::uint16_t access, std::uint16_t pmode,
                         std::optional<std::chrono::milliseconds> wait);

// Waits for one key when the trace level asks for it after an open.
void pause_after_open();

// Why the most recent open through the loop on this thread failed; each open
// through it replaces the record.
struct OpenFailure {
    bool failed = false;      // false: the most recent open succeeded, or none was made
    bool held = false;        // another program held the file through every retry
    int error = 0;            // otherwise the system's error number (an errno value)
    bool not_a_file = false;  // the path names a device, a FIFO or the like
    // The file system refused the sharing locks (NFS version 2).
    bool locks_refused = false;
    // Refused by the setting of share/network.h: the file system keeps its
    // locks on this machine (sharing says which and why).
    bool local_locks = false;
    std::string sharing;  // for local_locks: the file system and why, as the info line says it
};

OpenFailure last_open_failure();

// The failure as the error channel gives it: STRBANK_BUSY,
// STRBANK_NOT_REGULAR_FILE, STRBANK_LOCKS_REFUSED, STRBANK_LOCAL_LOCKS or the
// errno value (EIO when there was none); 0
// when the open did not fail.
int channel_error(const OpenFailure& failure);
// strbank_strerror of that ("held by another program", the system's text for
// the error, ...); empty when the open did not fail.
std::string describe(const OpenFailure& failure);

}  // namespace strbank::share
