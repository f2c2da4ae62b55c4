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

// A source record's text as a template entry's msgid, or nullopt, named,
// when the template cannot carry it (blank records are left out silently).
std::optional<std::string> source_text(const std::string& table, std::int64_t i,
                                       std::string_view record, const CodePage& page) {
    const std::string_view bytes = text_of(record);
    const std::string where = table + ": record " + std::to_string(i + 1);
    if (bytes.empty())
        return std::nullopt;
    if (has_bytes_after_terminator(record))
        say(where + " has bytes after its terminator, which the PO file does not carry");
    auto converted = page.to_utf8(bytes);
    if (converted.unfit) {
        say(where + " holds the byte " +
            hex_byte(static_cast<unsigned char>(bytes[*converted.unfit])) + ", which " +
            page.name() + " has no character for; left out");
        return std::nullopt;
    }
    if (!po::po_can_hold(converted.text)) {
        say(where + " holds the control character 0x04, which a PO file cannot hold; left out");
        return std::nullopt;
    }
    return std::move(converted.text);
}

// gettext's tools want a msgid and its msgstr to agree on a line break at
// their start and at their end.
bool same_line_ends(std::string_view a, std::string_view b) {
    return a.starts_with('\n') == b.starts_with('\n') && a.ends_with('\n') == b.ends_with('\n');
}

void write_po(const std::optional<std::string>& output, const std::string& source,
              int record_length, const CodePage& limit_page,
              std::vector<po::TemplateEntry>& entries, const std::vector<std::string>& texts,
              const std::vector<std::string>& translations) {
    // The views are taken once the vectors have stopped growing.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        entries[k].text = texts[k];
        if (!translations.empty())
            entries[k].translation = translations[k];
    }
    write_output(output,
                 po::write_template({.table = source,
                                     .limit = static_cast<std::size_t>(
                                         store::text_capacity(record_length)),
                                     .code_page = limit_page.name()},
                                    entries));
}

// A record whose text the template cannot carry is left out and named.
int export_po(const std::string& table, const std::optional<std::string>& output,
              const CodePage* code_page) {
    const CodePage& page = po_code_page(code_page);
    const TableContents contents = snapshot(table);
    std::vector<std::string> texts;
    std::vector<po::TemplateEntry> entries;
    texts.reserve(static_cast<std::size_t>(contents.record_count()));
    for (std::int64_t i = 0; i < contents.record_count(); ++i) {
        const std::string_view record = record_at(contents, i);
        auto text = source_text(table, i, record, page);
        if (!text)
            continue;
        texts.push_back(std::move(*text));
        entries.push_back({static_cast<long>(i + 1),
                           {},
                           static_cast<std::size_t>(store::translation_limit(
                               contents.record_length, store::is_unterminated(record)))});
    }
    if (!contents.partial.empty())
        say(table + ": the partial last record is not carried");
    write_po(output, table, contents.record_length, page, entries, texts, {});
    return 0;
}

struct TranslatedExport {
    std::string source;      // --template: the table of the msgids
    std::string translated;  // the operand: the table of the msgstrs
    const CodePage* code_page = nullptr;
    std::optional<CodePage> target_code_page;  // the source's when none
    bool keep_identical = false;
};

