// A whole table read for export, info, edit and PO: held so that other
// readers may read but no writer may change it, and let go before any
// output is written, so a slow reader of the output holds nothing.
#pragma once

#include <string>

#include "table/table_file.h"

namespace strbank::text {

// Throws Failure for a loop of symbolic links, TableError for the rest.
TableContents snapshot(const std::string& table);

}  // namespace strbank::text
