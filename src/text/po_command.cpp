/*
 * Carries a table's texts out to a PO template and brings translations back. export_po decodes
 * each record up to its terminator and writes an entry for each text it can carry. import_po
 * decodes the source records the same way, lets po::apply match them with the file's entries, and
 * replaces the table only after the checks for problems, missing records and the threshold have
 * passed. The two command functions turn parsed options into requests for these; they give 0 for
 * done, 1 for a refused import and 2 for a usage error.
 */
#include "text/po_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "table/table_file.h"
#include "text/system_io.h"
#include "po/po_apply.h"
#include "po/po_reader.h"
#include "po/po_string.h"
#include "po/po_writer.h"
#include "utf8/utf8.h"
#include "text/snapshot.h"
#include "text/text_format.h"

namespace strbank::text {

namespace {

// Messages go to stderr because export_po may be writing the PO file itself to stdout.
void say(const std::string& message) {
    std::fprintf(stderr, "strbank-text: %s\n", message.c_str());
}

// Null stands for CP437. The static copy outlives the call, so the returned reference stays valid;
// for a given page it refers to the caller's object, which must live as long as the reference is
// used.
const CodePage& page_or_default(const CodePage* page) {
    static const CodePage cp437 = *CodePage::find("CP437");
    return page ? *page : cp437;
}

// A record's text: its bytes up to the terminator, or all of them when it has none.
std::string_view text_of(std::string_view record) {
    // Without a terminator find gives npos, and substr then takes the whole record. The result is
    // a view into the table's bytes and must not outlive them.
    return record.substr(0, record.find('\0'));
}

// Zeros after the terminator are padding and do not count: "ab\0\0" gives false, "ab\0x" true. A
// record without a terminator has nothing after it.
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

// index counts from 0, while messages and record numbers count from 1: with length 161, record 3
// is index 2 and starts at byte 322. The view ends with the life of c.
std::string_view record_at(const TableContents& c, std::int64_t index) {
    const auto length = static_cast<std::size_t>(c.record_length);
    return std::string_view(c.records).substr(static_cast<std::size_t>(index) * length, length);
}

// The records that keep their source text get it in the target code page
// too, so that a program showing the table in that code page shows the same
// characters; a text the target cannot hold keeps its bytes, and is named.
// Both pages are single-byte: a converted text is exactly as long as before,
// and the bytes after its terminator stay where they are.
void keep_sources_in(const CodePage& target, const std::vector<std::optional<std::string>>& texts,
                     const std::vector<po::Replacement>& replacements, const std::string& table,
                     TableContents& contents) {
    // A flag for each source record. Replacement numbers count from 1, hence the subtraction.
    std::vector<bool> translated(texts.size(), false);
    for (const auto& r : replacements) translated[static_cast<std::size_t>(r.number - 1)] = true;
    const auto length = static_cast<std::size_t>(contents.record_length);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Translated records are overwritten by import_po, and an empty text has nothing to
        // convert. A missing text is not the same as an empty one and goes on to the message
        // below.
        if (translated[i] || (texts[i] && texts[i]->empty()))
            continue;
        const std::string where = table + ": record " + std::to_string(i + 1);
        if (!texts[i]) {
            say(where + " keeps its source bytes, which the source code page cannot show");
            continue;
        }
        const auto converted = target.from_utf8(*texts[i]);
        if (converted.unfit) {
            say(where + " keeps its source bytes, as " + target.name() + " cannot hold " +
                utf8::code_point_name(*texts[i], *converted.unfit));
            continue;
        }
        // Overwrites only the text at the record's start. A converted text of another length would
        // leave old bytes behind or run over the terminator, which is why both pages have to be
        // single-byte.
        std::copy(converted.text.begin(), converted.text.end(),
                  contents.records.begin() + static_cast<std::ptrdiff_t>(i * length));
    }
}

// What a file without entries is, for its message.
std::string without_entries(const po::File& file) {
    // Called only when no entry is in use, so entries found here are obsolete ones.
    if (!file.has_header && file.entries.empty())
        return "empty PO file";
    return file.entries.empty() ? "no entries, only a header"
                                : "no entries, only a header and obsolete ones";
}

// The records missing from the file, a line for each run of them. Built by
// appending (GCC 12 at -O3 warns falsely about "literal" + std::string).
std::vector<std::string> missing_runs(const std::vector<long>& missing) {
    // Expects ascending numbers. For 3, 5, 6, 8, 9, 10 it gives three lines: one for "3", one for
    // "5" and "6", one for "8" to "10".
    std::vector<std::string> runs;
    for (std::size_t k = 0; k < missing.size();) {
        std::size_t end = k + 1;
        while (end < missing.size() && missing[end] == missing[end - 1] + 1) ++end;
        const long first = missing[k], last = missing[end - 1];
        std::string run = "no entry for ";
        run += records_named(first, last);
        run += " (msgctxt \"";
        run += std::to_string(first);
        if (last != first) {
            run += last == first + 1 ? "\" and \"" : "\" to \"";
            run += std::to_string(last);
        }
        run += "\")";
        runs.push_back(std::move(run));
        k = end;
    }
    return runs;
}

}  // namespace

