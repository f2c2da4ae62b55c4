// What the library's error channel (share/error.h) holds on this thread, as
// one value a test compares and prints.
#pragma once

#include <ostream>

#include "share/error.h"

namespace strbank::test {

struct LastError {
    int error;  // strbank_last_error()
    int step;   // strbank_last_error_step()
    bool operator==(const LastError&) const = default;
};

inline void PrintTo(const LastError& e, std::ostream* os) {
    *os << "{error " << e.error << " (" << strbank_strerror(e.error) << "), step " << e.step << "}";
}

inline LastError last_error() {
    return {strbank_last_error(), strbank_last_error_step()};
}

}  // namespace strbank::test
