// resolve: the conflicts of a record-by-record merge, settled in git's
// editor. The three versions of the table (the files git mergetool passes,
// or git's index stages of one path) are merged as the merge driver merges
// them; the text form of the result shows each conflicting record as ours,
// base and theirs between diff3's markers, and what the editor leaves is
// imported into MERGED once no marker is left.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "table/table_file.h"
#include "text/commands.h"
#include "text/edit_session.h"
#include "text/hold.h"
#include "text/merge_inputs.h"
#include "text/merge_rules.h"
#include "text/report.h"
#include "text/run_program.h"
#include "text/system_io.h"

namespace strbank::text {

namespace {

// The exit status of a version that cannot be read, as merge's: the table
// untouched, and told apart from a refusal of the edit.
constexpr int versions_unreadable = 2;

struct Sides {
    TableContents base, ours, theirs;
    std::string path;  // from git's index: the path git names, from the top of the work tree
};

Sides read_files(const std::string& base, const std::string& ours, const std::string& theirs) {
    return {read_version(base), read_version(ours), read_version(theirs), {}};
}

// An answer of git's index that leaves nothing to resolve here (the path is
// not in conflict, or one side deleted it): exit 1 as every refusal, where
// a version that cannot be read is 2.
struct IndexAnswer : Failure {
    using Failure::Failure;
};
struct NotInConflict : IndexAnswer {
    using IndexAnswer::IndexAnswer;
};

// One line of git ls-files --unmerged -z: "MODE OBJECT STAGE\tNAME".
struct Stage {
    std::string mode, object, name;
    int number = 0;
};

std::vector<Stage> unmerged_stages(const std::string& table) {
    // Literal: a name with * or ? is the table of that name, not a pattern
    // of others. --full-name: the name relative to the top of the work tree,
    // as git names the path whatever way it was given.
    const ProgramRun listed = run_program(
        "git", {"--literal-pathspecs", "ls-files", "-z", "--unmerged", "--full-name", "--", table});
    if (listed.status != 0)
        throw Failure(table + ": git cannot list its index stages (is this a git work tree?)");
    std::vector<Stage> stages;
    std::string_view rest = listed.output;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::size_t tab = line.find('\t');
        const std::size_t first = line.find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(' ', first + 1);
        Stage s;
        if (tab != std::string_view::npos && second != std::string_view::npos && second < tab &&
            tab == second + 2 && line[second + 1] >= '1' && line[second + 1] <= '3') {
            s.mode = line.substr(0, first);
            s.object = line.substr(first + 1, second - first - 1);
            s.number = line[second + 1] - '0';
            s.name = line.substr(tab + 1);
        }
        if (s.number == 0 || s.name.empty() || s.object.empty())
            throw Failure(table + ": git ls-files --unmerged gave a line of no known form: '" +
                          std::string(line) + "'");
        stages.push_back(std::move(s));
    }
    return stages;
}

const char* side_name(int stage) {
    return stage == 1 ? "base" : stage == 2 ? "ours" : "theirs";
}

// The three versions of table from git's index, read by their objects into
// memory. A side is missing only where the index has no such stage: every
// failure to read one refuses.
Sides read_stages(const std::string& table) {
    const std::vector<Stage> stages = unmerged_stages(table);
    if (stages.empty())
        throw NotInConflict(table + ": not in conflict (git has no unmerged stages of it)");
    const std::string& name = stages.front().name;
    for (const auto& s : stages)
        if (s.name != name)
            throw Usage("resolve: " + table + " names more than one path in conflict (" + name +
                        ", " + s.name + "); give one table");
    // A folder given names the paths under it; the table must be the path.
    if (seam_path(name).filename() != seam_path(table).lexically_normal().filename())
        throw Usage("resolve: " + table + " is a folder; give the table in conflict, " + name);
    const Stage* found[4] = {};
    for (const auto& s : stages) found[s.number] = &s;
    for (const int stage : {2, 3})
        if (!found[stage])
            throw IndexAnswer(table + ": deleted on one side; keep or delete it whole with 'git " +
                              (stage == 2 ? "rm" : "add") + " -- " + table + "'");
    TableContents versions[4];
    for (int stage = 1; stage <= 3; ++stage) {
        const Stage* s = found[stage];
        if (!s)
            continue;  // no base: both sides added it, as git passes an empty file
        const std::string shown =
            table + " (" + side_name(stage) + ", git's stage " + std::to_string(stage) + ")";
        if (s->mode != "100644" && s->mode != "100755")
            throw Failure(shown + ": not a file in git (mode " + s->mode + "), so no table");
        const ProgramRun blob = run_program("git", {"cat-file", "blob", s->object});
        if (blob.status != 0)
            throw Failure(shown + ": git cannot give it (git cat-file blob " + s->object +
                          " failed)");
        versions[stage] = version_of(blob.output, shown);
    }
    if (!found[1])
        versions[1] = version_of({}, table + " (base)");
    return {std::move(versions[1]), std::move(versions[2]), std::move(versions[3]), name};
}

// The code page that path's strbank driver carries in git's attributes
// (git-setup --code-page: merge=strbank-cp437), so that one merge tool
// serves the tables of every code page; nullopt for the plain driver, none,
// or no repository (four files outside one, or no git at all: nothing to ask).
std::optional<CodePage> attribute_code_page(const std::string& path) {
    ProgramRun asked;
    try {
        asked = run_program("git", {"check-attr", "-z", "merge", "--", path}, true);
    } catch (const Failure&) {
        return std::nullopt;
    }
    if (asked.status != 0)
        return std::nullopt;
    // PATH NUL merge NUL VALUE NUL
    std::string_view rest = asked.output;
    for (int field = 0; field < 2 && !rest.empty(); ++field)
        rest.remove_prefix(std::min(rest.size(), rest.find('\0') + 1));
    const std::string_view driver = rest.substr(0, rest.find('\0'));
    const auto page = code_page_of_git_driver(driver);
    if (!page && driver.starts_with(git_driver_prefix))
        throw Failure(path + ": git's attributes give it the merge driver " + std::string(driver) +
                      ", whose code page is not known here (see --list-code-pages; or give "
                      "--code-page)");
    return page;
}

// The code page resolve reads and shows the table in: --code-page, else its
// driver's, else STRBANK_CODE_PAGE's.
Settings resolve_settings(const Settings& given, const std::string& path) {
    Settings s = given;
    if (given.code_page_given)
        return s;
    if (auto page = attribute_code_page(path)) {
        s.code_page = std::move(*page);
        s.code_page_given = true;
    }
    return s;
}

// The path of the table named in git's index, as check-attr takes it from here.
std::string index_path(const Sides& sides) {
    const ProgramRun up = run_program("git", {"rev-parse", "--show-cdup"}, true);
    std::string cdup = up.status == 0 ? up.output : std::string();
    while (!cdup.empty() && (cdup.back() == '\n' || cdup.back() == '\r')) cdup.pop_back();
    return cdup + sides.path;
}

// git's editor: core.editor, $VISUAL, $EDITOR or its default, as git itself
// would start it for a commit message.
std::string git_editor() {
    const ProgramRun asked = run_program("git", {"var", "GIT_EDITOR"});
    std::string editor = asked.output;
    while (!editor.empty() && (editor.back() == '\n' || editor.back() == '\r')) editor.pop_back();
    if (asked.status != 0 || editor.empty())
        throw Failure(
            "git names no editor ('git var GIT_EDITOR' failed); set core.editor or "
            "$EDITOR");
    return editor;
}

// A side's line as export writes it in page: a layout's first line names
// the code page too, so that the text says it whichever side is kept.
std::string side_line(const MergeConflict& c, bool partial, const std::optional<std::string>& side,
                      const CodePage* page) {
    if (!side)
        return {};
    if (c.record == 0)
        return "strbank-text " + std::to_string(format_version) + " " + *side +
               (page ? " code-page=" + page->name() : std::string()) + "\n";
    if (partial)
        return "partial " + shown_in(*side, page) + "\n";
    return std::to_string(c.record) + " " + shown_in(*side, page) + "\n";
}

// Lines of each side shown before a conflict's own: the records between
// the merged ones and a conflict beyond them, which no side left out.
struct Lead {
    std::string base, ours, theirs;
};

std::string conflict_block(const MergeConflict& c, bool partial, int marker_size,
                           const CodePage* page, const Lead& lead = {}) {
    auto marker = [marker_size](char m) {
        return std::string(static_cast<std::size_t>(marker_size), m);
    };
    // The first line must stay first: a layout's reason is said below it.
    std::string out;
    if (c.record != 0)
        out += "# " +
               (partial ? std::string("partial record") : "record " + std::to_string(c.record)) +
               ": " + c.why + "\n";
    out += marker('<') + " ours\n" + lead.ours + side_line(c, partial, c.ours, page);
    out += marker('|') + " base\n" + lead.base + side_line(c, partial, c.base, page);
    out += marker('=') + "\n" + lead.theirs + side_line(c, partial, c.theirs, page);
    out += marker('>') + " theirs\n";
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end == std::string_view::npos ? text.size() : end + 1));
        text.remove_prefix(lines.back().size());
    }
    return lines;
}

