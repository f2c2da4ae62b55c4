// Fuzzes the PO reader: any input is read or refused with its lines, never a
// crash; every problem names a line of the input; and the texts of every
// entry read, written again as a template, read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "po/po_reader.h"
#include "po/po_string.h"
#include "po/po_writer.h"
#include "utf8/utf8.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_po: %s\n", what);
    std::abort();
}

int lines_of(std::string_view text) {
    int lines = 1;
    for (const char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto file = strbank::po::read(text);
    const int lines = lines_of(text);
    for (const auto& p : file.problems)
        if (p.line < 1 || p.line > lines || p.message.empty())
            fail("a problem without a line of the input");

    std::vector<strbank::po::TemplateEntry> entries;
    long number = 0;
    for (const auto& e : file.entries) {
        if (e.line < 1 || e.line > lines)
            fail("an entry outside the input");
        if (!e.msgid.value.empty() && strbank::po::po_can_hold(e.msgid.value) &&
            strbank::utf8::invalid_at(e.msgid.value) == std::string_view::npos)
            entries.push_back({++number, e.msgid.value});
    }
    const auto again = strbank::po::read(
        strbank::po::write_template({.table = "t.tbl", .limit = 9, .code_page = "CP437"}, entries));
    if (!again.problems.empty() || again.entries.size() != entries.size())
        fail("a written template does not read back");
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (again.entries[i].msgid.value != entries[i].text)
            fail("a text changed on its way through a template");
    return 0;
}