// A PO file of a table translated before there was one: msgid from the
// source, msgstr from the translated table, record by record, with the
// translated table's limits, so that import --po in its shape rebuilds it.
int export_po_translated(const TranslatedExport& request, const std::optional<std::string>& output) {
    const CodePage& page = po_code_page(request.code_page);
    const CodePage& target = request.target_code_page ? *request.target_code_page : page;
    const TableContents source = snapshot(request.source);
    const TableContents translated = snapshot(request.translated);
    const std::int64_t count = source.record_count();
    const std::int64_t translated_count = translated.record_count();
    const int length = translated.record_length;
    std::vector<std::string> texts, translations;
    std::vector<po::TemplateEntry> entries;
    texts.reserve(static_cast<std::size_t>(count));
    translations.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string_view record = record_at(source, i);
        auto text = source_text(request.source, i, record, page);
        if (!text)
            continue;
        // The limit import --po applies to a table of the translated one's
        // shape: a record the source fills may be filled again only in a
        // table of the source's record length.
        const auto limit = static_cast<std::size_t>(store::translation_limit(
            length, store::is_unterminated(record) && length == source.record_length));
        std::string translation;
        if (i < translated_count) {
            const std::string_view t_record = record_at(translated, i);
            const std::string_view bytes = text_of(t_record);
            const std::string where = request.translated + ": record " + std::to_string(i + 1);
            if (has_bytes_after_terminator(t_record))
                say(where + " has bytes after its terminator, which the PO file does not carry");
            auto converted = target.to_utf8(bytes);
            if (bytes.empty()) {
                // Blank: untranslated, which import --po makes the source text.
            } else if (converted.unfit) {
                say(where + " holds the byte " +
                    hex_byte(static_cast<unsigned char>(bytes[*converted.unfit])) + ", which " +
                    target.name() + " has no character for; left untranslated");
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
            } else if (converted.text != *text || request.keep_identical) {
                translation = std::move(converted.text);
            }
        }
        texts.push_back(std::move(*text));
        translations.push_back(std::move(translation));
        entries.push_back({static_cast<long>(i + 1), {}, limit});
    }
    if (translated_count > count) {
        // Not carried: a PO entry names a record of the source.
        std::string run = request.translated + ": ";
        run += records_named(static_cast<long>(count + 1), static_cast<long>(translated_count));
        run += translated_count == count + 1 ? " has" : " have";
        run += " no record in " + request.source + " and ";
        run += translated_count == count + 1 ? "is" : "are";
        run += " not carried";
        say(run);
    }
    if (!source.partial.empty())
        say(request.source + ": the partial last record is not carried");
    if (!translated.partial.empty())
        say(request.translated + ": the partial last record is not carried");
    write_po(output, request.source, length, target, entries, texts, translations);
    return 0;
}

}  // namespace

int cmd_export(const Invocation& in) {
    const std::string& table = in.operands[0];
    const auto output = in.line.value("output");
    const bool to_stdout = !output || *output == "-";
    // As cat refuses an input that is its output: the text would be
    // appended to the very table it shows.
    const auto source = in.line.value("template");
    for (const std::string* read : {&table, source ? &*source : nullptr})
        if (to_stdout && read && stdout_is(*read))
            throw Failure("standard output: is the table " + *read + " itself; not written");
    // The same for -o, in every form: a PO template written over the table
    // could not rebuild it. equivalent() sees through links, soft and hard.
    for (const std::string* read : {&table, source ? &*source : nullptr}) {
        if (to_stdout || !read)
            continue;
        std::error_code ec;
        if (std::filesystem::equivalent(seam_path(*output), seam_path(*read), ec))
            throw Failure(*output + ": is the table " + (read == &table ? "itself" : *read) +
                          "; not written");
        // Only a missing name is known not to be the table.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            throw Failure(*output + ": " + ec.message());
    }
    if (!in.line.has("po")) {
        for (const char* name : {"template", "target-code-page", "keep-identical"})
            if (in.line.has(name))
                throw Usage(std::string("--") + name + " applies only with --po");
    } else if (source) {
        TranslatedExport request{.source = *source,
                                 .translated = table,
                                 .code_page = in.settings.page(),
                                 .target_code_page = {},
                                 .keep_identical = in.line.has("keep-identical")};
        if (const auto name = in.line.value("target-code-page"))
            request.target_code_page = code_page_named(*name);
        return export_po_translated(request, output);
    } else {
        for (const char* name : {"target-code-page", "keep-identical"})
            if (in.line.has(name))
                throw Usage(std::string("--") + name + " applies to export --po only with --template");
        return export_po(table, output, in.settings.page());
    }
    write_output(output, export_text(snapshot(table), in.settings.page()));
    return 0;
}

}  // namespace strbank::text
