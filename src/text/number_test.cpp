/*
 * Checks decimal against a list of texts, each with its digit limit and the expected number or
 * nullopt.
 */
#include "text/number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace strbank::text {
namespace {

TEST(Decimal, TakesDigitsAloneUpToTheirMost) {
    struct Case {
        std::string text;
        std::size_t most;
        std::optional<int> value;
    };
    // The limit counts digits and not the value: "0100" is refused at 3 although 100 would fit,
    // while "007" gives 7.
    for (const Case& c :
         {Case{"0", 3, 0}, Case{"255", 3, 255}, Case{"007", 3, 7}, Case{"999", 3, 999},
          Case{"1000", 3, std::nullopt}, Case{"0100", 3, std::nullopt}, Case{"", 3, std::nullopt},
          Case{"-1", 3, std::nullopt}, Case{"+1", 3, std::nullopt}, Case{" 1", 3, std::nullopt},
          Case{"1 ", 3, std::nullopt}, Case{"1a", 3, std::nullopt}, Case{"123456", 6, 123456},
          Case{"999999999", 9, 999999999}})
        EXPECT_EQ(decimal(c.text, c.most), c.value) << "'" << c.text << "' of " << c.most;
}

}  // namespace
}  // namespace strbank::text
