// import: a text, or with --po a translated PO file (import_po.cpp), read
// whole and checked, then made the table's records in one replacement; on
// any problem the table is left as it was. A text older than the table
// (its base line, or --base) never undoes another writer's change
// (text/stale.h); --patch changes only the records the text names.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/layout.h"
#include "table/table_file.h"
#include "text/commands.h"
#include "text/import_po.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/stale.h"
#include "text/system_io.h"

namespace strbank::text {

namespace {

// The options only import --po takes.
constexpr std::string_view po_only_options[] = {
    "target-code-page", "template", "fuzzy", "threshold", "allow-missing", "allow-stale", "notes"};
// The options only the import of a text takes.
constexpr std::string_view text_only_options[] = {"base", "force", "patch", "keep-utf8"};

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

}  // namespace

int say_dry_run(TableFile& table, const std::string& name, const std::optional<TableContents>& old,
                const TableContents& now, const std::string& summary) {
    table.check_replaceable();
    table.close();
    say(name + ": dry run: " + (summary.empty() ? "" : summary + "; ") + would_do(old, now));
    return 0;
}

namespace {

// The table with the records a patch names changed, blank records added up
// to the highest beyond its end, as set adds them.
TableContents patched(const TableContents& now, const ParsedText& patch, const std::string& table) {
    TableContents out = now;
    const auto length = static_cast<std::size_t>(now.record_length);
    for (const std::int64_t n : patch.named) {
        const auto end = static_cast<std::size_t>(n) * length;
        if (end > out.records.size()) {
            // The partial record would be read as the start of the new ones.
            if (!out.partial.empty())
                throw Failure(table +
                              ": has a partial last record; --patch adds no record after "
                              "it (record " +
                              std::to_string(n) + "); not changed");
            out.records.resize(end, '\0');
        }
        out.records.replace(end - length, length, patch.contents.records, end - length, length);
    }
    return out;
}

// The refusal of a text whose base line says the table changed since its export.
Failure stale_text(const std::string& table, const std::string& text_name) {
    return Failure(table + ": changed since " + text_name + " was exported from it; not changed (" +
                   "importing it would undo those changes: merge them with --base FILE, FILE " +
                   "the text as exported, or export " + table + " again; --force writes " +
                   text_name + " over them, as to restore a backup)");
}

int import_text(const Invocation& in, bool dry_run) {
    const std::string& table = in.operands[0];
    const std::string source = in.operands.size() > 1 ? in.operands[1] : "-";
    const std::string text_name = source == "-" ? "standard input" : source;
    const bool patch = in.line.has("patch");
    const bool force = in.line.has("force");
    const auto base_name = in.line.value("base");
    if (patch)
        for (const char* name : {"layout", "record-length"})
            if (in.line.has(name))
                throw Usage(std::string("--") + name +
                            " does not apply with --patch, which changes records, not the "
                            "table's shape");
    if (force && base_name)
        throw Usage("--force and --base exclude each other: --base merges, --force does not");
    const std::string text = read_text(source, text_name, table);
    // No line at all is what a failed command before the pipe leaves; an
    // empty table is asked for by a first line with records=0.
    if (is_empty_text(text))
        throw Failure(text_name + ": empty text; " + table + " not changed");
    std::string base_text;
    if (base_name) {
        if (*base_name == "-" ? source == "-" : source != "-" && same_file(*base_name, source))
            throw Usage("--base names the text being imported; it names the text as exported");
        base_text = read_text(*base_name, *base_name, table);
    }
    TableFile file = hold_table(table, dry_run ? Hold::check : Hold::write, true);
    if (!file.exists() && (patch || base_name)) {
        file.close();
        throw Failure(table + ": no such table; " +
                      (patch ? "--patch changes the records of a table"
                             : "--base merges the text with a table") +
                      " that exists");
    }
    ImportSettings settings =
        file.exists()
            ? import_settings(in.settings, file.layout(), file.record_length())
            : import_settings(in.settings, Layout::headed, store::new_table_record_length);
    settings.patch = patch;
    // Under a map a record whose text is unchanged keeps its bytes: the
    // table as it is is read first, and the text read against it.
    std::optional<TableContents> now;
    if (file.exists() && (dry_run || patch || base_name))
        now = file.read_all();
    // Only looked at: read into memory that is not zero-filled first.
    std::optional<TableBytes> was;
    if (settings.char_map && file.exists()) {
        if (now) {
            settings.was = TableView{now->layout, now->record_length, now->records, now->partial};
        } else {
            was = bytes_of(file);
            settings.was = was->view();
        }
    }
    ParsedText parsed = parse_text(text, settings);
    refuse_typed_utf8(parsed, in.settings);
    if (!parsed.problems.empty()) {
        file.close();
        return report_problems(parsed.problems, text_name, table);
    }
    // The table as it is now, read once, where the text is checked or
    // merged against it or a dry run compares.
    const bool stale_check =
        !base_name && !force && parsed.base && file.exists() && names_table(*parsed.base, table);
    TableContents result = patch ? patched(*now, parsed, table) : std::move(parsed.contents);
    if (base_name) {
        // The base as it was exported: --layout and --record-length are
        // the text's changes, which the merge takes from the text's side.
        ImportSettings as_exported = settings;
        as_exported.patch = false;
        as_exported.layout_override.reset();
        as_exported.record_length_override.reset();
        // Under a map it keeps the table's bytes as the text does, so the
        // records neither side changed compare equal.
        const ParsedText base = parse_text(base_text, as_exported);
        if (!base.problems.empty()) {
            file.close();
            return report_problems(base.problems, *base_name, table);
        }
        // The text's own record of its base: a base file of another
        // version (the edited text itself, an older export) would undo the
        // text's changes or the table's.
        if (parsed.base && names_table(*parsed.base, table) &&
            parsed.base->hash != table_hash(base.contents)) {
            file.close();
            throw Failure(*base_name + ": is not the export " + text_name + " was made from (" +
                          text_name + "'s base line names another version of " + table + "); " +
                          table + " not changed");
        }
        std::size_t conflicts = 0;
        auto merged = merge_with_table(base.contents, *now, result, {table, text_name}, &conflicts);
        if (!merged) {
            file.close();
            say(table + ": not changed (" + std::to_string(conflicts) +
                (conflicts == 1 ? " conflict" : " conflicts") + " between " + text_name +
                " and the changes made to " + table + " since " + *base_name + ")");
            return 1;
        }
        result = std::move(*merged);
    } else if (stale_check) {
        // Only hashed: read into memory that is not zero-filled first.
        const std::uint64_t hash = now            ? table_hash(*now)
                                   : settings.was ? table_hash(*settings.was)
                                                  : table_hash(bytes_of(file).view());
        if (hash != parsed.base->hash) {
            file.close();
            throw stale_text(table, text_name);
        }
    }
    if (dry_run)
        return say_dry_run(file, table, now, result);
    const bool created = !file.exists();
    replace_table(file, result);
    if (created)
        say_created(table);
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
        for (const auto name : text_only_options)
            if (in.line.has(name))
                throw Usage("--" + std::string(name) + " applies to a text, not with --po");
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