// A record that cannot be carried is named on stderr and left out, and the result is still 0.
// Entries keep the record's own number, so those left out make gaps and do not shift the rest.
int export_po(const PoExport& request) {
    const CodePage& page = page_or_default(request.code_page);
    const TableContents contents = snapshot(request.table);
    std::vector<std::string> texts;
    std::vector<po::TemplateEntry> entries;
    texts.reserve(static_cast<std::size_t>(contents.record_count()));
    for (std::int64_t i = 0; i < contents.record_count(); ++i) {
        const std::string_view record = record_at(contents, i);
        const std::string_view bytes = text_of(record);
        const std::string where = request.table + ": record " + std::to_string(i + 1);
        if (bytes.empty())
            continue;
        if (has_bytes_after_terminator(record))
            say(where + " has bytes after its terminator, which the PO file does not carry");
        auto converted = page.to_utf8(bytes);
        if (converted.unfit) {
            // unfit is an offset into bytes, so it leads back to the very byte that could not be
            // decoded.
            say(where + " holds the byte " +
                hex_byte(static_cast<unsigned char>(bytes[*converted.unfit])) + ", which " +
                page.name() + " has no character for; left out");
            continue;
        }
        if (!po::po_can_hold(converted.text)) {
            say(where + " holds the control character 0x04, which a PO file cannot hold; left out");
            continue;
        }
        texts.push_back(std::move(converted.text));
        entries.push_back({static_cast<long>(i + 1), {}});
    }
    if (!contents.partial.empty())
        say(request.table + ": the partial last record is not carried");
    // Filled in once texts is complete and its strings no longer move. Both vectors grow together,
    // so k pairs them even where numbers have gaps: if record 2 is empty, record 3 stands at k = 1
    // in both.
    for (std::size_t k = 0; k < entries.size(); ++k) entries[k].text = texts[k];
    // The limit leaves one byte for the terminator: 160 for a record length of 161.
    const std::string po =
        po::write_template({.table = request.table,
                            .limit = static_cast<std::size_t>(contents.record_length - 1),
                            .code_page = page.name()},
                           entries);
    if (request.output && *request.output != "-")
        write_file_whole(*request.output, po);
    else
        write_stdout(po);
    return 0;
}

