// Fuzzes the PO reader: any input is read or refused with its lines, never a
// crash; every problem names a line of the input; and the texts of every
// entry read, written again as a template, read back unchanged; refresh
// keeps every entry of a file that reads, and is done after once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "po/po_limits.h"
#include "po/po_reader.h"
#include "po/po_string.h"
#include "po/po_writer.h"
#include "support/property.h"
#include "utf8/utf8.h"

namespace {

using strbank::test::fail;

// Counting starts at 1, so an empty input has one line and "a\n" has two: a problem found at the
// very end still has a line to name.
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

    // Read over its own text, the file holds the same as read from a copy.
    const auto in_place =
        strbank::po::read_in_place(std::string(text), [](char* data, std::size_t size) {
            // A view still pointing into the source text would now see quotes, which the
            // comparisons below can tell from the copy's values.
            for (std::size_t i = 0; i < size; ++i) data[i] = '"';  // nothing may read it again
        });
    // The counts are compared first because the loops below use one index for both lists.
    if (in_place.problems.size() != file.problems.size() ||
        in_place.entries.size() != file.entries.size() || in_place.charset != file.charset)
        fail("read in place, the file reads otherwise");
    for (std::size_t i = 0; i < file.problems.size(); ++i)
        if (in_place.problems[i].line != file.problems[i].line ||
            in_place.problems[i].message != file.problems[i].message)
            fail("read in place, a problem differs");
    // line_at is asked for every offset including the one past the last byte, so a value of three
    // bytes is checked at 0 to 3 and an empty one at 0.
    const auto same_text = [](const strbank::po::Text& a, const strbank::po::Text& b) {
        if (a.value != b.value || a.line != b.line)
            return false;
        for (std::size_t at = 0; at <= a.value.size(); ++at)
            if (a.line_at(at) != b.line_at(at))
                return false;
        return true;
    };
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const auto &a = in_place.entries[i], &b = file.entries[i];
        // The order of the tests matters: has_value must agree before either context is
        // dereferenced, and the msgstr counts must agree before the loop below indexes both.
        bool same = a.line == b.line && a.fuzzy == b.fuzzy && a.obsolete == b.obsolete &&
                    a.plural == b.plural && a.max_length == b.max_length &&
                    a.context.has_value() == b.context.has_value() &&
                    (!a.context || same_text(*a.context, *b.context)) &&
                    same_text(a.msgid, b.msgid) && a.msgstr.size() == b.msgstr.size();
        for (std::size_t k = 0; same && k < a.msgstr.size(); ++k)
            same = same_text(a.msgstr[k], b.msgstr[k]);
        if (!same)
            fail("read in place, an entry differs");
    }

    std::vector<strbank::po::TemplateEntry> entries;
    // Only entries that are kept take a number, so the template's records run from 1 without gaps.
    long number = 0;
    for (const auto& e : file.entries) {
        if (e.line < 1 || e.line > lines)
            fail("an entry outside the input");
        // In a PO file an empty msgid marks the header, so it cannot stand for a record's text.
        // Texts that PO cannot hold or that are not valid UTF-8 are left out too, and the exact
        // comparison below covers the rest.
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

    // refresh of a file that reads: it reads again with the same entries,
    // each record's given its flag, and a second refresh changes nothing.
    if (!file.problems.empty())
        return 0;
    // Twelve records with a limit of 9 each; braces would make a vector of the two values 12 and
    // 9. The checks below repeat both numbers and must change with them.
    const std::vector<std::size_t> limits(12, 9);
    const strbank::po::Limits target{.limits = limits, .code_page = "CP437", .max_length = true};
    const std::string refreshed = strbank::po::refresh(text, file, target).text;
    const auto back = strbank::po::read(refreshed);
    if (!back.problems.empty() || back.entries.size() != file.entries.size())
        fail("a refreshed file does not read back");
    // Entries are paired by position, so refresh must keep their order as well as their count.
    // max_length is not compared with the old value, since refresh may set it.
    for (std::size_t i = 0; i < back.entries.size(); ++i) {
        const auto &was = file.entries[i], &now = back.entries[i];
        if (now.msgid.value != was.msgid.value || now.msgstr.size() != was.msgstr.size() ||
            now.fuzzy != was.fuzzy || now.obsolete != was.obsolete ||
            now.context.has_value() != was.context.has_value() ||
            (now.context && now.context->value != was.context->value))
            fail("refresh changed an entry");
        // True for a live entry whose context is a plain number from 1 to 12: "7" and "12" count,
        // "07", "13" and "x" do not. The length and digit tests come before std::stoi, which
        // throws on text that is no number.
        const bool record =
            !now.obsolete && now.context && now.context->value.size() <= 2 &&
            !now.context->value.empty() && now.context->value[0] != '0' &&
            now.context->value.find_first_not_of("0123456789") == std::string::npos &&
            std::stoi(std::string(now.context->value)) <= 12;
        if (record && now.max_length != std::optional<std::size_t>(9))
            fail("an entry of a record lacks its flag");
        for (std::size_t k = 0; k < now.msgstr.size(); ++k)
            if (now.msgstr[k].value != was.msgstr[k].value)
                fail("refresh changed a translation");
    }
    // back was read from refreshed, so the text and the entries passed here belong together, as
    // they did in the first call.
    if (strbank::po::refresh(refreshed, back, target).text != refreshed)
        fail("a second refresh changed the file");
    return 0;
}
