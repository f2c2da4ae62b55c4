// The subcommands: each reads everything and checks it before it writes
// anything, so a failure leaves the table and the output as they were.
#include "text/program.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "store/layout.h"
#include "table/table_file.h"
#include "codepage/code_page.h"
#include "text/system_io.h"
#include "text/options.h"
#include "text/po_command.h"
#include "text/snapshot.h"
#include "text/text_format.h"

#ifndef STRBANK_VERSION
#define STRBANK_VERSION "unknown"
#endif

namespace strbank::text {

namespace {

constexpr const char* program = "strbank-text";

const OptionSpec common_option_specs[] = {
    {"output", 'o', true, "FILE", "export: write to FILE instead of standard output"},
    {"code-page", 0, true, "NAME",
     "bytes from 0x80 up as characters of code page\n"
     "                          NAME (see --list-code-pages)"},
    {"layout", 0, true, "headed|plain", "import, edit: the layout the table gets"},
    {"record-length", 0, true, "N", "import, edit: the record length the table gets (1 to 255)"},
    {"list-code-pages", 0, false, {}, "show the code pages NAME may be, and exit"},
    {"help", 'h', false, {}, "show this help, and exit"},
    {"version", 0, false, {}, "show the version, and exit"},
};

const std::vector<OptionSpec> option_specs = [] {
    std::vector<OptionSpec> all(std::begin(common_option_specs), std::end(common_option_specs));
    all.insert(all.begin() + 2, std::begin(po_option_specs), std::end(po_option_specs));
    return all;
}();

struct Usage {
    std::string message;
};

struct Settings {
    std::optional<CodePage> code_page;
    std::optional<Layout> layout;
    std::optional<int> record_length;

