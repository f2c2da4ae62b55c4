/*
 * Checks option_number against a table of texts and expected values, one test for each pair. The
 * cases cover signs, white space, text after the digits, and numbers at and far beyond the 16-bit
 * limit.
 */
#include "editor/number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NumberCase {
    std::string text;
    std::int32_t value;
};

// GoogleTest finds this by argument-dependent lookup and prints the text escaped, so control bytes
// in a case stay legible.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class OptionNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(OptionNumber, ReadsDecimalAndNeverWraps) {
    EXPECT_EQ(option_number(GetParam().text.c_str()), GetParam().value) << GetParam().text;
}

// "--2" gives 0 because one sign is taken and the second is no digit. 5000 nines stay clamped, but
// 5000 zeros before 42 still give 42: the value counts, not the length.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionNumber,
    ::testing::Values(NumberCase{"5", 5}, NumberCase{"0", 0}, NumberCase{"", 0}, NumberCase{"x", 0},
                      NumberCase{"12x3", 12}, NumberCase{"+7", 7}, NumberCase{"-2", -1},
                      NumberCase{"-0", 0}, NumberCase{"--2", 0}, NumberCase{"+-2", 0},
                      NumberCase{"- 2", 0}, NumberCase{" \t\n\v\f\r9", 9}, NumberCase{" -3", -1},
                      NumberCase{"\x1c"
                                 "4",
                                 0},  // only the six white-space bytes are skipped
                      NumberCase{"32767", 32767}, NumberCase{"32768", 32768},
                      NumberCase{"65536", 32768}, NumberCase{"65537", 32768},
                      NumberCase{"65586", 32768}, NumberCase{"-32768", -1},
                      NumberCase{"-65535", -1},
                      // Would wrap to 1 and 2 in 32 bits.
                      NumberCase{"4294967297", 32768}, NumberCase{"4295032834", 32768},
                      NumberCase{"-4294967297", -1}, NumberCase{"99999999999999999999", 32768},
                      NumberCase{std::string(5000, '9'), 32768},
                      NumberCase{std::string(5000, '0') + "42", 42}));

}  // namespace
