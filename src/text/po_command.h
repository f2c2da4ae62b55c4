// export --po and import --po: a table's texts as a PO template for
// translators, and a translated PO file back into a table.
//
// Errors: both report on standard error, prefixed with the program's name,
// and return the exit status: 0 done, 1 failed with nothing written. They
// throw only what the table layer throws (TableError), which the caller
// reports the same way. Threads: not for concurrent use (they print).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/text_format.h"
#include "text/options.h"

namespace strbank::text {

struct PoExport {
    std::string table;
    std::optional<std::string> output;    // standard output when absent or "-"
    const CodePage* code_page = nullptr;  // CP437 when none
};

struct PoImport {
    std::string table;
    std::string po_file;                         // "-": standard input
    std::optional<std::string> source;           // --template; else the table itself
    const CodePage* code_page = nullptr;         // of the source texts; CP437 when none
    const CodePage* target_code_page = nullptr;  // the source's when none
    bool fuzzy = false;
    bool allow_missing = false;  // records without an entry are untranslated, not refused
    int threshold = 0;           // percent
};

int export_po(const PoExport& request);
int import_po(const PoImport& request);

// The option specs of the PO commands, for the program's table of options.
inline constexpr OptionSpec po_option_specs[] = {
    {"po", 0, false, {}, "export, import: a PO file for translators (gettext)"},
    {"target-code-page", 0, true, "NAME", "import --po: the code page of the translations"},
    {"template", 0, true, "SOURCE", "import --po: the table with the source texts"},
    {"fuzzy", 0, false, {}, "import --po: apply fuzzy translations too"},
    {"threshold", 0, true, "PERCENT", "import --po: refuse a table less translated"},
    {"allow-missing", 0, false, {}, "import --po: take records without an entry as untranslated"},
};

// The command lines of export --po and import --po: operands after the
// command's name. A usage error sets usage and returns 2.
int export_po_command(const std::vector<std::string>& operands, const CommandLine& line,
                      const CodePage* code_page);
int import_po_command(const std::vector<std::string>& operands, const CommandLine& line,
                      const CodePage* code_page, std::string& usage);
// The first option of import that only --po takes, given without --po; empty if none.
std::string po_option_without_po(const CommandLine& line);

}  // namespace strbank::text
