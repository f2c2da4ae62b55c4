// strbank-text's dispatcher: the table of options and commands, the help
// made from it, and the checks every command line gets before its command
// (text/commands.h) runs. Every usage error travels as Usage and every
// failure as an exception to one place, text_main, which says it.
#include "text/program.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "codepage/code_page.h"
#include "share/network.h"
#include "store/layout.h"
#include "text/commands.h"
#include "text/options.h"
#include "text/report.h"
#include "text/system_io.h"

#ifndef STRBANK_VERSION
// The fallback for a build that defines no version. It must stay a string literal, because
// --version joins it to its neighbours by literal concatenation.
#define STRBANK_VERSION "unknown"
#endif

namespace strbank::text {

namespace {

// The help is a fixed text; it names the longest record in words.
static_assert(store::max_record_length == 255, "--record-length's help says 1 to 255");

const OptionSpec option_specs[] = {
    {"output", 'o', true, "FILE",
     "export, pseudo: write to FILE instead of standard output;\n"
     "                          convert: make FILE the converted table;\n"
     "                          refresh: instead of back into the PO file"},
    {"code-page", 0, true, "NAME",
     "bytes from 0x80 up as characters of code page\n"
     "                          NAME (see --list-code-pages), for every command\n"
     "                          that reads or prints a text; $STRBANK_CODE_PAGE\n"
     "                          when not given; git-setup: the drivers' own"},
    {"char-map", 0, true, "FILE",
     "export, import (also --po), edit, refresh, stats: the\n"
     "                          texts are in the encoding of the character map\n"
     "                          FILE (not with --code-page); convert: in place of\n"
     "                          --from"},
    {"target-char-map", 0, true, "FILE", "convert: the character map FILE in place of --to"},
    {"po", 0, false, {}, "export, import: a PO file for translators (gettext)"},
    {"target-code-page", 0, true, "NAME",
     "import --po, export --po --template: the code page\n"
     "                          of the translations; export --po, refresh,\n"
     "                          stats, pseudo: the one the limits count in"},
    {"template", 0, true, "SOURCE",
     "import --po, export --po: the table with the source\n"
     "                          texts"},
    {"keep-identical",
     0,
     false,
     {},
     "export --po --template: records equal to their\n"
     "                          source are translated, not untranslated"},
    {"fuzzy", 0, false, {}, "import --po: apply fuzzy translations too"},
    {"threshold", 0, true, "PERCENT", "import --po: refuse a table less translated"},
    {"allow-missing", 0, false, {}, "import --po: take records without an entry as untranslated"},
    {"allow-stale",
     0,
     false,
     {},
     "import --po: take records whose entry was made for\n"
     "                          another text as untranslated"},
    {"dry-run", 0, false, {}, "import: make every check, write nothing (a CI check)"},
    {"base", 0, true, "FILE",
     "import: FILE is the text as exported; the table's\n"
     "                          changes since are merged with the text's"},
    {"force",
     0,
     false,
     {},
     "import: write the text over changes made since its\n"
     "                          export; convert --to UTF-8: also texts that are\n"
     "                          UTF-8 already"},
    {"patch", 0, false, {}, "import: change only the records the text names"},
    {"from", 0, true, "NAME", "convert: the code page the table's texts are in"},
    {"to", 0, true, "NAME", "convert: the code page they are written in"},
    {"layout", 0, true, "headed|plain", "import, edit: the layout the table gets"},
    {"record-length", 0, true, "N",
     "import, edit: the record length the table gets (1 to 255);\n"
     "                          export --po, refresh, stats, pseudo: the\n"
     "                          translated table's"},
    {"msgid-bugs-address", 0, true, "ADDRESS",
     "export --po: where translators report a source text\n"
     "                          (the header's Report-Msgid-Bugs-To)"},
    {"notes", 0, true, "FILE",
     "export --po, import --po, refresh, stats, pseudo: the\n"
     "                          notes for translators (else SOURCE.notes)"},
    {"near", 0, true, "N",
     "stats: list the records within N bytes of their\n"
     "                          limit (2)"},
    {"json", 0, false, {}, "stats: the report as JSON, for scripts"},
    {"marker-size", 0, true, "N",
     "merge: git's %L (accepted; merge writes no markers);\n"
     "                          resolve: markers of N characters (7)"},
    {"path", 0, true, "NAME", "merge: the table's name in messages (git's %P)"},
    {"list", 0, false, {}, "resolve: list TABLE's conflicts again from git's index"},
    {"info-attributes", 0, false, {}, "git-setup: write .git/info/attributes, not .gitattributes"},
    {"wait", 0, true, "SECONDS",
     "every command that opens a table: retry a table\n"
     "                          another program holds for SECONDS (0: once)"},
    {"raw", 0, false, {}, "get, set: the text as bytes, not in the escape notation"},
    {"keep-utf8",
     0,
     false,
     {},
     "import, edit, resolve, set: without a code page, store\n"
     "                          a text typed in UTF-8 as its bytes (else refused)"},
    {"truncate", 0, false, {}, "set: cut a text longer than the record holds"},
    {"expect", 0, true, "OLD", "set: write only if the record still holds OLD"},
    {"no-append", 0, false, {}, "set: refuse a record beyond the last"},
    {"create", 0, false, {}, "set: create a missing table"},
    {"list-code-pages", 0, false, {}, "show the code pages NAME may be, and exit"},
    {"help", 'h', false, {}, "show this help, and exit"},
    {"version", 0, false, {}, "show the version, and exit"},
};

struct Command {
    const char* name;
    const char* synopsis;
    const char* summary;
    // The operands it cannot do without, named as a message names what is
    // missing; after the command's name.
    std::vector<std::string_view> needed;
    std::size_t max_operands;
    std::vector<std::string_view> options;  // the options it takes beyond the common ones
    int (*run)(const Invocation& in);
    // Whether it opens tables, and so takes --wait with the common options.
    bool opens_tables = true;
    // Whether STRBANK_CODE_PAGE stands in for a --code-page not given (for
    // a command that takes the option): git-setup's drivers carry only the
    // code page they are given, whoever runs git.
    bool code_page_default = true;
};

const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {"export",
         "export [--po] TABLE [-o FILE]",
         "write the table as text (standard output unless -o);\n"
         "                          --po --template SOURCE: TABLE as SOURCE's translation",
         {"table"},
         1,
         {"output", "code-page", "char-map", "po", "template", "target-code-page", "keep-identical",
          "record-length", "msgid-bugs-address", "notes"},
         cmd_export},
        {"import",
         "import [--po] TABLE [FILE]",
         "replace the table's records with the text's\n"
         "                          (standard input unless FILE)",
         {"table"},
         2,
         {"code-page", "char-map", "layout", "record-length", "po", "target-code-page", "template",
          "fuzzy", "threshold", "allow-missing", "allow-stale", "dry-run", "notes", "base", "force",
          "patch", "keep-utf8"},
         cmd_import},
        {"edit",
         "edit TABLE",
         "edit the table's text in $VISUAL or $EDITOR",
         {"table"},
         1,
         {"code-page", "char-map", "layout", "record-length", "keep-utf8"},
         cmd_edit},
        {"convert",
         "convert --from NAME --to NAME [--force] TABLE [-o FILE]",
         "write the table's texts in another code page\n"
         "                          (or UTF-8), in place unless -o",
         {"table"},
         1,
         {"from", "to", "char-map", "target-char-map", "output", "force"},
         cmd_convert},
        {"info",
         "info TABLE",
         "tell the layout, the sizes and what is unusual",
         {"table"},
         1,
         {},
         cmd_info},
        {"merge",
         "merge BASE OURS THEIRS",
         "merge three versions record by record into OURS\n"
         "                          (git's merge driver: merge %O %A %B)",
         {"BASE", "OURS", "THEIRS"},
         3,
         {"marker-size", "path", "code-page"},
         cmd_merge},
        {"resolve",
         "resolve [--code-page NAME] BASE OURS THEIRS MERGED |\n"
         "  resolve [--code-page NAME] [--list] TABLE",
         "settle a merge's conflicting records in git's\n"
         "                          editor (a git mergetool); --list: name them",
         {"table"},
         4,
         {"marker-size", "code-page", "list", "keep-utf8"},
         cmd_resolve},
        {"refresh",
         "refresh TABLE PO [-o FILE]",
         "put the limits of TABLE's records back into PO\n"
         "                          (after msginit, msgmerge, msgcat...)",
         {"table", "PO file"},
         2,
         {"output", "code-page", "char-map", "target-code-page", "record-length", "notes"},
         cmd_refresh},
        {"pseudo",
         "pseudo TABLE [-o PO]",
         "write a PO file whose translations fill every\n"
         "                          record to its limit, to try the program with",
         {"table"},
         1,
         {"output", "code-page", "target-code-page", "record-length", "notes",
          "msgid-bugs-address"},
         cmd_pseudo},
        {"stats",
         "stats TABLE [PO]",
         "tell how full the records are, and how full the\n"
         "                          PO file's translations would make them",
         {"table"},
         2,
         {"code-page", "char-map", "target-code-page", "record-length", "notes", "near", "json"},
         cmd_stats},
        {"git-setup",
         "git-setup [--info-attributes] [--code-page NAME] [PATTERN...]",
         "make this git repository merge and diff tables\n"
         "                          (PATTERN: *.tbl) with strbank-text",
         {},
         1000,
         {"info-attributes", "code-page"},
         cmd_git_setup,
         false,
         false},
        {"set",
         "set TABLE N TEXT",
         "write TEXT as record N in place, beside strbank",
         {"table", "record number", "text"},
         3,
         {"raw", "truncate", "expect", "no-append", "create", "code-page", "keep-utf8"},
         cmd_set},
        {"get",
         "get TABLE N",
         "print record N's text in the form set takes",
         {"table", "record number"},
         2,
         {"raw", "code-page"},
         cmd_get},
    };
    return list;
}

