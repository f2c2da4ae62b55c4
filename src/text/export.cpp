// export: the table as text, or with --po as a PO template for translators,
// on standard output or into a file made whole.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "po/po.h"
#include "store/layout.h"
#include "text/commands.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/system_io.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

bool has_bytes_after_terminator(std::string_view record) {
    const std::size_t end = record.find('\0');
    return end != std::string_view::npos &&
           record.find_first_not_of('\0', end) != std::string_view::npos;
}

std::string hex_byte(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

void write_output(const std::optional<std::string>& output, const std::string& text) {
    if (output && *output != "-")
        write_file_whole(*output, text);
    else
        write_stdout(text);
}

// A record whose text the template cannot carry is left out and named.
int export_po(const std::string& table, const std::optional<std::string>& output,
              const CodePage* code_page) {
    const CodePage& page = po_code_page(code_page);
    const TableContents contents = snapshot(table);
    // Each entry goes into the template as soon as its text is converted: no
    // list of entries or texts beside the table and the template. The room
    // is reserved generously, as pages never written cost no memory and
    // growing would copy the template.
    std::string out;
    out.reserve(4096 + contents.records.size() * 2 +
                static_cast<std::size_t>(contents.record_count()) * (table.size() + 96));
    po::TemplateWriter writer(
        {.table = table,
         .limit = static_cast<std::size_t>(store::text_capacity(contents.record_length)),
         .code_page = page.name()},
        out);
    for (std::int64_t i = 0; i < contents.record_count(); ++i) {
        const std::string_view record = record_at(contents, i);
        const std::string_view bytes = text_of(record);
        if (bytes.empty())
            continue;
        // Built only for a message: most records have none.
        const auto where = [&] { return table + ": record " + std::to_string(i + 1); };
        if (has_bytes_after_terminator(record))
            say(where() + " has bytes after its terminator, which the PO file does not carry");
        // ASCII is its own UTF-8: only the other texts are converted.
        std::optional<codepage::CodePage::Result> converted;
        if (!utf8::is_ascii(bytes)) {
            converted = page.to_utf8(bytes);
            if (converted->unfit) {
                say(where() + " holds the byte " +
                    hex_byte(static_cast<unsigned char>(bytes[*converted->unfit])) + ", which " +
                    page.name() + " has no character for; left out");
                continue;
            }
        }
        const std::string_view text = converted ? std::string_view(converted->text) : bytes;
        if (!po::po_can_hold(text)) {
            say(where() +
                " holds the control character 0x04, which a PO file cannot hold; left out");
            continue;
        }
        writer.add({static_cast<long>(i + 1), text,
                    static_cast<std::size_t>(store::translation_limit(
                        contents.record_length, store::is_unterminated(record)))});
    }
    if (!contents.partial.empty())
        say(table + ": the partial last record is not carried");
    write_output(output, out);
    return 0;
}

}  // namespace

int cmd_export(const Invocation& in) {
    const std::string& table = in.operands[0];
    const auto output = in.line.value("output");
    const bool to_stdout = !output || *output == "-";
    // As cat refuses an input that is its output: the text would be
    // appended to the very table it shows.
    if (to_stdout && stdout_is(table))
        throw Failure("standard output: is the table " + table + " itself; not written");
    // The same for -o, in every form: a PO template written over the table
    // could not rebuild it. equivalent() sees through links, soft and hard.
    std::error_code ec;
    if (!to_stdout && std::filesystem::equivalent(seam_path(*output), seam_path(table), ec))
        throw Failure(*output + ": is the table itself; not written");
    // Only a missing name is known not to be the table.
    if (!to_stdout && ec && ec != std::errc::no_such_file_or_directory &&
        ec != std::errc::not_a_directory)
        throw Failure(*output + ": " + ec.message());
    if (in.line.has("po"))
        return export_po(table, output, in.settings.page());
    write_output(output, export_text(snapshot(table), in.settings.page()));
    return 0;
}

}  // namespace strbank::text
