#include "text/snapshot.h"

#include "text/commands.h"
#include "text/system_io.h"

namespace strbank::text {

TableContents snapshot(const std::string& table) {
    check_reachable(table);
    TableFile file = TableFile::open(seam_path(table), Access::read, false, table_wait());
    TableContents contents = file.read_all();
    file.close();
    return contents;
}

}  // namespace strbank::text
