// export: the table as text, or with --po as a PO template for translators,
// on standard output or into a file made whole; a text file records the
// table it was made from in its base line.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "po/po.h"
#include "store/layout.h"
#include "text/commands.h"
#include "text/notes.h"
#include "text/output_file.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/stale.h"
#include "text/system_io.h"
#include "text/text_format.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

// POT-Creation-Date: now, or SOURCE_DATE_EPOCH's time for a reproducible build.
std::string creation_date() {
    using namespace std::chrono;
    auto now = floor<seconds>(system_clock::now());
    if (const char* epoch = environment("SOURCE_DATE_EPOCH")) {
        const std::string_view digits(epoch);
        long long n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && n >= 0)
            now = sys_seconds(seconds(n));
    }
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d+0000", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
    return text;
}

bool has_bytes_after_terminator(std::string_view record) {
    const std::size_t end = record.find('\0');
    return end != std::string_view::npos &&
           record.find_first_not_of('\0', end) != std::string_view::npos;
}

void write_output(const std::optional<std::string>& output, const std::string& text) {
    if (output && *output != "-")
        write_file_whole(*output, text);
    else
        write_stdout(text);
}

// gettext's tools want a msgid and its msgstr to agree on a line break at
// their start and at their end.
bool same_line_ends(std::string_view a, std::string_view b) {
    return a.starts_with('\n') == b.starts_with('\n') && a.ends_with('\n') == b.ends_with('\n');
}

void write_po(const Invocation& in, const std::optional<std::string>& output,
              const std::string& source, const PoTarget& target,
              std::vector<po::TemplateEntry>& entries, const std::vector<std::string>& texts,
              const std::vector<std::string>& translations) {
    // The views are taken once the vectors have stopped growing.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        entries[k].text = texts[k];
        if (!translations.empty())
            entries[k].translation = translations[k];
    }
    write_output(output, po::write_template(po_header(in, source, target), entries));
}

// A record whose text the template cannot carry is left out and named.
int export_po(const Invocation& in, const std::string& table,
              const std::optional<std::string>& output) {
    const CodePage& page = po_code_page(in.settings.page());
    const CharMap* map = in.settings.map();
    // Read into memory of its own, not zero-filled first: the template is
    // most of the work, and a page touched twice costs more than the escape.
    const TableBytes bytes_read = snapshot_bytes_or_input(table);
    const TableView contents = bytes_read.view();
    const auto length = static_cast<std::size_t>(contents.record_length);
    const std::int64_t count =
        length == 0 ? 0 : static_cast<std::int64_t>(contents.records.size() / length);
    const PoTarget target = po_target(in, contents.record_length);
    const Notes notes = read_notes(in, table, count);
    // Each entry goes into the template as soon as its text is converted: no
    // list of entries or texts beside the table and the template. The room
    // is reserved generously, as pages never written cost no memory and
    // growing would copy the template.
    std::string out;
    out.reserve(4096 + contents.records.size() * 2 +
                static_cast<std::size_t>(count) * (table.size() + 96));
    po::TemplateWriter writer(po_header(in, table, target), out);
    std::string held;  // a converted text, until the writer has taken it
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string_view record =
            contents.records.substr(static_cast<std::size_t>(i) * length, length);
        const auto text = map ? po_source_text(table, i, record, *map, held)
                              : po_source_text(table, i, record, page, held);
        if (!text)
            continue;
        const Note* note = notes.of(i);
        writer.add({.number = static_cast<long>(i + 1),
                    .text = *text,
                    .limit = notes.limit_of(i, target.limit_of(record, contents.record_length),
                                            target.page),
                    .note = note ? std::string_view(note->text) : std::string_view()});
    }
    if (!contents.partial.empty())
        say(table + ": the partial last record is not carried");
    write_output(output, out);
    return 0;
}

