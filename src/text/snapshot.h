// A whole table read for export, info, edit and PO: held so that other
// readers may read but no writer may change it, and let go before any
// output is written, so a slow reader of the output holds nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "table/table_file.h"
#include "text/text_format.h"

namespace strbank::text {

// Throws Failure for a loop of symbolic links, TableError for the rest.
TableContents snapshot(const std::string& table);

// export and info: "-" names the table on standard input (git show REV:T |
// strbank-text export -), read whole and laid out as the file would be;
// any other name is snapshot's. No sharing mode applies to a stream.
TableContents snapshot_or_input(const std::string& table);

// Gives back the memory snapshot_bytes took for size bytes.
struct ReleaseTableBytes {
    std::size_t size = 0;
    void operator()(char* p) const noexcept;
};

// The same bytes for a reader that only looks at them, in memory of their
// own: nothing is zero-filled before the read writes over it, and a big
// table lies in huge pages where the system offers them, which spares a
// page fault for every 4 KiB of it.
class TableBytes {
  public:
    TableView view() const { return view_; }

  private:
    friend TableBytes snapshot_bytes(const std::string& table);
    friend TableBytes snapshot_bytes_or_input(const std::string& table);
    friend TableBytes bytes_of(TableFile& file);
    std::unique_ptr<char, ReleaseTableBytes> memory_;
    TableView view_;
};

TableBytes snapshot_bytes(const std::string& table);
// The same, "-" the table on standard input.
TableBytes snapshot_bytes_or_input(const std::string& table);
// The same of a table already held (for reading or writing), which stays held.
TableBytes bytes_of(TableFile& file);

}  // namespace strbank::text