// The merged table's text with each conflict in its place, in record order.
std::string conflict_text(const MergeResult& merge, const Sides& sides, const std::string& table,
                          int marker_size, const CodePage* page) {
    const std::string plain = export_text(merge.merged, page);
    const auto lines = lines_of(plain);
    const std::int64_t count = merge.merged.record_count();
    const MergeConflict* layout = nullptr;
    const MergeConflict* partial = nullptr;
    std::vector<const MergeConflict*> records;
    std::string numbers;
    for (const auto& c : merge.conflicts) {
        if (c.record == 0)
            layout = &c;
        else if (c.partial)
            partial = &c;
        else
            records.push_back(&c);
        numbers += numbers.empty() ? "" : ", ";
        numbers += c.record == 0   ? std::string("layout")
                   : &c == partial ? std::string("partial")
                                   : std::to_string(c.record);
    }
    std::string out;
    if (layout) {
        out += conflict_block(*layout, false, marker_size, page);
    } else {
        // Without records= the last line numbers the records, so taking a
        // side that has more or fewer of them needs no count changed.
        std::string first(lines[0]);
        const std::size_t at = first.find(" records=");
        if (at != std::string::npos)
            first.erase(at, first.find_first_of(" \n", at + 1) - at);
        out += first;
    }
    const std::size_t n = merge.conflicts.size();
    out += "# " + std::to_string(n) + (n == 1 ? " conflict in " : " conflicts in ") + table + " (" +
           numbers +
           "). Keep one side's line between\n"
           "# each " +
           std::string(static_cast<std::size_t>(marker_size), '<') + " and " +
           std::string(static_cast<std::size_t>(marker_size), '>') +
           " (or write your own), delete the other lines and\n"
           "# the markers, save and quit. A side without a line has no such record.\n";
    if (layout)
        out += "# layout: " + layout->why + "\n";
    std::size_t next = 0;
    for (std::int64_t k = 1; k <= count; ++k) {
        if (next < records.size() && records[next]->record == k)
            out += conflict_block(*records[next++], false, marker_size, page);
        else
            out += lines[static_cast<std::size_t>(k)];
    }
    // Beyond the merged records (ours dropped them, or theirs appended):
    // a record between two conflicts there goes with the later one, in
    // each side's own line, so that taking a side takes it whole.
    const std::string base_text = export_text(sides.base, page);
    const std::string ours_text = export_text(sides.ours, page);
    const std::string theirs_text = export_text(sides.theirs, page);
    const auto base_lines = lines_of(base_text);
    const auto ours_lines = lines_of(ours_text);
    const auto theirs_lines = lines_of(theirs_text);
    auto line_of = [](const std::vector<std::string_view>& side, const TableContents& whole,
                      std::int64_t k) {
        return k <= whole.record_count() ? std::string(side[static_cast<std::size_t>(k)])
                                         : std::string();
    };
    for (std::int64_t k = count + 1; next < records.size(); ++next) {
        Lead lead;
        for (; k < records[next]->record; ++k) {
            lead.base += line_of(base_lines, sides.base, k);
            lead.ours += line_of(ours_lines, sides.ours, k);
            lead.theirs += line_of(theirs_lines, sides.theirs, k);
        }
        out += conflict_block(*records[next], false, marker_size, page, lead);
        k = records[next]->record + 1;
    }
    if (partial)
        out += conflict_block(*partial, true, marker_size, page);
    else if (lines.size() > static_cast<std::size_t>(count) + 1)
        out += lines.back();
    return out;
}

