// The number written after an option's command letter.
#pragma once

#include <cstdint>

// Reads text as a decimal number the way the old program did: leading white
// space, one sign, digits up to the first non-digit, accumulated in 32 bits
// with wrap-around; the low 16 bits are the result. No digits read as 0.
std::int16_t option_number(const char* text);