    const CodePage* page() const { return code_page ? &*code_page : nullptr; }
};

using Run = int (*)(const std::vector<std::string>& operands, const CommandLine& line,
                    const Settings& settings);

struct Command {
    const char* name;
    const char* synopsis;
    const char* summary;
    std::size_t min_operands;  // after the command's name
    std::size_t max_operands;
    std::vector<std::string_view> options;  // the options it takes beyond the common ones
    Run run;
};

void say(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

// "NAME:LINE[:COLUMN]: message", built by appending (GCC 12 at -O3 warns
// falsely about "literal" + std::string).
void say_problem(const std::string& name, const Problem& p) {
    std::string line = name;
    line += ':';
    line += std::to_string(p.line);
    if (p.column != 0) {
        line += ':';
        line += std::to_string(p.column);
    }
    line += ": ";
    line += p.message;
    say(line);
}

// Every problem with its place, then one line that says nothing was written.
// shown: how many were already shown, when problems is empty.
int report_problems(const std::vector<Problem>& problems, const std::string& text_name,
                    const std::string& table, const std::string& kept = {}, std::size_t shown = 0) {
    for (const auto& p : problems) say_problem(text_name, p);
    const std::size_t n = problems.empty() ? shown : problems.size();
    const std::string count = std::to_string(n) + (n == 1 ? " problem" : " problems");
    say(table + ": not changed (" + count + " in " + text_name + ")" +
        (kept.empty() ? "" : "; the edited text is kept in " + kept));
    return 1;
}

// No line at all, or blank ones alone (an editor may leave a line end, echo
// gives one); a byte-order mark is no line either.
bool is_empty_text(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool same(const TableContents& a, const TableContents& b) {
    return a.layout == b.layout && a.record_length == b.record_length && a.records == b.records &&
           a.partial == b.partial;
}

ImportSettings import_settings(const Settings& s, Layout layout, int record_length) {
    ImportSettings is;
    is.layout = layout;
    is.record_length = record_length;
    is.layout_override = s.layout;
    is.record_length_override = s.record_length;
    is.code_page = s.page();
    return is;
}

int run_export(const std::vector<std::string>& operands, const CommandLine& line,
               const Settings& settings) {
    const auto output = line.value("output");
    const bool to_stdout = !output || *output == "-";
    // As cat refuses an input that is its output: the text would be
    // appended to the very table it shows.
    if (to_stdout && stdout_is(operands[0]))
        throw Failure("standard output: is the table " + operands[0] + " itself; not written");
    // The same for -o, in every form: a PO template written over the table
    // could not rebuild it. equivalent() sees through links, soft and hard.
    std::error_code ec;
    if (!to_stdout && std::filesystem::equivalent(seam_path(*output), seam_path(operands[0]), ec))
        throw Failure(*output + ": is the table itself; not written");
    if (line.has("po"))
        return export_po_command(operands, line, settings.page());
    const std::string text = export_text(snapshot(operands[0]), settings.page());
    if (!to_stdout)
        write_file_whole(*output, text);
    else
        write_stdout(text);
    return 0;
}

int run_import(const std::vector<std::string>& operands, const CommandLine& line,
               const Settings& settings) {
    std::string usage = po_option_without_po(line);
    if (line.has("po") && usage.empty()) {
        const int status = import_po_command(operands, line, settings.page(), usage);
        if (usage.empty())
            return status;
    }
    if (!usage.empty())
        throw Usage{usage};
    const std::string& table = operands[0];
    const std::string source = operands.size() > 1 ? operands[1] : "-";
    const std::string text = read_input(source);
    const std::string text_name = source == "-" ? "standard input" : source;
    // No line at all is what a failed command before the pipe leaves; an
    // empty table is asked for by a first line with records=0.
    if (is_empty_text(text))
        throw Failure(text_name + ": empty text; " + table + " not changed");
    check_reachable(table);
    TableFile file = TableFile::open(seam_path(table), Access::write, true);
    const ParsedText parsed = parse_text(
        text, file.exists() ? import_settings(settings, file.layout(), file.record_length())
                            : import_settings(settings, Layout::headed, 100));
    if (!parsed.problems.empty()) {
        file.close();
        return report_problems(parsed.problems, text_name, table);
    }
    replace_table(file, parsed.contents);
    return 0;
}

int run_info(const std::vector<std::string>& operands, const CommandLine&, const Settings&) {
    write_stdout(info_text(snapshot(operands[0])));
    return 0;
}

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

int run_edit(const std::vector<std::string>& operands, const CommandLine&,
             const Settings& settings) {
    // A layout asked for is a change even when the text is not.
    const bool relayout = settings.layout || settings.record_length;
    const std::string& table = operands[0];
    const TableContents before = snapshot(table);
    // Refused now rather than after the user's work in the editor.
    {
        TableFile file = TableFile::open(seam_path(table), Access::write, true);
        file.check_replaceable();
    }
    const std::string original = export_text(before, settings.page());
    const std::filesystem::path path = make_edit_file(original);
    const std::string kept = seam_name(path);
    auto drop = [&path] {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    };
    try {
        while (true) {
            // The table is not held while the editor runs.
            const int status = run_editor(editor_command(), path);
            if (status != 0) {
                drop();
                say("the editor failed (exit status " + std::to_string(status) + "); " + table +
                    " not changed");
                return 1;
            }
            const std::string edited = read_input(kept);
            // As git takes an empty commit message: the edit is abandoned.
            if (is_empty_text(edited)) {
                drop();
                say(table + ": the edited text is empty; not changed");
                return 1;
            }
            if (edited == original && !relayout) {
                drop();
                say(table + ": no changes");
                return 0;
            }
            const ParsedText parsed =
                parse_text(edited, import_settings(settings, before.layout, before.record_length));
            if (!parsed.problems.empty()) {
                if (stdin_is_terminal()) {
                    for (const auto& p : parsed.problems) say_problem(kept, p);
                    if (ask_again())
                        continue;
                    return report_problems({}, kept, table, kept, parsed.problems.size());
                }
                return report_problems(parsed.problems, kept, table, kept);
            }
            TableFile file = TableFile::open(seam_path(table), Access::write, true);
            if (!file.exists() || !same(file.read_all(), before)) {
                file.close();
                say(table +
                    " changed while it was edited; not changed; the edited text is kept in " +
                    kept);
                return 1;
            }
            if (same(parsed.contents, before)) {
                file.close();
                drop();
                say(table + ": no changes");
                return 0;
            }
            replace_table(file, parsed.contents);
            drop();
            return 0;
        }
    } catch (const std::exception& e) {
        say(std::string(e.what()) + "; the edited text is kept in " + kept);
        return 1;
    }
}

const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {"export",
         "export [--po] TABLE [-o FILE]",
         "write the table as text (standard output unless -o)",
         1,
         1,
         {"output", "code-page", "po"},
         run_export},
        {"import",
         "import [--po] TABLE [FILE]",
         "replace the table's records with the text's\n"
         "                          (standard input unless FILE)",
         1,
         2,
         {"code-page", "layout", "record-length", "po", "target-code-page", "template", "fuzzy",
          "threshold", "allow-missing"},
         run_import},
        {"edit",
         "edit TABLE",
         "edit the table's text in $VISUAL or $EDITOR",
         1,
         1,
         {"code-page", "layout", "record-length"},
         run_edit},
        {"info",
         "info TABLE",
         "tell the layout, the sizes and what is unusual",
         1,
         1,
         {},
         run_info},
    };
    return list;
}

std::string help_text() {
    std::string out =
        std::string("Usage: ") + program +
        " COMMAND TABLE [OPTION]...\n"
        "Whole string tables as text, for diffs, scripts, code pages and layout changes.\n\n"
        "Commands:\n";
    auto row = [&out](std::string left, const std::string& right) {
        left = "  " + left;
        if (left.size() < 26)
            left.resize(26, ' ');
        else
            left += "\n" + std::string(26, ' ');
        out += left + right + "\n";
    };
    for (const auto& c : commands()) row(c.synopsis, c.summary);
    out += "\nOptions:\n";
    for (const auto& o : option_specs) {
        std::string left = "    ";
        if (o.short_name) {
            left[0] = '-';
            left[1] = o.short_name;
            left[2] = ',';
        }
        left += "--";
        left += o.name;
        if (o.takes_value) {
            left += '=';
            left += o.value_name;
        }
        row(left, std::string(o.help));
    }
    out +=
        "\nExit status: 0 on success, 1 on a failure (nothing is written), 2 on a usage error.\n"
        "The text form is described in strbank-text(1).\n";
    return out;
}

Settings settings_of(const CommandLine& line) {
    Settings s;
    if (const auto name = line.value("code-page")) {
        s.code_page = CodePage::find(*name);
        if (!s.code_page)
            throw Usage{"unknown code page '" + *name + "' (see --list-code-pages)"};
    }
    if (const auto layout = line.value("layout")) {
        if (*layout != "headed" && *layout != "plain")
            throw Usage{"--layout is headed or plain, not '" + *layout + "'"};
        s.layout = *layout == "plain" ? Layout::plain : Layout::headed;
    }
    if (const auto length = line.value("record-length")) {
        int n = 0;
        bool ok = !length->empty() && length->size() <= 3;
        for (char c : *length) {
            ok = ok && c >= '0' && c <= '9';
            n = n * 10 + (c - '0');
        }
        if (!ok || !store::valid_record_length(true, n))
            throw Usage{"--record-length is a number from 1 to 255, not '" + *length + "'"};
        if (s.layout == Layout::plain && !store::valid_record_length(false, n))
            throw Usage{"a plain table has records of 161 bytes"};
        s.record_length = n;
    }
    return s;
}

int usage_error(const std::string& message) {
    say(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return 2;
}

}  // namespace

int text_main(int argc, char** argv) {
    use_binary_streams();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const ParseOutcome parsed = parse_command_line(args, option_specs);
    if (!parsed.error.empty())
        return usage_error(parsed.error);
    const CommandLine& line = parsed.line;
    try {
        if (line.has("help")) {
            write_stdout(help_text());
            return 0;
        }
        if (line.has("version")) {
            write_stdout(std::string(program) + " (strbank) " STRBANK_VERSION "\n");
            return 0;
        }
        if (line.has("list-code-pages")) {
            std::string out;
            for (auto name : codepage::code_page_names()) out += std::string(name) + "\n";
            write_stdout(out);
            return 0;
        }
        if (line.operands.empty())
            return usage_error("no command given (export, import, edit or info)");
        const Command* command = nullptr;
        for (const auto& c : commands())
            if (line.operands[0] == c.name)
                command = &c;
        if (!command)
            return usage_error("unknown command '" + line.operands[0] + "'");
        const std::vector<std::string> operands(line.operands.begin() + 1, line.operands.end());
        if (operands.size() < command->min_operands)
            return usage_error(std::string(command->name) + ": no table given");
        if (operands.size() > command->max_operands)
            return usage_error(std::string(command->name) + ": unexpected operand '" +
                               operands[command->max_operands] + "'");
        for (const auto& [name, value] : line.options) {
            bool allowed = false;
            for (auto o : command->options) allowed = allowed || o == name;
            if (!allowed)
                return usage_error("option '--" + name + "' does not apply to " + command->name);
        }
        const Settings settings = settings_of(line);
        return command->run(operands, line, settings);
    } catch (const Usage& u) {
        return usage_error(u.message);
    } catch (const std::bad_alloc&) {
        say("out of memory");
        return 1;
    } catch (const std::exception& e) {
        say(e.what());
        return 1;
    }
}

}  // namespace strbank::text
