// edit: the table's text in the user's editor, and the edited text made the
// table's records, as import would; the table is not held while the editor
// runs, and another program's changes meanwhile are merged with the user's
// record by record, never overwritten.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

#include "table/table_file.h"
#include "text/commands.h"
#include "text/report.h"
#include "text/snapshot.h"
#include "text/stale.h"
#include "text/system_io.h"

namespace strbank::text {

namespace {

std::string editor_command() {
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* value = environment(name);
        if (value && *value)
            return value;
    }
#ifdef _WIN32
    return "notepad";
#else
    return "vi";
#endif
}

bool ask_again() {
    std::fprintf(stderr, "Edit again? [y/n] ");
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace

int cmd_edit(const Invocation& in) {
    const Settings& settings = in.settings;
    // A layout asked for is a change even when the text is not.
    const bool relayout = settings.layout || settings.record_length;
    const std::string& table = in.operands[0];
    const TableContents before = snapshot(table);
    // Refused now rather than after the user's work in the editor.
    {
        TableFile file = hold_table(table, Hold::write, true);
        file.check_replaceable();
    }
    // The base line keeps a text left behind from undoing changes made
    // after it, should it be imported later.
    const std::string base = base_line_of(table, before);
    const std::string original = settings.map() ? export_text(before, *settings.map(), base)
                                                : export_text(before, settings.page(), base);
    const std::filesystem::path path = make_edit_file(original);
    const std::string kept = seam_name(path);
    auto drop = [&path] { remove_edit_file(path); };
    try {
        while (true) {
            // The table is not held while the editor runs.
            const std::optional<std::string> round = edit_round(editor_command(), path, table);
            if (!round)
                return 1;
            const std::string& edited = *round;
            if (edited == original && !relayout) {
                drop();
                say(table + ": no changes");
                return 0;
            }
            // Under a map the records the user left alone keep their bytes.
            ImportSettings against = import_settings(settings, before.layout, before.record_length);
            against.was =
                TableView{before.layout, before.record_length, before.records, before.partial};
            ParsedText parsed = parse_text(edited, against);
            refuse_typed_utf8(parsed, settings);
            if (!parsed.problems.empty()) {
                if (stdin_is_terminal()) {
                    for (const auto& p : parsed.problems) say_problem(kept, p);
                    if (ask_again())
                        continue;
                    return report_problems({}, kept, table, kept, parsed.problems.size());
                }
                return report_problems(parsed.problems, kept, table, kept);
            }
            TableFile file = hold_table(table, Hold::write, true);
            const auto changed_meanwhile = [&] {
                file.close();
                say(table +
                    " changed while it was edited; not changed; the edited text is kept in " +
                    kept);
                return 1;
            };
            if (!file.exists())
                return changed_meanwhile();
            TableContents now = file.read_all();
            // Another program's changes are kept and the user's applied over
            // them; only a record both changed differently stops the edit.
            const bool merged = now != before;
            TableContents result = parsed.contents;
            if (merged) {
                auto both =
                    merge_with_table(before, now, parsed.contents, {table, "the edited text"});
                if (!both)
                    return changed_meanwhile();
                result = std::move(*both);
            }
            if (result == now) {
                file.close();
                drop();
                say(table + ": no changes");
                return 0;
            }
            replace_table(file, result);
            drop();
            if (merged)
                say(table +
                    ": changed while it was edited; merged record by record, the other "
                    "changes kept");
            return 0;
        }
    } catch (const std::exception& e) {
        say(std::string(e.what()) + "; the edited text is kept in " + kept);
        return 1;
    }
}

}  // namespace strbank::text
