// A helper for the sharing tests: holds a file open in another process.
//
//   strbank_share_holder [-g] sh PATH ACCESS PMODE
//   strbank_share_holder [-g] fsh PATH MODE
//
// Opens PATH with sh_open (ACCESS and PMODE as numbers, 0x for hex) or with
// fsh_open, prints "held N" (N the handle; "held stream" for fsh) or
// "failed", then holds the file until a line arrives on standard input or
// it ends, closes the file and exits 0.
//   -g  wait for one line on standard input before opening, so that several
//       holders can be started first and let loose together.
// Only the library and standard C++ are used, so it runs on every platform.
#include <cstdio>
#include <iostream>
#include <string>

#include "share/share.h"

namespace {

int usage() {
    std::cout << "usage: strbank_share_holder [-g] sh PATH ACCESS PMODE | fsh PATH MODE"
              << std::endl;
    return 2;
}

std::uint16_t number(const std::string& text) {
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 0));
}

void wait_for_line() {
    std::string line;
    std::getline(std::cin, line);
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    bool wait_first = false;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string flag = argv[i];
        if (flag != "-g")
            return usage();
        wait_first = true;
    }
    if (argc - i < 3)
        return usage();
    std::string how = argv[i];
    const char* path = argv[i + 1];

    if (wait_first)
        wait_for_line();
    if (how == "sh" && argc - i == 4) {
        std::int16_t handle = sh_open(path, number(argv[i + 2]), number(argv[i + 3]));
        if (handle < 0) {
            std::cout << "failed" << std::endl;
            return 0;
        }
        std::cout << "held " << handle << std::endl;
        wait_for_line();
        close_handle(handle);
    } else if (how == "fsh" && argc - i == 3) {
        std::FILE* stream = fsh_open(path, argv[i + 2]);
        if (!stream) {
            std::cout << "failed" << std::endl;
            return 0;
        }
        std::cout << "held stream" << std::endl;
        wait_for_line();
        close_stream(stream);
    } else {
        return usage();
    }
    return 0;
}
