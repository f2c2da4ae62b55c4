// pseudo: a PO file whose every translation is its source stretched to the
// record's limit in the target code page (text/pseudo_text.h), so that a
// table imported from it shows, before any translator starts, whether the
// program displays a full record. The limits and notes are export --po's.
#include <optional>
#include <string>
#include <vector>

#include "po/po.h"
#include "store/layout.h"
#include "text/commands.h"
#include "text/notes.h"
#include "text/pseudo_text.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/system_io.h"

namespace strbank::text {

int cmd_pseudo(const Invocation& in) {
    const std::string& table = in.operands[0];
    const auto output = in.line.value("output");
    const bool to_stdout = !output || *output == "-";
    if (to_stdout && stdout_is(table))
        throw Failure("standard output: is the table " + table + " itself; not written");
    if (!to_stdout && same_file(*output, table))
        throw Failure(*output + ": is the table itself; not written");

    const CodePage& page = po_code_page(in.settings.page());
    const TableBytes bytes_read = snapshot_bytes(table);
    const TableView contents = bytes_read.view();
    const auto length = static_cast<std::size_t>(contents.record_length);
    const std::int64_t count =
        length == 0 ? 0 : static_cast<std::int64_t>(contents.records.size() / length);
    const PoTarget target = po_target(in, contents.record_length);
    const Notes notes = read_notes(in, table, count);
    const Stretcher stretcher(target.page);

    std::string out;
    out.reserve(4096 + static_cast<std::size_t>(count) * (table.size() + 96 + 3 * length));
    po::TemplateWriter writer(po_header(in, table, target), out);
    std::string held, stretched;
    std::vector<long> no_room;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string_view record =
            contents.records.substr(static_cast<std::size_t>(i) * length, length);
        const auto text = po_source_text(table, i, record, page, held);
        if (!text)
            continue;
        const std::size_t limit =
            notes.limit_of(i, target.limit_of(record, contents.record_length), target.page);
        const Note* note = notes.of(i);
        po::TemplateEntry entry{.number = static_cast<long>(i + 1),
                                .text = *text,
                                .limit = limit,
                                .note = note ? std::string_view(note->text) : std::string_view()};
        if (stretcher.stretch(*text, limit, notes.characters_of(i, target.page), stretched))
            entry.translation = stretched;
        else
            no_room.push_back(entry.number);
        writer.add(entry);
    }
    for (const long number : no_room)
        say(table + ": record " + std::to_string(number) +
            " has no room for the markers of a pseudo-translation; left untranslated");
    if (!contents.partial.empty())
        say(table + ": the partial last record is not carried");
    if (to_stdout)
        write_stdout(out);
    else
        write_file_whole(*output, out);
    return 0;
}

}  // namespace strbank::text
