// The error channel of share/error.h as the library's own code writes it.
// Internal to the C++ side: not part of the library's C surface.
#pragma once

#include <string_view>

namespace strbank::share {

// A call that records its errors begins: nothing has failed yet.
void clear_last_error();
// The call fails with error (0, an errno value or a STRBANK_ error) at step.
void set_last_error(int error, int step);
// The same, with the words strbank_last_error_message() gives for it (what
// the programs print after the file's name).
void set_last_error(int error, int step, std::string_view words) noexcept;
// The system's error of a step that failed: error, or EIO when the system
// left none (a read or write cut short reports no errno).
int system_error(int error);

}  // namespace strbank::share
