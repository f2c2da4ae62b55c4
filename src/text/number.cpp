#include "text/number.h"

#include <cassert>

namespace strbank::text {

std::optional<int> decimal(std::string_view text, std::size_t most_digits) {
    assert(most_digits <= 9);  // so that the value fits an int
    if (text.empty() || text.size() > most_digits)
        return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace strbank::text
