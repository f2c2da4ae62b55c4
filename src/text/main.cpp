#include "text/program.h"

int main(int argc, char** argv) {
    return strbank::text::text_main(argc, argv);
}
