// Replaces a table with fixed new contents and kills itself, as a crash
// would, just before its k-th write, flush or rename (k = 0: never).
// Usage: strbank_replace_helper TABLE K
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/killing_os.h"
#include "table/table_file.h"

using strbank::test::KillingOs;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: strbank_replace_helper TABLE K\n");
        return 2;
    }
    KillingOs os(std::strtol(argv[2], nullptr, 10));
    strbank::os::install(&os);
    try {
        auto table = strbank::TableFile::open(argv[1], strbank::Access::write, true);
        strbank::TableContents next;
        next.layout = strbank::Layout::headed;
        next.record_length = 40;
        for (int i = 1; i <= 6; ++i) {
            std::string record = "replaced " + std::to_string(i);
            record += '\0';
            record += "kept after the terminator";
            record.resize(40, '\0');
            next.records += record;
        }
        next.partial = "tail";
        table.replace(next);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
