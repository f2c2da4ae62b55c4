// The store's pseudo-random generator: our own, so every platform and
// compiler draws the same sequence, starting from the same state each run.
#pragma once

#include <cstdint>

namespace strbank::store {

// How many values the generator draws from; a draw is scaled by it. The
// same figure as the most records of a table, but not the same rule.
inline constexpr std::int32_t random_range = 32768;
// Next value from 0 to random_range - 1.
std::uint16_t random_next();
// Back to the starting state (tests).
void random_restart();

}  // namespace strbank::store
