// The store's pseudo-random generator: our own, so every platform and
// compiler draws the same sequence, starting from the same state each run.
#pragma once

#include <cstdint>

namespace strbank::store {

// Next value from 0 to 32767.
std::uint16_t random_next();
// Back to the starting state (tests).
void random_restart();

}  // namespace strbank::store
