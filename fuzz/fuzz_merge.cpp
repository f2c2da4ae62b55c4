// strbank-text's record-by-record merge. From the input, tables X, BASE and
// Y (each of any layout and record length a file can hold):
// - merging X with itself over any base gives X, without conflicts;
// - merging BASE, BASE and X gives X, without conflicts;
// - merging BASE, X and Y gives a table that can be written, whatever it
//   lists as conflicts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "store/layout.h"
#include "support/property.h"
#include "table/table_file.h"
#include "text/merge_rules.h"

namespace {

using strbank::Layout;
using strbank::TableContents;
using strbank::text::merge_tables;

using strbank::test::check;

// A table from a shape byte and its bytes; false where no file holds it (a
// plain table that begins as a headed one).
bool build(unsigned char shape, std::string_view data, TableContents& c) {
    c.layout = shape & 1 ? Layout::plain : Layout::headed;
    c.record_length =
        c.layout == Layout::plain ? strbank::store::plain_record_length : (shape >> 1) + 1;
    const auto length = static_cast<std::size_t>(c.record_length);
    const std::size_t whole = data.size() / length * length;
    c.records = std::string(data.substr(0, whole));
    c.partial = std::string(data.substr(whole));
    return !(c.layout == Layout::plain && strbank::store::begins_as_headed(data));
}

bool writable(const TableContents& c) {
    const bool headed = c.layout == Layout::headed;
    if (!strbank::store::valid_record_length(headed, c.record_length))
        return false;
    const auto length = static_cast<std::size_t>(c.record_length);
    if (c.records.size() % length != 0 || c.partial.size() >= length)
        return false;
    return headed ||
           !strbank::store::begins_as_headed(c.records.substr(0, 2) + c.partial.substr(0, 2));
}

// The input: three shape bytes, two split points (as fractions of what
// follows), then the bytes of X, BASE and Y.
bool split(std::string_view input, TableContents& x, TableContents& base, TableContents& y) {
    if (input.size() < 5)
        return false;
    const auto* s = reinterpret_cast<const unsigned char*>(input.data());
    const std::string_view rest = input.substr(5);
    const std::size_t first = rest.size() * s[3] / 255;
    const std::size_t second = first + (rest.size() - first) * s[4] / 255;
    return build(s[0], rest.substr(0, first), x) &&
           build(s[1], rest.substr(first, second - first), base) &&
           build(s[2], rest.substr(second), y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TableContents x, base, y;
    if (!split(std::string_view(reinterpret_cast<const char*>(data), size), x, base, y))
        return 0;
    const auto itself = merge_tables(base, x, x);
    check(itself.conflicts.empty(), "merging a table with itself conflicts");
    check(itself.merged == x, "merging a table with itself changes it");
    const auto theirs = merge_tables(base, base, x);
    check(theirs.conflicts.empty(), "taking the only changed side conflicts");
    check(theirs.merged == x, "taking the only changed side does not give it");
    const auto any = merge_tables(base, x, y);
    check(writable(any.merged), "a merge that cannot be written");
    for (const auto& c : any.conflicts)
        check(c.record >= 0 && !c.why.empty(), "a conflict without its place or reason");
    return 0;
}
