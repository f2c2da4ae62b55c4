// The bare durable replacement of a file by the bytes of another: read the
// source whole, write it to a new file beside the target, fsync it, rename
// it over the target and fsync the directory. The floor of a whole-table
// import, which does the same with the bytes it decoded.
//
// Usage: strbank_bench_bare_replace SOURCE TARGET
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "raw_io.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET\n", argv[0]);
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror(argv[1]);
        return 1;
    }
    ::close(fd);
    try {
        const std::string target = argv[2];
        strbank::bench::bare_replace(target, target + ".new", bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
