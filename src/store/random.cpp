#include "store/random.h"

namespace strbank::store {
namespace {

// The classic 32-bit linear congruential generator, never seeded: unsigned
// arithmetic wraps the same way everywhere.
constexpr std::uint32_t start_state = 1;
std::uint32_t state = start_state;

}  // namespace

std::uint16_t random_next() {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint16_t>((state >> 16) % std::uint32_t{random_range});
}

void random_restart() {
    state = start_state;
}

}  // namespace strbank::store
