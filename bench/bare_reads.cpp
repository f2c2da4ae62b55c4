// The bare form of "strbank T -L1 ... -Ln": n times open, pread one record of
// a headed table, close, and print its text. No sharing, no retries, no count.
//
// Usage: strbank_bench_bare_reads TABLE N
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TABLE N\n", argv[0]);
        return 2;
    }
    const long count = std::strtol(argv[2], nullptr, 10);
    unsigned char header[3] = {};
    int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::pread(fd, header, sizeof header, 0) != 3 || header[0] != 0xFF ||
        header[1] != 0xFF) {
        std::fprintf(stderr, "%s: not a headed table\n", argv[1]);
        return 1;
    }
    ::close(fd);
    const long length = header[2];
    char record[256];
    for (long i = 0; i < count; ++i) {
        fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 1;
        auto got = ::pread(fd, record, static_cast<std::size_t>(length), 3 + i * length);
        ::close(fd);
        record[got > 0 ? got : 0] = '\0';
        std::printf("String #%ld: \"%s\"\n\n", i + 1, record);
    }
    return 0;
}