std::string help_text() {
    std::string out =
        std::string("Usage: ") + program_name +
        " COMMAND TABLE [OPTION]...\n"
        "Whole string tables as text, for diffs, scripts, code pages and layout changes.\n\n"
        "Commands:\n";
    // Puts right at column 26, on the same line if left leaves room for a space before it. "  get
    // TABLE N" has 13 characters and is padded; "  export [--po] TABLE [-o FILE]" has 31, so its
    // summary starts on the next line. A left of exactly 26 also wraps, since the two would
    // otherwise touch.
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
        // Four columns kept for a short name, so that the long names line up: "-o, --output=FILE"
        // with one, four spaces and then "--po" without.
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
        "merge differs, as git's merge driver contract has it: 0 merged, 1 merged with\n"
        "conflicts (OURS is written, holding our side of each), 2 OURS not written.\n"
        "The text form is described in strbank-text(1).\n";
    return out;
}

// "a", "a or b", "a, b or c".
std::string listed(const std::vector<std::string_view>& words, const char* last) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            out += i + 1 == words.size() ? std::string(" ") + last + " " : std::string(", ");
        out += words[i];
    }
    return out;
}

int usage_error(const std::string& message) {
    say(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program_name);
    return 2;
}

int dispatch(const std::vector<std::string>& args) {
    const ParseOutcome parsed = parse_command_line(args, option_specs);
    if (!parsed.error.empty())
        throw Usage(parsed.error);
    const CommandLine& line = parsed.line;
    if (line.has("help")) {
        write_stdout(help_text());
        return 0;
    }
    if (line.has("version")) {
        write_stdout(std::string(program_name) + " (strbank) " STRBANK_VERSION "\n");
        return 0;
    }
    if (line.has("list-code-pages")) {
        std::string out;
        for (auto name : codepage::code_page_names()) out += std::string(name) + "\n";
        write_stdout(out);
        return 0;
    }
    if (line.operands.empty()) {
        std::vector<std::string_view> names;
        for (const auto& c : commands()) names.emplace_back(c.name);
        throw Usage("no command given (" + listed(names, "or") + ")");
    }
    const Command* command = nullptr;
    for (const auto& c : commands())
        if (line.operands[0] == c.name)
            command = &c;
    if (!command)
        throw Usage("unknown command '" + line.operands[0] + "'");
    Invocation in;
    in.operands.assign(line.operands.begin() + 1, line.operands.end());
    if (in.operands.size() < command->needed.size()) {
        const std::vector<std::string_view> missing(
            command->needed.begin() + static_cast<std::ptrdiff_t>(in.operands.size()),
            command->needed.end());
        throw Usage(std::string(command->name) + ": no " + listed(missing, "or") + " given");
    }
    if (in.operands.size() > command->max_operands)
        throw Usage(std::string(command->name) + ": unexpected operand '" +
                    in.operands[command->max_operands] + "'");
    for (const auto& [name, value] : line.options) {
        bool allowed = name == "wait" && command->opens_tables;
        for (auto o : command->options) allowed = allowed || o == name;
        if (!allowed)
            throw Usage("option '--" + name + "' does not apply to " + command->name);
    }
    in.line = line;
    bool takes_code_page = false;
    for (auto o : command->options) takes_code_page = takes_code_page || o == "code-page";
    in.settings = settings_of(line, takes_code_page && command->code_page_default);
    set_table_wait(in.settings.wait);
    return command->run(in);
}

}  // namespace

int text_main(int argc, char** argv) {
    use_binary_streams();
    // A team sharing tables over the network has the variable refuse a file
    // system whose locks stay on this machine.
    const char* network = std::getenv("STRBANK_NETWORK_LOCKS");
    share::NetworkLocks setting;
    if (!share::parse_network_locks(network, setting))
        return usage_error(std::string("STRBANK_NETWORK_LOCKS is '") + network +
                           "'; it may be refuse or allow");
    share::set_network_locks(setting);
    share::set_warning_handler([](const char* text) { say(text); });
    try {
        return dispatch({argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)});
    } catch (const Usage& u) {
        return usage_error(u.what());
    } catch (const std::bad_alloc&) {
        say("out of memory");
        return 1;
    } catch (const std::exception& e) {
        say(e.what());
        return 1;
    }
}

}  // namespace strbank::text