// A PO file of a table translated before there was one: msgid from the
// source, msgstr from the translated table, record by record, with the
// translated table's limits, so that import --po in its shape rebuilds it.
int export_po_translated(const Invocation& in, const std::string& source_table,
                         const std::string& translated_table,
                         const std::optional<std::string>& output) {
    const CodePage& page = po_code_page(in.settings.page());
    const TableContents source = snapshot(source_table);
    const TableContents translated = snapshot_or_input(translated_table);
    // The limits are the translated table's: its record length, in the
    // code page of its translations.
    PoTarget target = po_target(in, source);
    target.record_length = translated.record_length;
    const bool keep_identical = in.line.has("keep-identical");
    const std::int64_t count = source.record_count();
    const std::int64_t translated_count = translated.record_count();
    const Notes notes = read_notes(in, source_table, count);
    std::vector<std::string> texts, translations;
    std::vector<po::TemplateEntry> entries;
    std::string held;
    texts.reserve(static_cast<std::size_t>(count));
    translations.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string_view record = record_at(source, i);
        const auto text = po_source_text(source_table, i, record, page, held);
        if (!text)
            continue;
        // The limit import --po applies to a table of the translated one's
        // shape.
        const std::size_t limit = notes.limit_of(i, target.limit_of(source, i), target.page);
        std::string translation;
        if (i < translated_count) {
            const std::string_view t_record = record_at(translated, i);
            const std::string_view bytes = text_of(t_record);
            const std::string where = translated_table + ": record " + std::to_string(i + 1);
            if (has_bytes_after_terminator(t_record))
                say(where + " has bytes after its terminator, which the PO file does not carry");
            auto converted = target.page.to_utf8(bytes);
            if (bytes.empty()) {
                // Blank: untranslated, which import --po makes the source text.
            } else if (converted.unfit) {
                say(where + " holds the byte " +
                    hex_byte(static_cast<unsigned char>(bytes[*converted.unfit])) + ", which " +
                    target.page.name() + " has no character for; left untranslated");
            } else if (!po::po_can_hold(converted.text)) {
                say(where +
                    " holds the control character 0x04, which a PO file cannot hold; left "
                    "untranslated");
            } else if (bytes.size() > limit) {
                say(where + " is " + std::to_string(bytes.size()) +
                    " bytes, more than the limit of " + std::to_string(limit) +
                    " a translation of it has; left untranslated");
            } else if (!same_line_ends(*text, converted.text)) {
                say(where +
                    " begins or ends with a line break where its source does not, or the other "
                    "way round, which msgfmt --check refuses; left untranslated");
            } else if (converted.text != *text || keep_identical) {
                translation = std::move(converted.text);
            }
        }
        texts.emplace_back(*text);
        translations.push_back(std::move(translation));
        const Note* note = notes.of(i);
        entries.push_back({.number = static_cast<long>(i + 1),
                           .text = {},
                           .limit = limit,
                           .note = note ? std::string_view(note->text) : std::string_view()});
    }
    if (translated_count > count) {
        // Not carried: a PO entry names a record of the source.
        std::string run = translated_table + ": ";
        run += records_named(static_cast<long>(count + 1), static_cast<long>(translated_count));
        run += translated_count == count + 1 ? " has" : " have";
        run += " no record in " + source_table + " and ";
        run += translated_count == count + 1 ? "is" : "are";
        run += " not carried";
        say(run);
    }
    if (!source.partial.empty())
        say(source_table + ": the partial last record is not carried");
    if (!translated.partial.empty())
        say(translated_table + ": the partial last record is not carried");
    write_po(in, output, source_table, target, entries, texts, translations);
    return 0;
}

}  // namespace

std::optional<std::string_view> po_source_text(const std::string& table, std::int64_t i,
                                               std::string_view record, const CodePage& page,
                                               std::string& held) {
    const std::string_view bytes = text_of(record);
    if (bytes.empty())
        return std::nullopt;
    // Built only for a message: most records have none.
    const auto where = [&] { return table + ": record " + std::to_string(i + 1); };
    if (has_bytes_after_terminator(record))
        say(where() + " has bytes after its terminator, which the PO file does not carry");
    std::string_view text = bytes;
    // ASCII is its own UTF-8: only the other texts are converted.
    if (!utf8::is_ascii(bytes)) {
        auto converted = page.to_utf8(bytes);
        if (converted.unfit) {
            say(where() + " holds the byte " +
                hex_byte(static_cast<unsigned char>(bytes[*converted.unfit])) + ", which " +
                page.name() + " has no character for; left out");
            return std::nullopt;
        }
        held = std::move(converted.text);
        text = held;
    }
    if (!po::po_can_hold(text)) {
        say(where() + " holds the control character 0x04, which a PO file cannot hold; left out");
        return std::nullopt;
    }
    return text;
}

