// import --po: a translated PO file applied to a table's source texts, in
// named steps from the file's reading to the one replacement; import.cpp
// holds the plain text import and the dry run both share.
//
// Errors: as every command (text/commands.h); on any problem the table is
// left as it was.
#pragma once

#include <optional>
#include <string>

#include "table/table_file.h"
#include "text/commands.h"

namespace strbank::text {

struct PoImport {
    std::string table;
    std::string po_file;                       // "-": standard input
    std::optional<std::string> source;         // --template; else the table itself
    const CodePage* code_page = nullptr;       // of the source texts; CP437 when none
    std::optional<CodePage> target_code_page;  // the source's when none
    // --char-map: the source texts' encoding in place of code_page, and the
    // translations' too where there is no target code page.
    const CharMap* char_map = nullptr;
    bool fuzzy = false;
    bool allow_missing = false;  // records without an entry are untranslated, not refused
    bool allow_stale = false;    // entries made for another text: untranslated, not refused
    int threshold = 0;           // percent
    bool dry_run = false;
    // --layout, --record-length: the shape of the table written; the
    // source's when none.
    std::optional<Layout> layout;
    std::optional<int> record_length;
    // --notes: the notes whose widths narrow the limits; else the source's.
    std::optional<std::string> notes_file;
};

// A usage error is thrown before anything is read.
PoImport po_request(const Invocation& in);
int import_po(const PoImport& request);

// The last line of a dry run whose import would succeed; the table is
// checked as its replacement would check it, and let go.
int say_dry_run(TableFile& table, const std::string& name, const std::optional<TableContents>& old,
                const TableContents& now, const std::string& summary = {});

}  // namespace strbank::text
