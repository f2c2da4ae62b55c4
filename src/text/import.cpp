// import: a text, or with --po a translated PO file, read whole and checked,
// then made the table's records in one replacement; on any problem the
// table is left as it was.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "po/po.h"
#include "store/layout.h"
#include "table/table_file.h"
#include "text/commands.h"
#include "text/number.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/system_io.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

// The options only import --po takes.
constexpr std::string_view po_only_options[] = {"target-code-page", "template", "fuzzy",
                                                "threshold", "allow-missing"};

struct PoImport {
    std::string table;
    std::string po_file;                       // "-": standard input
    std::optional<std::string> source;         // --template; else the table itself
    const CodePage* code_page = nullptr;       // of the source texts; CP437 when none
    std::optional<CodePage> target_code_page;  // the source's when none
    bool fuzzy = false;
    bool allow_missing = false;  // records without an entry are untranslated, not refused
    int threshold = 0;           // percent
    bool dry_run = false;
    // --layout, --record-length: the shape of the table written; the
    // source's when none.
    std::optional<Layout> layout;
    std::optional<int> record_length;
};

// The shape the table gets: what the options say, the source's for the
// rest; a plain table has one record length.
std::pair<Layout, int> shape_of(const PoImport& request, const TableContents& source) {
    const Layout layout = request.layout.value_or(source.layout);
    if (request.record_length)
        return {layout, *request.record_length};
    if (layout == Layout::plain)
        return {layout, store::plain_record_length};
    return {layout, source.record_length};
}

// The source's records in another shape: each cut or padded with zeros to
// the new length (a text it cuts is refused before, unless translated).
// carried: whether the source's partial last record fits the new length.
TableContents reshaped(const TableContents& source, Layout layout, int record_length,
                       bool& carried) {
    TableContents out;
    out.layout = layout;
    out.record_length = record_length;
    const auto length = static_cast<std::size_t>(record_length);
    out.records.reserve(static_cast<std::size_t>(source.record_count()) * length);
    for (std::int64_t i = 0; i < source.record_count(); ++i) {
        std::string_view record = record_at(source, i);
        out.records.append(record.substr(0, std::min(length, record.size())));
        out.records.append(length - std::min(length, record.size()), '\0');
    }
    carried = source.partial.size() < length;
    if (carried)
        out.partial = source.partial;
    return out;
}

std::string records_word(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " record" : " records");
}

// What a dry run says the import would do to the table as it is (old:
// nullopt when there is none): records compared byte for byte.
std::string would_do(const std::optional<TableContents>& old, const TableContents& now) {
    if (!old)
        return "the import would make a new table of " + records_word(now.record_count());
    const std::int64_t was = old->record_count(), count = now.record_count();
    const std::int64_t common = std::min(was, count);
    std::int64_t changed = std::abs(count - was);
    if (old->record_length != now.record_length) {
        changed += common;
    } else {
        for (std::int64_t i = 0; i < common; ++i)
            if (record_at(*old, i) != record_at(now, i))
                ++changed;
    }
    std::string line = "the import would change " + std::to_string(changed) + " of " +
                       records_word(std::max(was, count));
    if (count > was)
        line += " (" + std::to_string(count - was) + " added)";
    else if (count < was)
        line += " (" + std::to_string(was - count) + " removed)";
    if (old->layout != now.layout)
        line += now.layout == Layout::plain ? " and drop its header" : " and give it a header";
    return line;
}

// The last line of a dry run whose import would succeed; the table is
// checked as its replacement would check it, and let go.
int say_dry_run(TableFile& table, const std::string& name, const std::optional<TableContents>& old,
                const TableContents& now, const std::string& summary = {}) {
    table.check_replaceable();
    table.close();
    say(name + ": dry run: " + (summary.empty() ? "" : summary + "; ") + would_do(old, now));
    return 0;
}

