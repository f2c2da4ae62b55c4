// refresh: puts the limits of each record back into a PO file after
// gettext's tools, which drop the flag max-length they do not know (and a
// merge with an older template may state old limits). The PO is rewritten
// whole, through the one replacement, with nothing else changed; a file in
// UTF-16 behind a byte-order mark (what PowerShell 5's > leaves) is read as
// import --po reads it and written in UTF-8, which its own header names
// and gettext's tools read, and the user is told.
#include <optional>
#include <string>
#include <vector>

#include "po/po.h"
#include "po/po_limits.h"
#include "store/layout.h"
#include "text/commands.h"
#include "text/notes.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/system_io.h"
#include "utf8/utf8.h"

namespace strbank::text {

int cmd_refresh(const Invocation& in) {
    const std::string& table = in.operands[0];
    const std::string& po_file = in.operands[1];
    const std::string name = po_file == "-" ? "standard input" : po_file;
    const std::string output = in.line.value("output").value_or(po_file);
    const bool to_stdout = output == "-";
    if (!to_stdout && same_file(output, table))
        throw Failure(output + ": is the table itself; not written");

    const std::string written = to_stdout ? "standard output" : output;
    std::string bytes = read_input(po_file);
    const bool utf16 = utf8::byte_order_mark(bytes).encoding != utf8::Encoding::utf8;
    const std::string text = decoded_text(std::move(bytes), name, written);
    const po::File file = po::read(text);
    if (!file.problems.empty()) {
        for (const auto& p : file.problems)
            say_at(name, static_cast<std::size_t>(p.line), 0, p.message);
        say_not_changed(written, file.problems.size(), name);
        return 1;
    }
    const TableContents source = snapshot(table);
    const PoTarget target = po_target(in, source);
    const Notes notes = read_notes(in, table, source.record_count());
    // A width narrower than the record is the limit: never the record's over it.
    std::vector<std::size_t> limits;
    std::vector<std::string_view> note_texts;
    limits.reserve(static_cast<std::size_t>(source.record_count()));
    note_texts.reserve(static_cast<std::size_t>(source.record_count()));
    for (std::int64_t i = 0; i < source.record_count(); ++i) {
        limits.push_back(notes.limit_of(i, target.limit_of(source, i), target.page));
        const Note* note = notes.of(i);
        note_texts.push_back(note ? std::string_view(note->text) : std::string_view());
    }
    const po::Refreshed refreshed = po::refresh(text, file,
                                                {.limits = limits,
                                                 .code_page = target.name(),
                                                 .max_length = target.max_length(),
                                                 .notes = note_texts});
    for (const auto& [line, number] : refreshed.beyond)
        say_at(name, static_cast<std::size_t>(line), 0,
               "record " + std::to_string(number) + " is not in " + table + ", which has " +
                   std::to_string(source.record_count()) + " records; left as it is");
    if (to_stdout)
        write_stdout(refreshed.text);
    else if (refreshed.text != text || output != po_file || utf16)
        write_file_whole(output, refreshed.text);
    if (utf16)
        say(written + ": written in UTF-8; " + name +
            " was UTF-16 (by its byte-order mark), which gettext's tools do not read");
    return 0;
}

}  // namespace strbank::text
