// The one way a command of strbank-text holds a table named on its command
// line: a loop of symbolic links is said as the system says it (the open
// would take it for a missing table), the name is made a path once, as the
// seam takes it, and the open waits as --wait chose. A command that opens a
// table through anything else can forget one of the three.
//
// Errors: throws Failure (text/report.h) for a loop of links, TableError for
// the rest. Threads: as TableFile.
#pragma once

#include <string>

#include "table/table_file.h"

namespace strbank::text {

enum class Hold {
    read,   // other readers may read, no writer
    write,  // nobody else, until the replacement or the close
    check,  // held for reading, refused for what a hold to write is refused
            // but a busy table (TableFile::open_to_check)
};

// With create a missing table is no error: the hold's exists() is false.
TableFile hold_table(const std::string& name, Hold hold, bool create);

// The first step of the hold alone, for the commands that reach a table
// through the store's record calls: throws the system's message when name
// is a loop of symbolic links.
void check_reachable(const std::string& name);
// Whether two names reach one file (another spelling, a link); false when
// either reaches none. A look that fails otherwise throws Failure: taken
// for "another file", it would let a command write over what it reads.
bool same_file(const std::string& a, const std::string& b);

}  // namespace strbank::text
