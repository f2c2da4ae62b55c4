#include "share/os.h"
#include "text/program.h"

int main(int argc, char** argv) {
    // Windows: the names typed, not the ANSI code page's best fit of them.
    return strbank::text::text_main(argc, strbank::os::utf8_arguments(argc, argv));
}
