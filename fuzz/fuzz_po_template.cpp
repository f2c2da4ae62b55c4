// Fuzzes export --po --template against import --po, through strbank-text's
// own entry point in this process: for any source table and any translated
// table (any shapes, code pages, texts), the PO file written reads back
// without a problem, and import --po of it with the translated table's shape
// rebuilds every record it carries a translation for byte for byte (its
// text, then zeros). The import may refuse only for a reason the export
// could not remove: an untranslated source text too long for the new shape,
// or a file with no entry at all.
//
// The first bytes choose: [0] the source's record length (0: plain), [1]
// the translated table's, [2] the code pages and --keep-identical, [3]
// where the rest is split between the two tables' records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "po/po_reader.h"
#include "support/no_wait_os.h"
#include "support/property.h"
#include "support/scratch_dir.h"
#include "support/tables.h"
#include "support/temp_dir.h"
#include "support/text_in_process.h"

namespace {

using strbank::test::check;
using strbank::test::run_text_in_process;

struct Shape {
    bool plain = false;
    std::size_t length = 0;
    std::size_t header = 0;
};

Shape shape_of(unsigned char b) {
    return b == 0 ? Shape{true, 161, 0} : Shape{false, b, 3};
}

// A table file of shape from data: whole records, then a partial one. A
// plain table must not begin as a headed one would, and no table written
// from these may either.
std::string table_file(const Shape& shape, std::string data) {
    if (data.size() >= 2 && data[0] == '\xff' && data[1] == '\xff')
        data[0] = '\xfe';
    return (shape.plain ? std::string() : strbank::test::header(shape.length)) + data;
}

std::string_view record_of(std::string_view file, const Shape& shape, std::size_t index) {
    return file.substr(shape.header + index * shape.length, shape.length);
}

std::size_t records_in(std::string_view file, const Shape& shape) {
    return (file.size() - shape.header) / shape.length;
}

std::string_view text_of(std::string_view record) {
    return record.substr(0, record.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static strbank::test::NoWaitOs fast;
    strbank::os::install(&fast);
    strbank::test::scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    static const char* const pages[] = {"CP437", "CP850", "CP866", "CP1252"};
    const Shape source_shape = shape_of(data[0]), shape = shape_of(data[1]);
    const char* page = pages[data[2] & 3];
    const char* target = pages[(data[2] >> 2) & 3];
    const bool keep_identical = (data[2] & 0x10) != 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::size_t split = rest.size() * data[3] / 255;
    const std::string source = table_file(source_shape, std::string(rest.substr(0, split)));
    const std::string translated = table_file(shape, std::string(rest.substr(split)));
    strbank::test::write_file("src.tbl", source);
    strbank::test::write_file("tr.tbl", translated);

    std::vector<std::string> args = {
        "export",  "--po",   "--code-page", page,  "--target-code-page", target, "--template",
        "src.tbl", "tr.tbl", "-o",          "t.po"};
    if (keep_identical)
        args.push_back("--keep-identical");
    check(run_text_in_process(args) == 0, "export --po --template failed");
    const auto po = strbank::po::read(strbank::test::read_file("t.po"));
    check(po.problems.empty() && !po.foreign_charset, "the PO file written does not read back");

    std::map<long, std::string> translations;  // by record number
    for (const auto& e : po.entries)
        if (!e.msgstr.front().value.empty())
            translations[std::stol(std::string(e.context->value))] = e.msgstr.front().value;
    const std::size_t count = records_in(source, source_shape);
    const std::size_t translated_count = records_in(translated, shape);
    for (const auto& [number, text] : translations)
        check(number >= 1 && static_cast<std::size_t>(number) <= count &&
                  static_cast<std::size_t>(number) <= translated_count,
              "a translation for a record one of the tables lacks");

    // What the import may refuse for.
    bool may_refuse = po.entries.empty();
    if (shape.length != source_shape.length)
        for (std::size_t i = 0; i < count; ++i)
            may_refuse =
                may_refuse || (!translations.contains(static_cast<long>(i + 1)) &&
                               text_of(record_of(source, source_shape, i)).size() >= shape.length);

    args = {"import",
            "--po",
            "--code-page",
            page,
            "--target-code-page",
            target,
            "--layout",
            shape.plain ? "plain" : "headed",
            "--record-length",
            std::to_string(shape.length),
            "--template",
            "src.tbl",
            "built.tbl",
            "t.po"};
    const int status = run_text_in_process(args);
    if (status != 0) {
        check(may_refuse, "import --po refused the PO file export --po --template wrote");
        strbank::test::empty_scratch_dir();
        return 0;
    }
    check(!po.entries.empty(), "import --po took a file without entries");
    const std::string built = strbank::test::read_file("built.tbl");
    check(built.substr(0, shape.header) == translated.substr(0, shape.header),
          "the table built has another header");
    check(records_in(built, shape) == count, "the table built has another record count");
    for (const auto& [number, text] : translations) {
        const auto index = static_cast<std::size_t>(number - 1);
        const std::string expected = strbank::test::record(
            shape.length, std::string(text_of(record_of(translated, shape, index))));
        check(record_of(built, shape, index) == expected,
              "a translated record did not come back byte for byte");
    }
    strbank::test::empty_scratch_dir();
    return 0;
}