// Returns 0 when the table was replaced and 1 when it was refused. Each refusal returns before
// replace_table, so a translation is never applied in part.
int import_po(const PoImport& request) {
    const std::string name = request.po_file == "-" ? "standard input" : request.po_file;
    const po::File file = po::read(read_input(request.po_file));
    if (file.foreign_charset) {
        // Nothing it holds can be compared with the table's texts.
        for (const auto& p : file.problems)
            say(name + ":" + std::to_string(p.line) + ": " + p.message);
        say(request.table + ": not changed (1 problem in " + name + ")");
        return 1;
    }
    // What ": |" or a failed command before the pipe leaves, or a template
    // nobody translated from: applied, it would put the source texts back.
    if (file.problems.empty() && std::none_of(file.entries.begin(), file.entries.end(),
                                              [](const po::Entry& e) { return !e.obsolete; })) {
        say(name + ": " + without_entries(file) + "; " + request.table + " not changed");
        return 1;
    }
    std::optional<TableContents> source;
    if (request.source)
        source = snapshot(*request.source);
    // Opened for writing before any text is read from it, so that without a separate source the
    // texts compared come from the same open table that is replaced at the end.
    TableFile table = TableFile::open(seam_path(request.table), Access::write, true);
    // Only a table that serves as its own source must exist already. With --template the result
    // takes its layout, length and records from the source.
    if (!source) {
        if (!table.exists()) {
            say(request.table +
                ": no such table; name the table with the source texts with --template");
            return 1;
        }
        source = table.read_all();
    }
    const CodePage& page = page_or_default(request.code_page);
    // Without a target page the two are the same, and the untranslated records need no conversion
    // later.
    const CodePage& target = request.target_code_page ? *request.target_code_page : page;

    std::vector<std::optional<std::string>> texts;
    texts.reserve(static_cast<std::size_t>(source->record_count()));
    for (std::int64_t i = 0; i < source->record_count(); ++i) {
        auto converted = page.to_utf8(text_of(record_at(*source, i)));
        // An undecodable record still gets an element, nullopt, so that index i remains record i +
        // 1 for keep_sources_in.
        texts.push_back(converted.unfit ? std::nullopt : std::optional(std::move(converted.text)));
    }
    const auto length = static_cast<std::size_t>(source->record_length);
    const po::Applied applied = po::apply(
        file, texts,
        {.fuzzy = request.fuzzy, .limit = length - 1, .target_code_page = target.name()},
        [&target](std::string_view utf8) {
            // Bridges two ways to say that all fits: an empty optional from the code page becomes
            // npos in po::Encoded.
            auto r = target.from_utf8(utf8);
            return po::Encoded{std::move(r.text), r.unfit.value_or(std::string_view::npos)};
        });

    std::vector<po::Problem> problems = file.problems;
    problems.insert(problems.end(), applied.errors.begin(), applied.errors.end());
    // Puts the reader's problems and those found while applying into the order of the file's
    // lines. The stable sort keeps the reader's first where both name the same line.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const po::Problem& a, const po::Problem& b) { return a.line < b.line; });
    for (const auto& note : applied.notes)
        say(name + ":" + std::to_string(note.line) + ": " + note.message);
    const auto& s = applied.summary;
    const std::string summary = std::to_string(s.translated) + " translated, " +
                                std::to_string(s.untranslated) + " untranslated, " +
                                std::to_string(s.fuzzy) + " fuzzy, " +
                                std::to_string(s.not_applied) + " not applied";
    const std::vector<std::string> missing = missing_runs(applied.missing);
    const bool refuse_missing = !missing.empty() && !request.allow_missing;
    if (!problems.empty() || refuse_missing) {
        for (const auto& p : problems) say(name + ":" + std::to_string(p.line) + ": " + p.message);
        // A run of missing records counts as one problem: two bad entries with records 5, 6 and 9
        // missing make 4.
        std::size_t count = problems.size();
        if (refuse_missing) {
            for (const auto& run : missing) say(name + ": " + run);
            count += missing.size();
            // Cut short at an entry's end, or made from an older template:
            // the file looks the same either way, so the user says which.
            const std::string file_name = request.po_file == "-" ? "FILE.po" : request.po_file;
            say(name + ": a PO file cut short lacks entries too; if this one was made from an " +
                "older template, merge it with a new one (strbank-text export --po " +
                request.source.value_or(request.table) + " -o new.pot; msgmerge --update " +
                file_name +
                " new.pot), or take those records as untranslated with --allow-missing");
        }
        say(request.table + ": not changed (" + std::to_string(count) +
            (count == 1 ? " problem" : " problems") + " in " + name + ")");
        return 1;
    }
    for (const auto& run : missing) say(name + ": " + run + "; taken as untranslated");
    // Compared in whole numbers, so 2 of 3 is below 67; shown in tenths,
    // rounded down where rounding would show it reaching the threshold.
    const long done = s.translated + (request.fuzzy ? s.fuzzy : 0);
    // Fuzzy entries always count in the total, but as done only when the request accepts them.
    const long all = s.translated + s.untranslated + s.fuzzy;
    if (all != 0 && done * 100 < static_cast<long>(request.threshold) * all) {
        say(request.table + ": " + summary);
        // Rounds to the nearest tenth, then cuts down if that would show the threshold as met.
        // With 2009 of 2999 and a threshold of 67, rounding gives 670 tenths, so the figure
        // becomes 669 and is shown as 66.9.
        long tenths = (done * 2000 + all) / (2 * all);
        if (tenths >= static_cast<long>(request.threshold) * 10)
            tenths = done * 1000 / all;
        std::string figure = std::to_string(tenths / 10);
        // The decimal is left out only for an exact whole percentage: 1 of 2 shows 50, while 2001
        // of 4000, a little over half, shows 50.0.
        if (tenths % 10 != 0 || done * 1000 % all != 0)
            figure += "." + std::to_string(tenths % 10);
        say(request.table + ": not changed (" + figure +
            "% translated, less than the threshold of " + std::to_string(request.threshold) + "%)");
        return 1;
    }
    // source is moved from here on; what follows must use result.
    TableContents result = std::move(*source);
    if (target.name() != page.name())
        keep_sources_in(target, texts, applied.replacements, request.table, result);
    for (const auto& r : applied.replacements) {
        const std::size_t at = static_cast<std::size_t>(r.number - 1) * length;
        // In place: the translation, then zeros to the end of the record.
        std::copy(r.bytes.begin(), r.bytes.end(),
                  result.records.begin() + static_cast<std::ptrdiff_t>(at));
        // The zeros also clear what stood behind the old terminator. bytes must not be longer than
        // the record, or the unsigned count would wrap round; the limit of length - 1 given to
        // po::apply leaves room for at least one zero.
        std::fill_n(result.records.begin() + static_cast<std::ptrdiff_t>(at + r.bytes.size()),
                    length - r.bytes.size(), '\0');
    }
    replace_table(table, result);
    say(request.table + ": " + summary);
    return 0;
}

