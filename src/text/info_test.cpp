/*
 * Compares the whole report info_text gives for one small table, so any change in wording or line
 * order fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/tables.h"
#include "text/commands.h"

namespace strbank::text {
namespace {

using test::headed_contents;

// Near misses matter: "abc" plus its terminator exactly fills 4 bytes, so only "abcd" is
// unterminated.
TEST(Info, TellsWhatIsUnusual) {
    const auto table = headed_contents(4, {"ab", std::string("a\0b", 3), "abcd", "abc"}, "xy");
    EXPECT_EQ(info_text(table),
              "layout: headed\n"
              "record length: 4\n"
              "records: 4\n"
              "longest text: 4 bytes (record 3)\n"
              "records with bytes after their terminator: 1 (first: record 2)\n"
              "records without a terminator: 1 (first: record 3)\n"
              "partial last record: 2 bytes\n");
}

}  // namespace
}  // namespace strbank::text
