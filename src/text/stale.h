// A text older than its table: import and edit never undo another writer's
// change with it. A text knows the table it was made from by its base line
// (text_format.h) or by the untouched export named with --base; the table
// as it is now is then merged with the text record by record, by the rules
// of strbank-text merge (text/merge_rules.h): the table is "ours", the text
// "theirs".
//
// Errors: throws Failure (text/report.h); conflicts are said, not thrown.
// Threads: not for concurrent use (they print).
#pragma once

#include <optional>
#include <string>

#include "table/table_file.h"
#include "text/text_format.h"

namespace strbank::text {

// The file name of a table named on the command line, as a base line names it.
std::string table_file_name(const std::string& table);
// The base line export -o and edit write for contents of table; empty when
// the name cannot stand on a line.
std::string base_line_of(const std::string& table, const TableContents& contents);
// Whether base names table: only then does it say anything about it.
bool names_table(const BaseLine& base, const std::string& table);

// The names a merge's messages give its three versions.
struct MergeNames {
    std::string table;  // the table as it is now, whose name begins each line
    std::string text;   // the text being imported, or "the edited text"
};

// base, now (the table) and text merged. On conflicts each is said, one
// line a record, with all three texts, and nullopt returned: the caller
// writes nothing and says why.
std::optional<TableContents> merge_with_table(const TableContents& base, const TableContents& now,
                                              const TableContents& text, const MergeNames& names,
                                              std::size_t* conflicts = nullptr);

}  // namespace strbank::text