// operands starts with the table, without the subcommand, and must not be empty. Without --output
// the template goes to stdout.
int export_po_command(const std::vector<std::string>& operands, const CommandLine& line,
                      const CodePage* code_page) {
    return export_po(
        {.table = operands[0], .output = line.value("output"), .code_page = code_page});
}

// On a usage error it returns 2 with the message in usage, before any file is opened; otherwise
// the result is that of import_po. Without a second operand the PO file is read from standard
// input.
int import_po_command(const std::vector<std::string>& operands, const CommandLine& line,
                      const CodePage* code_page, std::string& usage) {
    PoImport request{.table = operands[0],
                     .po_file = operands.size() > 1 ? operands[1] : "-",
                     .source = line.value("template"),
                     .code_page = code_page,
                     .fuzzy = line.has("fuzzy"),
                     .allow_missing = line.has("allow-missing")};
    for (const char* other : {"layout", "record-length"})
        if (line.has(other)) {
            usage = std::string("--") + other +
                    " does not apply with --po: the table gets the source's";
            return 2;
        }
    // Declared outside the if because request keeps a pointer to it, which has to stay valid until
    // import_po returns.
    std::optional<CodePage> target;
    if (const auto name = line.value("target-code-page")) {
        target = CodePage::find(*name);
        if (!target) {
            usage = "unknown code page '" + *name + "' (see --list-code-pages)";
            return 2;
        }
        request.target_code_page = &*target;
    }
    if (const auto percent = line.value("threshold")) {
        int n = 0;
        bool ok = !percent->empty() && percent->size() <= 3;
        for (const char c : *percent) {
            ok = ok && c >= '0' && c <= '9';
            n = n * 10 + (c - '0');
        }
        if (!ok || n > 100) {
            usage = "--threshold is a percentage from 0 to 100, not '" + *percent + "'";
            return 2;
        }
        request.threshold = n;
    }
    return import_po(request);
}

// Returns the message for the first option, in the table's order, that was given without --po, or
// an empty string when there is nothing to complain about.
std::string po_option_without_po(const CommandLine& line) {
    if (line.has("po"))
        return {};
    for (const auto& known : po_option_specs)
        if (known.name != "po" && line.has(known.name))
            return "--" + std::string(known.name) + " applies only with --po";
    return {};
}

}  // namespace strbank::text
