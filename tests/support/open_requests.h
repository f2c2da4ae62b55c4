// Open requests for the seam's own tests, built from what an open asks for
// and what it denies.
#pragma once

#include <string>

#include "share/os.h"

namespace strbank::test {

struct Access {
    bool read, write, deny_read, deny_write;
};

// A request for path; path must outlive it.
inline os::OpenRequest request(const std::string& path, Access a) {
    os::OpenRequest r;
    r.path = path.c_str();
    r.read = a.read;
    r.write = a.write;
    r.deny_read = a.deny_read;
    r.deny_write = a.deny_write;
    return r;
}

}  // namespace strbank::test
