/*
 * Checks the format arithmetic on byte arrays and invented file lengths, so no table file is
 * opened. A parameterized test feeds opening bytes to layout_of and compares the whole resulting
 * layout. The plain tests after it pass such layouts on to the counting and offset functions,
 * including sizes past 32 bits and a zero record length. The last ones check header bytes and the
 * limit on translated text. The tests share no state and can run in any order.
 */
#include "store/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using strbank::store::FileLayout;
using strbank::store::layout_of;

// One row of the table below: the bytes a file begins with and the layout expected from them. The
// vector may be shorter than three bytes, which stands for a file that ends there.
struct LayoutCase {
    const char* name;
    std::vector<unsigned char> first;
    bool headed;
    int record_length;
    std::int64_t header_size;
};

class LayoutOf : public ::testing::TestWithParam<LayoutCase> {};

// All three fields are compared, since a wrong header size or record length would shift every
// offset computed from the layout.
TEST_P(LayoutOf, DecidesByTheFirstTwoBytes) {
    const LayoutCase& c = GetParam();
    FileLayout l = layout_of(c.first);
    EXPECT_EQ(l.headed, c.headed);
    EXPECT_EQ(l.record_length, c.record_length);
    EXPECT_EQ(l.header_size, c.header_size);
}

// The rows cover each way the decision can go: too few bytes for a marker, a marker with no length
// byte, lengths 100, 255 and 0, and a second byte that breaks the marker. The lambda makes each
// row's name the test's suffix, so names must stay unique and use only letters and digits, or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutOf,
                         ::testing::Values(LayoutCase{.name = "Empty",
                                                      .first = {},
                                                      .headed = false,
                                                      .record_length = 161,
                                                      .header_size = 0},
                                           LayoutCase{.name = "OneByte",
                                                      .first = {0xFF},
                                                      .headed = false,
                                                      .record_length = 161,
                                                      .header_size = 0},
                                           LayoutCase{.name = "MarkerOnly",
                                                      .first = {0xFF, 0xFF},
                                                      .headed = true,
                                                      .record_length = 0,
                                                      .header_size = 3},
                                           LayoutCase{.name = "Headed100",
                                                      .first = {0xFF, 0xFF, 100},
                                                      .headed = true,
                                                      .record_length = 100,
                                                      .header_size = 3},
                                           LayoutCase{.name = "Headed255",
                                                      .first = {0xFF, 0xFF, 255},
                                                      .headed = true,
                                                      .record_length = 255,
                                                      .header_size = 3},
                                           LayoutCase{.name = "ZeroLengthByte",
                                                      .first = {0xFF, 0xFF, 0},
                                                      .headed = true,
                                                      .record_length = 0,
                                                      .header_size = 3},
                                           LayoutCase{.name = "HalfMarker",
                                                      .first = {0xFF, 0xFE, 100},
                                                      .headed = false,
                                                      .record_length = 161,
                                                      .header_size = 0},
                                           LayoutCase{.name = "Text",
                                                      .first = {'a', 'b', 'c'},
                                                      .headed = false,
                                                      .record_length = 161,
                                                      .header_size = 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Layout, CountsWholeRecordsAndTheRest) {
    // The temporary vector lives until the end of this statement, which is enough: the layout is
    // returned by value and keeps no view of the bytes.
    FileLayout plain = layout_of(std::vector<unsigned char>{'a', 'b'});
    EXPECT_EQ(strbank::store::record_count(plain, 483), 3);
    // Three records take 3 * 161 = 483 bytes, so a length of 500 leaves 17 bytes that do not make
    // a fourth.
    EXPECT_EQ(strbank::store::record_count(plain, 500), 3);
    EXPECT_EQ(strbank::store::partial_bytes(plain, 500), 17);
    FileLayout headed = layout_of(std::vector<unsigned char>{0xFF, 0xFF, 100});
    // The header is taken off first: 253 - 3 = 250 bytes, two records of 100 and 50 left over.
    EXPECT_EQ(strbank::store::record_count(headed, 3 + 250), 2);
    EXPECT_EQ(strbank::store::partial_bytes(headed, 3 + 250), 50);
    // Index 2 is the third record, at 3 + 2 * 100.
    EXPECT_EQ(strbank::store::record_offset(headed, 2), 203);
}

TEST(Layout, OffsetsAndCountsDoNotWrapAt32Bits) {
    FileLayout headed = layout_of(std::vector<unsigned char>{0xFF, 0xFF, 255});
    // The index itself fits 32 bits, 21474836, but times 255 it is 5476083180, which does not.
    std::int64_t index = std::int64_t{INT32_MAX} / 100;
    EXPECT_EQ(strbank::store::record_offset(headed, index), 3 + index * 255);
    // The file holds exactly one record more than INT32_MAX, so the count must come back whole and
    // then be turned down by count_fits_int32, whose limit is inclusive.
    std::int64_t huge = 3 + (std::int64_t{INT32_MAX} + 1) * 255;
    EXPECT_EQ(strbank::store::record_count(headed, huge), std::int64_t{INT32_MAX} + 1);
    EXPECT_FALSE(strbank::store::count_fits_int32(std::int64_t{INT32_MAX} + 1));
    EXPECT_TRUE(strbank::store::count_fits_int32(INT32_MAX));
}

// A headed file with 997 bytes of body still has no records; without the guard in record_count
// this would divide by zero.
TEST(Layout, ZeroRecordLengthCountsNothing) {
    FileLayout l = layout_of(std::vector<unsigned char>{0xFF, 0xFF, 0});
    EXPECT_EQ(strbank::store::record_count(l, 1000), 0);
}

// The built header and the constant for new tables are made separately, so both are checked for
// the length byte 100.
TEST(Layout, NewTableHeaderIsHeaded100) {
    auto h = strbank::store::headed_header(100);
    EXPECT_EQ(h.bytes[0], 0xFF);
    EXPECT_EQ(h.bytes[1], 0xFF);
    EXPECT_EQ(h.bytes[2], 100);
    EXPECT_EQ(strbank::store::new_table_header[2], 100);
}

// A translation may fill a record without a terminator only where its source
// record did: the record a translation identical to its source makes is then
// that source, and every other record keeps its terminator.
TEST(Layout, TranslationLimitIsTheWholeRecordOnlyForAnUnterminatedSource) {
    using namespace std::string_view_literals;
    using strbank::store::is_unterminated;
    using strbank::store::translation_limit;
    // The sv suffix matters: it takes the length from the literal, so embedded and trailing zero
    // bytes stay part of the record. Built from a plain char pointer, a view would stop at the
    // first zero.
    const struct {
        std::string_view record;
        bool unterminated;
        int limit;
    } cases[] = {
        {"abcd"sv, true, 4},             // the text fills the record
        {"abc\0"sv, false, 3},           // ends in its terminator
        {"ab\0d"sv, false, 3},           // bytes after the terminator
        {"\0\0\0\0"sv, false, 3},        // blank
        {"x"sv, true, 1},                // the shortest record, filled
        {"\0"sv, false, 0},              // the shortest record, blank
        {std::string_view(), false, 0},  // a record length of 0 holds nothing
    };
    for (const auto& c : cases) {
        // Names the failing record in the output; as a std::string its zero bytes are printed too.
        SCOPED_TRACE(testing::PrintToString(std::string(c.record)));
        EXPECT_EQ(is_unterminated(c.record), c.unterminated);
        // The flag comes from is_unterminated, not from the row, so the two functions are tested
        // as a pair.
        EXPECT_EQ(translation_limit(static_cast<int>(c.record.size()), is_unterminated(c.record)),
                  c.limit);
    }
    static_assert(translation_limit(255, true) == 255 && translation_limit(255, false) == 254);
    // The length is checked as well as the flag: even a true flag gives no room in a record of
    // length 0.
    static_assert(translation_limit(0, true) == 0);
}

}  // namespace