std::vector<Problem> markers_left(std::string_view text, int marker_size) {
    std::vector<Problem> left;
    std::size_t number = 0;
    for (std::string_view line : lines_of(text)) {
        ++number;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        for (char m : {'<', '|', '=', '>'}) {
            const auto size = static_cast<std::size_t>(marker_size);
            if (line.size() >= size && line.find_first_not_of(m) >= size &&
                (line.size() == size || line[size] == ' '))
                left.push_back(
                    {number, 0, "a conflict marker is left: keep one side and delete the markers"});
        }
    }
    return left;
}

// A name as the shell takes it back: quoted where it holds more than
// letters, digits and the marks no shell reads.
std::string shell_word(const std::string& name) {
    const bool bare =
        !name.empty() && name.find_first_not_of(
                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                             "_./+-:@%,=") == std::string::npos;
    std::string word = name.front() == '-' ? "-- " : "";
    if (bare)
        return word + name;
    word += '\'';
    for (const char c : name) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + '\'';
}

// What was written, and in the one-table form run by hand the next step:
// "T: merged without conflicts; 4 records written (layout=headed
// record-length=100)". Once the table is written the resolve is done, and
// git must hear so: a message that cannot be printed is a warning, never a
// failure.
void say_written(const std::string& table, const std::string& how, const TableContents& written,
                 bool from_index) {
    const std::int64_t n = written.record_count();
    std::string message = table + ": " + how + "; " + std::to_string(n) +
                          (n == 1 ? " record" : " records") +
                          (written.partial.empty()
                               ? std::string()
                               : " and a partial one of " + std::to_string(written.partial.size()) +
                                     (written.partial.size() == 1 ? " byte" : " bytes")) +
                          " written (layout=" + std::string(layout_name(written.layout)) +
                          " record-length=" + std::to_string(written.record_length) + ")\n";
    if (from_index)
        message += "next: git add " + shell_word(table) + "\n";
    try {
        write_stdout(message);
    } catch (const std::exception& e) {
        say("warning: " + table + " is written, but this could not be said (" + e.what() + ")");
    }
}

