// The least a C++ program built like strbank does: start, print one line
// through the C stream, end. Its peak memory is the floor strbank is held to.
#include <cstdio>

int main(int argc, char** argv) {
    std::printf("%s: %d strings\n\n", argc > 1 ? argv[1] : "", 0);
    return 0;
}
