/*
 * Turns option text into a number by skipping white space, taking one sign and clamping as it adds
 * digits.
 */
#include "editor/number.h"

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::int32_t option_number(const char* text) {
    while (is_space(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Held just past the largest number, however many digits follow.
    constexpr std::int32_t too_large = most_option_number + 1;
    std::int32_t value = 0;
    for (; is_digit(*text); ++text) {
        value = value * 10 + (*text - '0');
        // Clamping after every digit keeps value at 327689 or less: "65537" goes through 6553 and
        // 65537 to 32768.
        if (value > too_large)
            value = too_large;
    }
    if (negative)
        return value > 0 ? -1 : 0;
    return value;
}
