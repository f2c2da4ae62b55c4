// The decode of DOS access flags and a sharing mode into the request the OS
// side understands (share/os.h), so the OS side never sees the DOS values.
#pragma once

#include <cstdint>

#include "share/os.h"

namespace strbank::share {

// access carries the DOS access flags ORed with a sharing mode; pmode the
// permission bits a newly created file gets.
os::OpenRequest decode_request(const char* path, std::uint16_t access, std::uint16_t pmode);

}  // namespace strbank::share
