// What only Windows does to the console streams: both are in text mode, so
// typed lines ending in CR LF reach the program without their CR, and every
// "\n" the program prints leaves as CR LF, while the table stays binary.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.h"

namespace strbank::test {
namespace {

const std::string three = headed_table(100, {"one", "two", "three"});

TEST(WindowsConsole, TypedCrLfLinesLoseTheirCrAndTheTableGetsOnlyTheText) {
    CliCase c{"CrLfReply",
              {"t.tbl", "-M2", "-L2"},
              "a\\tb\r\ny\r\n",
              three,
              "t.tbl: 3 strings\r\n\r\nString #2: \"two\"\r\n\r\nNew? \r\n\r\nChange string #2 "
              "to:\r\n\"a\\tb\"\r\n\r\nSure? \r\nUpdated string #2\r\n\r\nString #2: "
              "\"a\\tb\"\r\n\r\n",
              0,
              headed_table(100, {"one", "a\tb", "three"})};
    check_case(c);
}

}  // namespace
}  // namespace strbank::test