// The records that keep their source text get it in the target code page
// too, so that a program showing the table in that code page shows the same
// characters; a text the target cannot hold keeps its bytes, and is named.
// The bytes after its terminator follow the converted text's terminator:
// where both pages are single-byte they stay where they are; a text that
// grows (into UTF-8) past its record keeps its source bytes, and is named.
void keep_sources_in(const CodePage& target,
                     const std::vector<std::optional<std::string_view>>& texts,
                     const std::vector<bool>& translated, const std::string& table,
                     TableContents& contents) {
    const auto length = static_cast<std::size_t>(contents.record_length);
    for (std::size_t i = 0; i < texts.size(); ++i) {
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
        const std::string_view record = record_at(contents, static_cast<std::int64_t>(i));
        const bool unterminated = store::is_unterminated(record);
        std::string_view tail = unterminated ? "" : record.substr(text_of(record).size() + 1);
        tail = tail.substr(0, tail.find_last_not_of('\0') + 1);
        const auto limit = static_cast<std::size_t>(
            store::translation_limit(contents.record_length, unterminated));
        const std::size_t room = tail.empty() ? limit : length - 1 - tail.size();
        if (converted.text.size() > room) {
            say(where + " keeps its source bytes, as its text in " + target.name() + " is " +
                std::to_string(converted.text.size()) + " bytes, more than the " +
                std::to_string(room) + " its record holds");
            continue;
        }
        std::string bytes = converted.text;
        if (bytes.size() < length) {
            bytes += '\0';
            bytes += tail;
        }
        bytes.resize(length, '\0');
        std::copy(bytes.begin(), bytes.end(),
                  contents.records.begin() + static_cast<std::ptrdiff_t>(i * length));
    }
}

// What a file without entries is, for its message.
std::string without_entries(const po::File& file) {
    if (!file.has_header && file.entries.empty())
        return "empty PO file";
    return file.entries.empty() ? "no entries, only a header"
                                : "no entries, only a header and obsolete ones";
}

