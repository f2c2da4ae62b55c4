// Runs strbank-text and kills itself, as a crash would, just before its k-th
// write, flush or rename of a table (k = 0: never).
// Usage: strbank_text_kill_helper K ARGUMENTS...
#include <cstdio>
#include <cstdlib>

#include "support/killing_os.h"
#include "text/program.h"

using strbank::test::KillingOs;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: strbank_text_kill_helper K ARGUMENTS...\n");
        return 2;
    }
    KillingOs os(std::strtol(argv[1], nullptr, 10));
    strbank::os::install(&os);
    // The program sees its own name and the arguments after K.
    argv[1] = argv[0];
    return strbank::text::text_main(argc - 1, argv + 1);
}
