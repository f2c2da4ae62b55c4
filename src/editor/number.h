// The number written after an option's command letter.
#pragma once

#include <cstdint>
#include <limits>

// The largest number an option takes: record numbers are signed 16-bit.
inline constexpr std::int32_t most_option_number = std::numeric_limits<std::int16_t>::max();

// Reads text as a decimal number the way the old program did: leading white
// space, one sign, digits up to the first non-digit; no digits read as 0.
// Instead of wrapping, a number above 32767 reads as 32768 and a negative
// one of any size as -1, so that neither can pass for a record number.
std::int32_t option_number(const char* text);
