// Inside the sharing layer: the decode of DOS access flags into an OS
// request, the message name of a path, and the retry loop that sh_open and
// fsh_open share.
#pragma once

#include <cstdint>

#include "share/os.h"

namespace strbank::share {

// access carries the DOS access flags ORed with a sharing mode; pmode the
// permission bits a newly created file gets.
os::OpenRequest decode_request(const char* path, std::uint16_t access, std::uint16_t pmode);

// The file name (at most 8 characters) and extension (at most 4, its dot
// included) shown in the waiting and busy messages; drive and directory are
// left out.
struct MessageName {
    char name[9] = {};
    char ext[5] = {};
};
MessageName message_name(const char* path);

enum class RetryStyle {
    open_handle,  // sh_open: pauses and idle_hook calls alternate
    open_stream,  // fsh_open: a pause before every retry, no idle_hook
};

// Opens path, retrying about half a second (open_handle) or a second
// (open_stream) while it is refused with access denied. Prints the waiting
// countdown and the busy message when trace_level is non-zero. Returns the
// handle or -1. append asks for writes that always land at the end.
std::int16_t open_with_retry(const char* path, std::uint16_t access, std::uint16_t pmode,
                             RetryStyle style, bool append = false);

// Waits for one key when the trace level asks for it after an open.
void pause_after_open();

}  // namespace strbank::share