// The records missing from the file, a line for each run of them. Built by
// appending (GCC 12 at -O3 warns falsely about "literal" + std::string).
std::vector<std::string> missing_runs(const std::vector<long>& missing) {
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

// A usage error is thrown before anything is read.
PoImport po_request(const Invocation& in) {
    const CommandLine& line = in.line;
    PoImport request{.table = in.operands[0],
                     .po_file = in.operands.size() > 1 ? in.operands[1] : "-",
                     .source = line.value("template"),
                     .code_page = in.settings.page(),
                     .target_code_page = {},
                     .fuzzy = line.has("fuzzy"),
                     .allow_missing = line.has("allow-missing"),
                     .dry_run = line.has("dry-run"),
                     .layout = in.settings.layout,
                     .record_length = in.settings.record_length};
    if (const auto name = line.value("target-code-page"))
        request.target_code_page = code_page_named(*name);
    if (const auto percent = line.value("threshold")) {
        const auto n = decimal(*percent, 3);
        if (!n || *n > 100)
            throw Usage("--threshold is a percentage from 0 to 100, not '" + *percent + "'");
        request.threshold = *n;
    }
    return request;
}

int import_po(const PoImport& request) {
    const std::string name = request.po_file == "-" ? "standard input" : request.po_file;
    const po::File file =
        po::read_in_place(read_text(request.po_file, name, request.table), give_back_pages);
    if (file.foreign_charset) {
        // Nothing it holds can be compared with the table's texts.
        for (const auto& p : file.problems)
            say_at(name, static_cast<std::size_t>(p.line), 0, p.message);
        say_not_changed(request.table, 1, name);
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
    TableFile table = hold_table(request.table, request.dry_run ? Hold::check : Hold::write, true);
    std::optional<TableContents> old;
    if (request.dry_run && source && table.exists())
        old = table.read_all();
    if (!source) {
        if (!table.exists()) {
            say(request.table +
                ": no such table; name the table with the source texts with --template");
            return 1;
        }
        source = table.read_all();
        if (request.dry_run)
            old = source;
    }
    const CodePage& page = po_code_page(request.code_page);
    const CodePage& target = request.target_code_page ? *request.target_code_page : page;

    // The source texts in UTF-8, to compare with the msgids. A text of ASCII
    // alone is its own UTF-8 and is seen where it is, in the source; the
    // others are converted into a few big blocks that never move, so each
    // is seen at once where it lands. No string per record.
    const std::int64_t records = source->record_count();
    po::StringStore converted_texts;
    std::vector<std::optional<std::string_view>> texts;
    texts.reserve(static_cast<std::size_t>(records));
    for (std::int64_t i = 0; i < records; ++i) {
        const std::string_view bytes = text_of(record_at(*source, i));
        if (utf8::is_ascii(bytes)) {
            texts.emplace_back(bytes);
            continue;
        }
        const auto converted = page.to_utf8(bytes);
        if (converted.unfit)
            texts.emplace_back(std::nullopt);  // the source code page cannot show it
        else
            texts.emplace_back(converted_texts.keep(converted.text));
    }
    const auto [layout, record_length] = shape_of(request, *source);
    const bool same_length = record_length == source->record_length;
    const auto length = static_cast<std::size_t>(record_length);
    // A record its source fills may be filled again only at the source's
    // record length, where it was unterminated before; a limit for each
    // record only where one is.
    const auto limit = static_cast<std::size_t>(store::translation_limit(record_length, false));
    std::vector<std::size_t> limits;
    for (std::int64_t i = 0; same_length && i < records; ++i)
        if (store::is_unterminated(record_at(*source, i))) {
            limits.reserve(static_cast<std::size_t>(records));
            for (std::int64_t k = 0; k < records; ++k)
                limits.push_back(static_cast<std::size_t>(store::translation_limit(
                    record_length, store::is_unterminated(record_at(*source, k)))));
            break;
        }
    // Each translation goes into the table it is written to as soon as it is
    // found good, no copy of them all held: in the same shape that is the
    // source's own records, which no other record's text is read from (and
    // a record is taken once); reshaped, the source stays whole beside it.
    // Should anything refuse the import after all, nothing is written.
    const bool in_place = layout == source->layout && same_length;
    bool partial_carried = true;
    TableContents reshaped_table;
    if (!in_place)
        reshaped_table = reshaped(*source, layout, record_length, partial_carried);
    TableContents& into = in_place ? *source : reshaped_table;
    std::vector<bool> translated(static_cast<std::size_t>(records), false);
    const po::Applied applied = po::apply(
        file, texts,
        {.fuzzy = request.fuzzy,
         .limit = limit,
         .limits = limits,
         .target_code_page = target.name()},
        [&target](std::string_view utf8) {
            auto r = target.from_utf8(utf8);
            return po::Encoded{std::move(r.text), r.unfit.value_or(std::string_view::npos)};
        },
        [&](long number, std::string_view bytes) {
            const auto index = static_cast<std::size_t>(number - 1);
            translated[index] = true;
            // The translation, then zeros to the end of the record.
            const auto at = into.records.begin() + static_cast<std::ptrdiff_t>(index * length);
            std::copy(bytes.begin(), bytes.end(), at);
            std::fill(at + static_cast<std::ptrdiff_t>(bytes.size()),
                      at + static_cast<std::ptrdiff_t>(length), '\0');
        });

    std::vector<po::Problem> problems = file.problems;
    problems.insert(problems.end(), applied.errors.begin(), applied.errors.end());
    std::stable_sort(problems.begin(), problems.end(),
                     [](const po::Problem& a, const po::Problem& b) { return a.line < b.line; });
    // In a table of a shorter record length, a source text that no longer
    // fits must be translated: cut, it would be another text.
    std::vector<std::string> unfit_sources;
    if (!same_length) {
        for (std::int64_t i = 0; i < source->record_count(); ++i) {
            const std::size_t bytes = text_of(record_at(*source, i)).size();
            if (!translated[static_cast<std::size_t>(i)] && bytes >= length)
                unfit_sources.push_back(request.table + ": record " + std::to_string(i + 1) +
                                        " keeps its source text of " + std::to_string(bytes) +
                                        " bytes, which a record of " + std::to_string(length) +
                                        " bytes cannot hold");
        }
    }
    for (const auto& note : applied.notes)
        say_at(name, static_cast<std::size_t>(note.line), 0, note.message);
    const auto& s = applied.summary;
    const std::string summary = std::to_string(s.translated) + " translated, " +
                                std::to_string(s.untranslated) + " untranslated, " +
                                std::to_string(s.fuzzy) + " fuzzy, " +
                                std::to_string(s.not_applied) + " not applied";
    const std::vector<std::string> missing = missing_runs(applied.missing);
    const bool refuse_missing = !missing.empty() && !request.allow_missing;
    if (!problems.empty() || refuse_missing || !unfit_sources.empty()) {
        for (const auto& p : problems) say_at(name, static_cast<std::size_t>(p.line), 0, p.message);
        for (const auto& line : unfit_sources) say(line);
        std::size_t count = problems.size() + unfit_sources.size();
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
        say_not_changed(request.table, count, name);
        return 1;
    }
    for (const auto& run : missing) say(name + ": " + run + "; taken as untranslated");
    // Compared in whole numbers, so 2 of 3 is below 67; shown in tenths,
    // rounded down where rounding would show it reaching the threshold.
    const long done = s.translated + (request.fuzzy ? s.fuzzy : 0);
    const long all = s.translated + s.untranslated + s.fuzzy;
    if (all != 0 && done * 100 < static_cast<long>(request.threshold) * all) {
        say(request.table + ": " + summary);
        long tenths = (done * 2000 + all) / (2 * all);
        if (tenths >= static_cast<long>(request.threshold) * 10)
            tenths = done * 1000 / all;
        std::string figure = std::to_string(tenths / 10);
        // Appended, not "." + string: GCC 12 at -O3 warns falsely about that.
        if (tenths % 10 != 0 || done * 1000 % all != 0) {
            figure += '.';
            figure += std::to_string(tenths % 10);
        }
        say(request.table + ": not changed (" + figure +
            "% translated, less than the threshold of " + std::to_string(request.threshold) + "%)");
        return 1;
    }
    if (!partial_carried)
        say(request.table + ": the source's partial last record does not fit a record of " +
            std::to_string(record_length) + " bytes; not carried");
    // The records kept untranslated get their texts in the target code page:
    // each is written only once its own text has been read.
    if (target.name() != page.name())
        keep_sources_in(target, texts, translated, request.table, into);
    const TableContents result = std::move(into);
    if (request.dry_run)
        return say_dry_run(table, request.table, old, result, summary);
    replace_table(table, result);
    say(request.table + ": " + summary);
    return 0;
}

int import_text(const Invocation& in, bool dry_run) {
    const std::string& table = in.operands[0];
    const std::string source = in.operands.size() > 1 ? in.operands[1] : "-";
    const std::string text_name = source == "-" ? "standard input" : source;
    const std::string text = read_text(source, text_name, table);
    // No line at all is what a failed command before the pipe leaves; an
    // empty table is asked for by a first line with records=0.
    if (is_empty_text(text))
        throw Failure(text_name + ": empty text; " + table + " not changed");
    TableFile file = hold_table(table, dry_run ? Hold::check : Hold::write, true);
    const ParsedText parsed = parse_text(
        text, file.exists()
                  ? import_settings(in.settings, file.layout(), file.record_length())
                  : import_settings(in.settings, Layout::headed, store::new_table_record_length));
    if (!parsed.problems.empty()) {
        file.close();
        return report_problems(parsed.problems, text_name, table);
    }
    if (dry_run) {
        std::optional<TableContents> old;
        if (file.exists())
            old = file.read_all();
        return say_dry_run(file, table, old, parsed.contents);
    }
    replace_table(file, parsed.contents);
    return 0;
}

// A dry run ends, failing, with a line of its own after all the import
// would say; a usage error stays one.
int dry_run(const std::string& table, const std::function<int()>& import) {
    const auto failed = [&table] {
        say(table + ": dry run: the import would fail; nothing written");
        return 1;
    };
    try {
        if (import() == 0)
            return 0;
    } catch (const Usage&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        say(e.what());
    }
    return failed();
}

}  // namespace

int cmd_import(const Invocation& in) {
    const bool dry = in.line.has("dry-run");
    if (in.line.has("po")) {
        const PoImport request = po_request(in);
        return dry ? dry_run(request.table, [&] { return import_po(request); })
                   : import_po(request);
    }
    for (const auto name : po_only_options)
        if (in.line.has(name))
            throw Usage("--" + std::string(name) + " applies only with --po");
    return dry ? dry_run(in.operands[0], [&] { return import_text(in, true); })
               : import_text(in, false);
}

}  // namespace strbank::text