std::string conflicts_word(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " conflict" : " conflicts");
}

// The three versions, or nullopt once what kept them from being read is said
// (followed by after). git's own answers about the index, usage errors and
// running out of memory go on to the caller.
template <typename Read>
std::optional<Sides> sides_or_say(const Read& read, const std::string& after) {
    try {
        return read();
    } catch (const IndexAnswer&) {
        throw;
    } catch (const Usage&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        say(std::string(e.what()) + after);
        return std::nullopt;
    }
}

// resolve --list: the conflicts again, from git's index, one line each as
// the merge driver said them; 1 while the index holds the path unmerged.
int list_conflicts(const std::string& table, const Settings& given) {
    std::optional<Sides> sides;
    try {
        sides = sides_or_say([&] { return read_stages(table); }, "");
    } catch (const NotInConflict& e) {
        write_stdout(std::string(e.what()) + "\n");
        return 0;
    }
    if (!sides)
        return versions_unreadable;
    const MergeResult merge = merge_tables(sides->base, sides->ours, sides->theirs);
    const Settings settings = resolve_settings(given, index_path(*sides));
    std::string out;
    for (const auto& c : merge.conflicts) out += conflict_line(table, c, settings.page()) + "\n";
    if (merge.conflicts.empty())
        out = table + ": unmerged in git's index, but its records merge without conflicts ('" +
              "strbank-text resolve " + shell_word(table) + "' writes the merge)\n";
    else
        out += table + ": " + conflicts_word(merge.conflicts.size()) + "; 'strbank-text resolve " +
               shell_word(table) + "' settles " + (merge.conflicts.size() == 1 ? "it" : "them") +
               "\n";
    write_stdout(out);
    return 1;
}

}  // namespace

int cmd_resolve(const Invocation& in) {
    const auto& ops = in.operands;
    if (ops.size() != 1 && ops.size() != 4)
        throw Usage("resolve: give BASE OURS THEIRS MERGED, or one TABLE in conflict");
    const int marker_size = marker_size_of(in);
    const std::string& table = ops.back();
    const bool from_index = ops.size() == 1;
    if (in.line.has("list")) {
        if (!from_index)
            throw Usage("resolve: --list takes one TABLE in conflict, not four files");
        return list_conflicts(table, in.settings);
    }
    const std::optional<Sides> read = sides_or_say(
        [&] { return from_index ? read_stages(table) : read_files(ops[0], ops[1], ops[2]); },
        "; " + table + " not changed");
    if (!read)
        return versions_unreadable;
    const Sides& sides = *read;
    const MergeResult merge = merge_tables(sides.base, sides.ours, sides.theirs);
    const Settings settings = resolve_settings(in.settings, from_index ? index_path(sides) : table);
    // Refused now rather than after the user's work in the editor.
    {
        TableFile file = hold_table(table, Hold::write, true);
        file.check_replaceable();
    }
    if (merge.conflicts.empty()) {
        TableFile file = hold_table(table, Hold::write, true);
        replace_table(file, merge.merged);
        say_written(table, "merged without conflicts", merge.merged, from_index);
        return 0;
    }
    const std::string editor = git_editor();
    const std::string text = conflict_text(merge, sides, table, marker_size, settings.page());
    const std::filesystem::path path = make_edit_file(text);
    const std::string kept = seam_name(path);
    auto drop = [&path] { remove_edit_file(path); };
    try {
        const std::optional<std::string> round = edit_round(editor, path, table);
        if (!round)
            return 1;
        const std::string& edited = *round;
        std::vector<Problem> problems = markers_left(edited, marker_size);
        if (problems.empty()) {
            ParsedText parsed = parse_text(
                edited, import_settings(settings, merge.merged.layout, merge.merged.record_length));
            refuse_typed_utf8(parsed, settings);
            if (parsed.problems.empty()) {
                TableFile file = hold_table(table, Hold::write, true);
                replace_table(file, parsed.contents);
                drop();
                say_written(table, conflicts_word(merge.conflicts.size()) + " settled",
                            parsed.contents, from_index);
                return 0;
            }
            problems = parsed.problems;
        }
        report_problems(problems, kept, table, kept);
        say("once it is mended: strbank-text import " + table + " " + kept);
        return 1;
    } catch (const std::exception& e) {
        say(std::string(e.what()) + "; the edited text is kept in " + kept);
        return 1;
    }
}

}  // namespace strbank::text
