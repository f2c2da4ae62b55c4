// strbank-text's reader. Two properties, chosen by the first byte:
// - any text either imports or is refused with its problems listed; an
//   accepted text gives a well-formed table that exports and reads back to
//   the same bytes, and a refused import leaves the table file untouched;
// - the export of any table built from the input reads back byte for byte,
//   with and without a code page (CP437, or UTF-8 with its escapes).
// Both also under each of the sample character maps, the table read back
// against itself, as import reads a text against the table it replaces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <vector>

#include "store/layout.h"
#include "support/char_maps.h"
#include "support/no_wait_os.h"
#include "support/property.h"
#include "support/scratch_dir.h"
#include "support/temp_dir.h"
#include "table/table_file.h"
#include "text/text_format.h"

namespace {

using strbank::Layout;
using strbank::TableContents;
using namespace strbank::text;

using strbank::test::check;

const CodePage& cp437() {
    static const CodePage page = *CodePage::find("CP437");
    return page;
}

const CodePage& utf8() {
    static const CodePage page = *CodePage::find("UTF-8");
    return page;
}

// The sample maps, read once.
const std::vector<CharMap>& maps() {
    static const std::vector<CharMap> all = [] {
        std::vector<CharMap> out;
        for (const auto& sample : strbank::test::sample_maps()) {
            auto read = CharMap::read(sample.name, sample.file);
            check(read.map.has_value(), "a sample map is refused");
            out.push_back(std::move(*read.map));
        }
        return out;
    }();
    return all;
}

TableView view_of(const TableContents& c) {
    return {c.layout, c.record_length, c.records, c.partial};
}

void text_imports_or_is_refused(std::string_view text, const CodePage* page,
                                const CharMap* map = nullptr) {
    ImportSettings settings;
    settings.code_page = page;
    settings.char_map = map;
    const ParsedText parsed = parse_text(text, settings);
    if (!parsed.problems.empty()) {
        for (const auto& p : parsed.problems)
            check(p.line >= 1 && !p.message.empty(), "a problem without its line");
        // Through the program's path: the table on disk is not touched.
        static const std::string before = std::string(
            "\xff\xff\x04"
            "abc\0",
            7);
        strbank::test::write_file("t.tbl", before);
        auto file = strbank::TableFile::open("t.tbl", strbank::Access::write, true);
        file.close();
        check(strbank::test::read_file("t.tbl") == before, "a refused import changed the table");
        return;
    }
    const TableContents& c = parsed.contents;
    check(c.record_length >= 0 && c.record_length <= 255, "record length out of range");
    if (c.record_length > 0) {
        check(c.records.size() % static_cast<std::size_t>(c.record_length) == 0,
              "a partial record among the records");
        check(c.record_count() <= strbank::store::max_records, "more records than numbers");
        check(c.partial.size() < static_cast<std::size_t>(c.record_length),
              "a partial record as long as a record");
    }
    if (map)
        settings.was = view_of(c);
    const ParsedText again =
        parse_text(map ? export_text(c, *map) : export_text(c, settings.code_page), settings);
    check(again.problems.empty(), "an export of an accepted text is refused");
    check(again.contents == c, "an accepted text does not read back the same");
}

void table_round_trips(std::string_view data, const CharMap* map = nullptr) {
    TableContents c;
    if (data.empty())
        return;
    const auto shape = static_cast<unsigned char>(data[0]);
    data.remove_prefix(1);
    c.layout = shape & 1 ? Layout::plain : Layout::headed;
    c.record_length = c.layout == Layout::plain ? 161 : (shape >> 1) + 1;
    const auto length = static_cast<std::size_t>(c.record_length);
    const std::size_t whole = data.size() / length * length;
    c.records = std::string(data.substr(0, whole));
    c.partial = std::string(data.substr(whole));
    // No file holds such a table: its first two bytes would make it headed.
    if (c.layout == Layout::plain && data.substr(0, 2) == "\xff\xff")
        return;
    if (map) {
        ImportSettings settings;
        settings.char_map = map;
        settings.was = view_of(c);
        const ParsedText back = parse_text(export_text(c, *map), settings);
        check(back.problems.empty(), "an export under a map is refused");
        check(back.contents == c, "an export under a map does not read back the same");
        return;
    }
    for (const CodePage* page : {static_cast<const CodePage*>(nullptr), &cp437(), &utf8()}) {
        ImportSettings settings;
        const ParsedText back = parse_text(export_text(c, page), settings);
        check(back.problems.empty(), "an export is refused");
        check(back.contents == c, "an export does not read back the same");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static strbank::test::NoWaitOs fast;
    strbank::os::install(&fast);
    strbank::test::scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            text_imports_or_is_refused(input, nullptr);
            break;
        case 1:
            text_imports_or_is_refused(input, data[0] / 4 % 2 ? &utf8() : &cp437());
            break;
        case 2: {
            const CharMap& map = maps()[data[0] / 8 % maps().size()];
            if (data[0] / 4 % 2)
                text_imports_or_is_refused(input, nullptr, &map);
            else
                table_round_trips(input, &map);
            break;
        }
        default:
            table_round_trips(input);
            break;
    }
    strbank::test::empty_scratch_dir();
    return 0;
}
