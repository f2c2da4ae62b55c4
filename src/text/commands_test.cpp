/*
 * Checks which --wait values wait_of turns into milliseconds and which it refuses with Usage,
 * calling it directly without opening a table.
 */
#include "text/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace strbank::text {
namespace {

using std::chrono::milliseconds;

TEST(WaitOption, ReadsSecondsWithDecimalsAndNeverWaitsLessThanAsked) {
    // A part of a millisecond rounds up: "0.0001" gives 1, where truncation would give 0. Padding
    // zeros do not count against the range.
    const struct {
        std::string text;
        long long ms;
    } cases[] = {{"0", 0},       {"000", 0},        {"1", 1000},   {"2.5", 2500},
                 {".25", 250},   {"3.", 3000},      {"0.001", 1},  {"0.0001", 1},
                 {"1.0000", 1000}, {"86400", 86400000}, {"0086400.000", 86400000}};
    for (const auto& c : cases) EXPECT_EQ(wait_of(c.text), milliseconds(c.ms)) << c.text;
}

TEST(WaitOption, RefusesWhatIsNoNumberOfSecondsAsAUsageError) {
    // The upper bound is inclusive: 86400 passes above, one millisecond more throws. The twenty
    // nines exceed 64 bits, so they must be refused, not wrapped.
    for (const std::string text :
         {"", ".", "-1", "+1", " 1", "1 ", "1e3", "0x10", "1,5", "1..2", "86400.001", "86401",
          "99999999999999999999"}) {
        EXPECT_THROW(wait_of(text), Usage) << "'" << text << "'";
    }
}

}  // namespace
}  // namespace strbank::text
