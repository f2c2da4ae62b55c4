// The one reader of the numbers a command line gives (--record-length,
// --threshold, the N of /dev/fd/N): decimal digits and nothing else.
//
// Errors: none thrown; nullopt is the answer for anything else. Threads: no state.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace strbank::text {

// text as a number of one to most_digits decimal digits (leading zeros
// count as digits); nullopt for an empty text, a sign, a space or any other
// byte, or more digits than most_digits (which is at most 9, so that the
// value fits an int).
std::optional<int> decimal(std::string_view text, std::size_t most_digits);

}  // namespace strbank::text
