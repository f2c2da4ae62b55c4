// import: a text, or with --po a translated PO file (import_po.cpp), read
// whole and checked, then made the table's records in one replacement; on
// any problem the table is left as it was.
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
#include "text/system_io.h"

namespace strbank::text {

namespace {

// The options only import --po takes.
constexpr std::string_view po_only_options[] = {
    "target-code-page", "template", "fuzzy", "threshold", "allow-missing", "allow-stale", "notes"};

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
    const bool created = !file.exists();
    replace_table(file, parsed.contents);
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