std::optional<std::string_view> po_source_text(const std::string& table, std::int64_t i,
                                               std::string_view record, const CharMap& map,
                                               std::string& held) {
    const std::string_view bytes = text_of(record);
    if (bytes.empty())
        return std::nullopt;
    const auto where = [&] { return table + ": record " + std::to_string(i + 1); };
    if (has_bytes_after_terminator(record))
        say(where() + " has bytes after its terminator, which the PO file does not carry");
    // A map maps ASCII too: every text is decoded.
    auto decoded = map.to_utf8(bytes);
    if (decoded.unfit) {
        say(where() + " holds the byte " +
            hex_byte(static_cast<unsigned char>(bytes[*decoded.unfit])) +
            ", which the character map " + map.name() + " has no entry for; left out");
        return std::nullopt;
    }
    held = std::move(decoded.text);
    // Bytes shown as nothing have nothing to translate, as a blank record.
    if (held.empty())
        return std::nullopt;
    if (!po::po_can_hold(held)) {
        say(where() +
            " decodes to the control character U+0004, which a PO file cannot hold; "
            "left out");
        return std::nullopt;
    }
    return std::string_view(held);
}

po::TemplateHeader po_header(const Invocation& in, const std::string& table,
                             const PoTarget& target) {
    return {.table = table,
            .limit = static_cast<std::size_t>(store::text_capacity(target.record_length)),
            .code_page = target.name(),
            .max_length = target.max_length(),
            .bugs_address = in.line.value("msgid-bugs-address").value_or(""),
            .creation_date = creation_date()};
}

int cmd_export(const Invocation& in) {
    const std::string& table = in.operands[0];
    const auto output = in.line.value("output");
    const bool to_stdout = !output || *output == "-";
    // As cat refuses an input that is its output: the text would be
    // appended to the very table it shows.
    const auto source = in.line.value("template");
    // "-" is standard input, no file of that name.
    for (const std::string* read : {&table, source ? &*source : nullptr})
        if (to_stdout && read && *read != "-" && stdout_is(*read))
            throw Failure("standard output: is the table " + *read + " itself; not written");
    // The same for -o, in every form: a PO template written over the table
    // could not rebuild it. The file each name reaches sees through links,
    // soft and hard.
    for (const std::string* read : {&table, source ? &*source : nullptr}) {
        if (to_stdout || !read || *read == "-")
            continue;
        if (same_file(*output, *read))
            throw Failure(*output + ": is the table " + (read == &table ? "itself" : *read) +
                          "; not written");
    }
    if (in.line.has("po") && in.settings.map() && source)
        throw Usage("--char-map applies to export --po only without --template");
    if (!in.line.has("po")) {
        // The target's limits and the translated table are a PO file's alone.
        for (const char* name : {"template", "target-code-page", "keep-identical", "record-length",
                                 "msgid-bugs-address", "notes"})
            if (in.line.has(name))
                throw Usage(std::string("--") + name + " applies only with --po");
    } else if (source) {
        // The translated table's own record length states its limits.
        if (in.line.has("record-length"))
            throw Usage("--record-length applies to export --po only without --template");
        return export_po_translated(in, *source, table, output);
    } else {
        if (in.line.has("keep-identical"))
            throw Usage("--keep-identical applies to export --po only with --template");
        return export_po(in, table, output);
    }
    const charmap::CharMap* map = in.settings.map();
    if (to_stdout) {
        // In pieces, once the table is let go: the text is never held whole.
        const TableBytes bytes = snapshot_bytes_or_input(table);
        if (map)
            write_text(bytes.view(), *map, put_stdout);
        else
            write_text(bytes.view(), in.settings.page(), put_stdout);
        write_stdout({});
        return 0;
    }
    // A file may be imported later, when the table has changed since: the
    // base line lets the import know (text/stale.h). Standard output, the
    // diff driver's and a pipe's, carries none, also when -o names it.
    const TableBytes bytes = snapshot_bytes_or_input(table);
    const std::string base = table == "-" || stdout_is(*output)
                                 ? std::string()
                                 : base_line(table_file_name(table), table_hash(bytes.view()));
    // Made while it is written, in the same pieces: the new file is never
    // held whole beside the table.
    write_file_whole(*output, [&](const PieceSink& put) {
        if (map)
            write_text(bytes.view(), *map, put, base);
        else
            write_text(bytes.view(), in.settings.page(), put, base);
    });
    return 0;
}

}  // namespace strbank::text
