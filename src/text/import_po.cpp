// The steps of import --po, each a function of its own; import_po at the
// end reads as the list of them.
#include "text/import_po.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "charmap/text_encoding.h"
#include "po/po.h"
#include "store/layout.h"
#include "text/notes.h"
#include "text/number.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/system_io.h"
#include "utf8/utf8.h"

namespace strbank::text {

namespace {

// The shape the table gets: a translated table that is there keeps its own
// unless an option names one (rebuilt from the source, it would lose its
// longer records, or refuse a translation its own records hold); else what
// the options say, the source's for the rest; a plain table has one record
// length.
std::pair<Layout, int> shape_of(const PoImport& request, const TableContents& source,
                                const TableFile& table) {
    if (request.source && table.exists() && !request.layout && !request.record_length)
        return {table.layout(), table.record_length()};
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

// A file name as an operand a POSIX shell passes back unchanged: as it is
// when it needs no quoting, else in single quotes; one that begins with a
// dash after "./", or it would be read as an option.
std::string operand_word(std::string name) {
    if (name.starts_with('-'))
        name.insert(0, "./");
    if (!name.empty() &&
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789_./+-=:,@%") == std::string::npos)
        return name;
    std::string quoted = "'";
    for (const char c : name) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The commands that bring a PO file up to the source's current texts and
// keep every translation: the template made in the code pages and record
// length the import was given (a template of other msgids would turn the
// translations obsolete), merged in, and the limits put back.
std::string merge_commands(const PoImport& request) {
    std::string options;
    if (request.code_page)
        options += " --code-page " + request.code_page->name();
    if (request.char_map)
        options += " --char-map " + operand_word(request.char_map->name());
    if (request.target_code_page)
        options += " --target-code-page " + request.target_code_page->name();
    if (request.record_length)
        options += " --record-length " + std::to_string(*request.record_length);
    else if (request.layout == Layout::plain)
        options += " --record-length " + std::to_string(store::plain_record_length);
    const std::string source = operand_word(request.source.value_or(request.table));
    const std::string po = request.po_file == "-" ? "FILE.po" : operand_word(request.po_file);
    return "strbank-text export --po" + options + " " + source + " -o new.pot; msgmerge --update " +
           po + " new.pot; strbank-text refresh" + options + " " + source + " " + po;
}

// Step 1: the PO file, read whole. Refused (nullopt, said) when nothing it
// holds can be compared with the table's texts, or when it holds no entry:
// what ": |" or a failed command before the pipe leaves, or a template
// nobody translated from; applied, it would put the source texts back.
std::optional<po::File> read_po(const PoImport& request, const std::string& name) {
    po::File file =
        po::read_in_place(read_text(request.po_file, name, request.table), give_back_pages);
    if (file.foreign_charset) {
        for (const auto& p : file.problems)
            say_at(name, static_cast<std::size_t>(p.line), 0, p.message);
        say_not_changed(request.table, 1, name);
        return std::nullopt;
    }
    if (file.problems.empty() && std::none_of(file.entries.begin(), file.entries.end(),
                                              [](const po::Entry& e) { return !e.obsolete; })) {
        say(name + ": " + without_entries(file) + "; " + request.table + " not changed");
        return std::nullopt;
    }
    return file;
}

// Step 2: the table held, and the source texts: --template's table, or the
// table's own. old is the table as it is, for a dry run's comparison.
struct Held {
    TableFile table;
    TableContents source;
    std::optional<TableContents> old;
};

std::optional<Held> hold_source(const PoImport& request) {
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
            return std::nullopt;
        }
        source = table.read_all();
        if (request.dry_run)
            old = source;
    }
    return Held{std::move(table), std::move(*source), std::move(old)};
}

// Step 3: the source texts in UTF-8, to compare with the msgids. A text of
// ASCII alone is its own UTF-8 and is seen where it is, in the source; the
// others are converted into a few big blocks that never move (kept), so
// each is seen at once where it lands. No string per record; nullopt for a
// text the source code page cannot show.
template <charmap::TextEncoding Encoding>
std::vector<std::optional<std::string_view>> utf8_texts(const TableContents& source,
                                                        const Encoding& page,
                                                        po::StringStore& kept) {
    const std::int64_t records = source.record_count();
    std::vector<std::optional<std::string_view>> texts;
    texts.reserve(static_cast<std::size_t>(records));
    for (std::int64_t i = 0; i < records; ++i) {
        const std::string_view bytes = text_of(record_at(source, i));
        // Not under a map, which gives ASCII bytes other texts.
        if (charmap::ascii_is_itself(page) && utf8::is_ascii(bytes)) {
            texts.emplace_back(bytes);
            continue;
        }
        const auto converted = page.to_utf8(bytes);
        if (converted.unfit)
            texts.emplace_back(std::nullopt);
        else
            texts.emplace_back(kept.keep(converted.text));
    }
    return texts;
}

// Step 4: a limit for each record, only where one differs: a record its
// source fills may be filled again only at the source's record length,
// where it was unterminated before, and a note's width narrower than the
// record is the limit in a single-byte target. Empty when every record has
// the one.
std::vector<std::size_t> record_limits(const TableContents& source, int record_length,
                                       const Notes& notes, const CodePage& target) {
    std::vector<std::size_t> limits;
    const std::int64_t records = source.record_count();
    const bool same_length = record_length == source.record_length;
    if (notes.has_widths() && codepage::is_single_byte(target)) {
        limits.reserve(static_cast<std::size_t>(records));
        for (std::int64_t k = 0; k < records; ++k) {
            const bool unterminated = same_length && store::is_unterminated(record_at(source, k));
            limits.push_back(notes.limit_of(
                k, static_cast<std::size_t>(store::translation_limit(record_length, unterminated)),
                target));
        }
        return limits;
    }
    if (!same_length)
        return limits;
    for (std::int64_t i = 0; i < records; ++i)
        if (store::is_unterminated(record_at(source, i))) {
            limits.reserve(static_cast<std::size_t>(records));
            for (std::int64_t k = 0; k < records; ++k)
                limits.push_back(static_cast<std::size_t>(store::translation_limit(
                    record_length, store::is_unterminated(record_at(source, k)))));
            break;
        }
    return limits;
}

// Step 5: the translations applied. Each goes into the table it is written
// to as soon as it is found good, no copy of them all held: in the same
// shape that is the source's own records, which no other record's text is
// read from (and a record is taken once); reshaped, the source stays whole
// beside it. Should anything refuse the import after all, nothing is written.
struct Translation {
    po::Applied applied;
    std::vector<bool> translated;  // by record
};

Translation translate(const po::File& file,
                      const std::vector<std::optional<std::string_view>>& texts,
                      const PoImport& request, const CodePage& target, const CharMap* map,
                      const TableContents& source, int record_length,
                      std::vector<std::size_t> limits, std::vector<std::size_t> widths,
                      TableContents& into) {
    const auto length = static_cast<std::size_t>(record_length);
    Translation t;
    t.translated.assign(texts.size(), false);
    t.applied = po::apply(
        file, texts,
        {.fuzzy = request.fuzzy,
         .limit = static_cast<std::size_t>(store::translation_limit(record_length, false)),
         .limits = limits,
         .target_code_page = map ? "the character map " + map->name() : target.name(),
         .widths = widths},
        [&](std::string_view utf8, long number) {
            if (map) {
                // A translation that is the record's text as the map shows
                // it keeps the record's bytes (read before the record is
                // written, as a record is taken once).
                const auto index = static_cast<std::size_t>(number - 1);
                if (index < texts.size() && texts[index] && *texts[index] == utf8)
                    return po::Encoded{std::string(text_of(record_at(source, number - 1))),
                                       std::string_view::npos};
                auto r = map->from_utf8(utf8);
                return po::Encoded{std::move(r.text), r.unfit.value_or(std::string_view::npos)};
            }
            auto r = target.from_utf8(utf8);
            return po::Encoded{std::move(r.text), r.unfit.value_or(std::string_view::npos)};
        },
        [&](long number, std::string_view bytes) {
            const auto index = static_cast<std::size_t>(number - 1);
            t.translated[index] = true;
            // The translation, then zeros to the end of the record.
            const auto at = into.records.begin() + static_cast<std::ptrdiff_t>(index * length);
            std::copy(bytes.begin(), bytes.end(), at);
            std::fill(at + static_cast<std::ptrdiff_t>(bytes.size()),
                      at + static_cast<std::ptrdiff_t>(length), '\0');
        });
    return t;
}

// Step 6: what refuses the import, all said at once: the file's problems
// and the translations' in the order of their lines; in a table of a
// shorter record length, a source text that no longer fits and is not
// translated (cut, it would be another text); entries made for another
// text, unless --allow-stale; entries missing, unless --allow-missing.
// Whether it refused.
bool refused(const PoImport& request, const std::string& name, const po::File& file,
             const TableContents& source, const Translation& t, int record_length,
             const std::vector<std::string>& missing) {
    std::vector<po::Problem> problems = file.problems;
    problems.insert(problems.end(), t.applied.errors.begin(), t.applied.errors.end());
    std::stable_sort(problems.begin(), problems.end(),
                     [](const po::Problem& a, const po::Problem& b) { return a.line < b.line; });
    const auto length = static_cast<std::size_t>(record_length);
    std::vector<std::string> unfit_sources;
    if (record_length != source.record_length) {
        for (std::int64_t i = 0; i < source.record_count(); ++i) {
            const std::size_t bytes = text_of(record_at(source, i)).size();
            if (!t.translated[static_cast<std::size_t>(i)] && bytes >= length)
                unfit_sources.push_back(request.table + ": record " + std::to_string(i + 1) +
                                        " keeps its source text of " + std::to_string(bytes) +
                                        " bytes, which a record of " + std::to_string(length) +
                                        " bytes cannot hold");
        }
    }
    for (const auto& note : t.applied.notes)
        say_at(name, static_cast<std::size_t>(note.line), 0, note.message);
    const auto& stale = t.applied.stale;
    const bool refuse_stale = !stale.empty() && !request.allow_stale;
    if (!refuse_stale)
        for (const auto& s : stale)
            say_at(name, static_cast<std::size_t>(s.line), 0,
                   s.message + "; taken as untranslated");
    const bool refuse_missing = !missing.empty() && !request.allow_missing;
    if (problems.empty() && !refuse_missing && !refuse_stale && unfit_sources.empty())
        return false;
    for (const auto& p : problems) say_at(name, static_cast<std::size_t>(p.line), 0, p.message);
    for (const auto& line : unfit_sources) say(line);
    std::size_t count = problems.size() + unfit_sources.size();
    if (refuse_stale) {
        for (const auto& s : stale) say_at(name, static_cast<std::size_t>(s.line), 0, s.message);
        count += stale.size();
        std::string what =
            stale.size() == 1 ? "1 entry" : std::to_string(stale.size()) + " entries";
        what +=
            " made for another text than the record's: the file was not merged with the "
            "current template; merge it with a new one (";
        say(name + ": " + what + merge_commands(request) +
            "), or take those records as untranslated with --allow-stale");
    }
    if (refuse_missing) {
        for (const auto& run : missing) say(name + ": " + run);
        count += missing.size();
        // Cut short at an entry's end, or made from an older template:
        // the file looks the same either way, so the user says which.
        say(name + ": a PO file cut short lacks entries too; if this one was made from an " +
            "older template, merge it with a new one (" + merge_commands(request) +
            "), or take those records as untranslated with --allow-missing");
    }
    say_not_changed(request.table, count, name);
    return true;
}

// Step 7: --threshold. Compared in whole numbers, so 2 of 3 is below 67;
// shown in tenths, rounded down where rounding would show it reaching the
// threshold. Whether the import falls short (said).
bool below_threshold(const PoImport& request, const po::Summary& s, const std::string& summary) {
    const long done = s.translated + (request.fuzzy ? s.fuzzy : 0);
    const long all = s.translated + s.untranslated + s.fuzzy;
    if (all == 0 || done * 100 >= static_cast<long>(request.threshold) * all)
        return false;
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
    say(request.table + ": not changed (" + figure + "% translated, less than the threshold of " +
        std::to_string(request.threshold) + "%)");
    return true;
}

}  // namespace

PoImport po_request(const Invocation& in) {
    const CommandLine& line = in.line;
    PoImport request{.table = in.operands[0],
                     .po_file = in.operands.size() > 1 ? in.operands[1] : "-",
                     .source = line.value("template"),
                     .code_page = in.settings.page(),
                     .target_code_page = {},
                     .char_map = in.settings.map(),
                     .fuzzy = line.has("fuzzy"),
                     .allow_missing = line.has("allow-missing"),
                     .allow_stale = line.has("allow-stale"),
                     .dry_run = line.has("dry-run"),
                     .layout = in.settings.layout,
                     .record_length = in.settings.record_length,
                     .notes_file = line.value("notes")};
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

// Step 8, at the end: the records kept untranslated get their texts in the
// target code page (each written only once its own text has been read),
// then the dry run's line or the replacement.
int import_po(const PoImport& request) {
    const std::string name = request.po_file == "-" ? "standard input" : request.po_file;
    const std::optional<po::File> file = read_po(request, name);
    if (!file)
        return 1;
    std::optional<Held> held = hold_source(request);
    if (!held)
        return 1;
    const TableContents& source = held->source;
    const CodePage& page = po_code_page(request.code_page);
    // Under a map without a target code page the translations are encoded
    // by the map, and the limits and widths count as in UTF-8: a character
    // is not a byte.
    static const CodePage utf8_page = *CodePage::find("UTF-8");
    const CharMap* map = request.target_code_page ? nullptr : request.char_map;
    const CodePage& target = request.target_code_page ? *request.target_code_page
                             : map                    ? utf8_page
                                                      : page;
    po::StringStore converted_texts;
    const auto texts = request.char_map ? utf8_texts(source, *request.char_map, converted_texts)
                                        : utf8_texts(source, page, converted_texts);

    const auto [layout, record_length] = shape_of(request, source, held->table);
    const bool in_place = layout == source.layout && record_length == source.record_length;
    bool partial_carried = true;
    TableContents reshaped_table;
    if (!in_place)
        reshaped_table = reshaped(source, layout, record_length, partial_carried);
    TableContents& into = in_place ? held->source : reshaped_table;
    const Notes notes = read_notes(request.notes_file, request.source.value_or(request.table),
                                   source.record_count());
    // A target whose characters are not bytes has its widths apart.
    std::vector<std::size_t> widths;
    if (notes.has_widths() && !codepage::is_single_byte(target))
        for (std::int64_t i = 0; i < source.record_count(); ++i)
            widths.push_back(notes.characters_of(i, target).value_or(0));
    const Translation t =
        translate(*file, texts, request, target, map, source, record_length,
                  record_limits(source, record_length, notes, target), std::move(widths), into);

    const auto& s = t.applied.summary;
    const std::string summary = std::to_string(s.translated) + " translated, " +
                                std::to_string(s.untranslated) + " untranslated, " +
                                std::to_string(s.fuzzy) + " fuzzy, " +
                                std::to_string(s.not_applied) + " not applied";
    const std::vector<std::string> missing = missing_runs(t.applied.missing);
    if (refused(request, name, *file, source, t, record_length, missing))
        return 1;
    for (const auto& run : missing) say(name + ": " + run + "; taken as untranslated");
    if (below_threshold(request, s, summary))
        return 1;
    if (!partial_carried)
        say(request.table + ": the source's partial last record does not fit a record of " +
            std::to_string(record_length) + " bytes; not carried");
    if (!map && (request.char_map || target.name() != page.name()))
        keep_sources_in(target, texts, t.translated, request.table, into);
    const TableContents result = std::move(into);
    if (request.dry_run)
        return say_dry_run(held->table, request.table, held->old, result, summary);
    const bool created = !held->table.exists();
    replace_table(held->table, result);
    if (created)
        say_created(request.table);
    say(request.table + ": " + summary);
    return 0;
}

}  // namespace strbank::text
