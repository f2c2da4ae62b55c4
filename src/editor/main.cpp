// The strbank program: the editor's run is all it does.
#include <cstdlib>

#include "editor/editor.h"

int main(int argc, char** argv) {
    std::exit(run_editor(argc, argv));
}
